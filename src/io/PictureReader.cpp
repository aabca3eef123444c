#include "io/PictureReader.h"

#include "document/DocumentPicture.h"
#include "io/PictureReaderProtocol.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QMutex>
#include <QThreadPool>
#include <QThreadStorage>

namespace {

// The reader kept ready for the next batch: one at most.
struct SpareReader
{
    QMutex mutex;
    QString program;
    Platform::ConfinedChild child;
};

SpareReader &spareReader()
{
    static SpareReader spare;
    return spare;
}

QStringList readerArguments()
{
    // The reader stops itself past twice the wait, should the program be
    // gone and no one left to stop it.
    return {QString::number(2 * PictureReader::timeLimitMs / 1000)};
}

Platform::ConfinedChild takeSpare(const QString &program)
{
    SpareReader &spare = spareReader();
    const QMutexLocker lock(&spare.mutex);
    if (spare.program != program || !spare.child.isRunning())
        return Platform::ConfinedChild();
    return std::move(spare.child);
}

// False when a reader is ready already; the caller keeps its own then.
bool keepAsSpare(const QString &program, Platform::ConfinedChild &child)
{
    SpareReader &spare = spareReader();
    const QMutexLocker lock(&spare.mutex);
    if (spare.child.isRunning())
        return false;
    spare.program = program;
    spare.child = std::move(child);
    return true;
}

} // namespace

PictureReader::PictureReader(const QString &program)
    : m_program(program)
{
}

PictureReader::~PictureReader()
{
    // A reader between pictures, its last answer taken, serves the next batch.
    if (m_pending.isEmpty() && m_child.isRunning() && keepAsSpare(m_program, m_child))
        return;
    if (m_child.isValid()) {
        // Its input closed, the reader ends at once.
        m_child.closeInput();
        m_child.finish(2000);
    }
}

void PictureReader::prepare()
{
    const QString program = programPath();
    {
        SpareReader &spare = spareReader();
        const QMutexLocker lock(&spare.mutex);
        if (spare.child.isRunning())
            return;
    }
    QThreadPool::globalInstance()->start([program] {
        Platform::ConfinedChild child =
            Platform::ConfinedChild::start(program, readerArguments(), addressSpaceLimit, nullptr);
        if (child.isValid() && !keepAsSpare(program, child)) {
            child.closeInput();
            child.finish(2000);
        }
    });
}

PictureReader &PictureReader::forThisThread()
{
    static QThreadStorage<PictureReader *> readers;
    if (!readers.hasLocalData())
        readers.setLocalData(new PictureReader());
    return *readers.localData();
}

QString PictureReader::programPath()
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("InkvanePictureReader"));
}

QString PictureReader::notStartedText(const QString &reason)
{
    return QCoreApplication::translate("PictureReader", "Inkvane's picture reader could not be started (%1).")
        .arg(reason);
}

bool PictureReader::ensureStarted(bool *warm)
{
    *warm = true;
    if (m_child.isRunning())
        return true;
    stop();
    m_child = takeSpare(m_program);
    if (m_child.isValid()) {
        m_startFailure.clear();
        return true;
    }
    *warm = false;
    m_child = Platform::ConfinedChild::start(m_program, readerArguments(), addressSpaceLimit, &m_startFailure);
    if (!m_child.isValid())
        return false;
    m_startFailure.clear();
    return true;
}

void PictureReader::stop()
{
    m_pending.clear();
    m_child = Platform::ConfinedChild();
}

bool PictureReader::exchange(const QByteArray &request, QByteArray *answer, bool *ended)
{
    if (ended)
        *ended = true;
    const QDeadlineTimer deadline(m_timeLimitMs);
    if (!m_child.write(PictureReaderProtocol::framed(request), m_timeLimitMs)) {
        stop();
        return false;
    }
    for (;;) {
        bool broken = false;
        if (PictureReaderProtocol::takeMessage(m_pending, answer, &broken))
            return true;
        bool timedOut = false;
        if (broken || !m_child.read(m_pending, int(std::max<qint64>(0, deadline.remainingTime())), &timedOut)) {
            if (ended)
                *ended = !broken && !timedOut && m_pending.isEmpty();
            break;
        }
    }
    stop();
    return false;
}

PictureReader::Opened PictureReader::open(const Source &source)
{
    Opened result;
    m_opened = PictureDecoder::Header();
    QByteArray answer;
    bool answered = false;
    // A reader that waited from an earlier picture may have ended since,
    // unseen as yet: that costs a fresh start, not this picture.
    for (bool retry = true; retry && !answered;) {
        bool warm = false;
        if (!ensureStarted(&warm)) {
            result.status = Status::NotStarted;
            result.failure = notStartedText(m_startFailure);
            return result;
        }
        bool ended = false;
        answered = exchange(PictureReaderProtocol::openRequest(source), &answer, &ended);
        retry = warm && ended;
    }
    if (!answered || !PictureReaderProtocol::parseHeader(answer, &result.header)) {
        stop();
        result.status = Status::Stopped;
        return result;
    }
    result.status = Status::Done;
    m_opened = result.header;
    return result;
}

PictureReader::Picture PictureReader::read(const QSize &scaledSize)
{
    Picture result;
    if (!m_child.isValid()) {
        result.status = m_startFailure.isEmpty() ? Status::Stopped : Status::NotStarted;
        result.errorString = m_startFailure.isEmpty() ? BoundedPicture::unreadableText()
                                                      : notStartedText(m_startFailure);
        return result;
    }
    QByteArray answer;
    PictureReaderProtocol::Picture picture;
    if (!exchange(PictureReaderProtocol::readRequest(scaledSize), &answer)
        || !PictureReaderProtocol::parsePicture(answer, &picture)) {
        stop();
        result.errorString = BoundedPicture::unreadableText();
        return result;
    }
    result.status = picture.memoryShort ? Status::Stopped : Status::Done;
    if (!picture.decoded) {
        result.errorString = picture.errorString.isEmpty() ? BoundedPicture::unreadableText() : picture.errorString;
        return result;
    }
    QString error;
    Platform::SharedMapping mapping =
        Platform::SharedMapping::openOf(m_child.processId(), picture.descriptor, picture.bytes, &error);
    // Mapped or not, the reader may let go of its descriptor now.
    if (!m_child.write(PictureReaderProtocol::framed(PictureReaderProtocol::mappedRequest()), m_timeLimitMs))
        stop();
    // Never more pixels than asked for or told: every road bounds a picture
    // by that size, and today's rule drops a picture decoded past it.
    const QSize expected = scaledSize.isValid() ? scaledSize : m_opened.told.size;
    const bool pastExpected = expected.isValid()
        && qint64(picture.width) * picture.height > qint64(expected.width()) * expected.height();
    QImage image;
    if (DocumentPicture::isFormat(picture.format) && !pastExpected)
        image = mapping.intoImage(picture.width, picture.height, picture.bytesPerLine, QImage::Format(picture.format));
    if (image.isNull()) {
        // A reader that hands over what it did not describe is not to be
        // trusted with the next picture either.
        stop();
        result.status = Status::Stopped;
        result.errorString = BoundedPicture::unreadableText();
        return result;
    }
    PictureReaderProtocol::applyDescription(picture, image);
    result.image = std::move(image);
    result.endsEarly = picture.endsEarly;
    return result;
}

BoundedPicture PictureReader::readBounded(const Source &source, qint64 room, QByteArray *format)
{
    if (room < 0 || room > DocumentPicture::maxDecodedBytes)
        room = DocumentPicture::maxDecodedBytes;
    BoundedPicture result;
    const Opened opened = open(source);
    if (opened.status == Status::NotStarted) {
        result.outcome = BoundedPicture::NoReader;
        result.errorString = opened.failure;
        return result;
    }
    const PictureDecoder::Header &header = opened.header;
    if (format)
        *format = header.format;
    if (opened.status != Status::Done || header.told.unreadable) {
        result.errorString = BoundedPicture::unreadableText();
        return result;
    }
    if (!header.canRead) {
        result.errorString = header.errorString;
        return result;
    }
    const PictureSize::Told &told = header.told;
    // A picture of one of the plain formats whose headers tell no size is
    // damaged there, and its reader fails on those very headers: decoding
    // costs nothing and gives the reader's own words for the damage.
    if (!told.known() && !PictureSize::decodesOnePicture(header.format)) {
        result.outcome = BoundedPicture::SizeUnknown;
        return result;
    }
    if (told.known() && told.bytes() > room) {
        result.outcome = BoundedPicture::TooLarge;
        result.size = told.size;
        return result;
    }
    Picture picture = read();
    if (picture.status != Status::Done && told.known()) {
        result.outcome = BoundedPicture::TooLarge;
        result.size = told.size;
        return result;
    }
    if (picture.image.isNull()) {
        result.errorString = picture.errorString;
        return result;
    }
    const QImage &image = picture.image;
    const bool pastTold = told.known() && qint64(image.width()) * image.height() > qint64(told.size.width()) * told.size.height();
    if (pastTold || !DocumentPicture::fits(image) || DocumentPicture::decodedBytes(image.size(), image.depth()) > room) {
        result.outcome = BoundedPicture::TooLarge;
        result.size = image.size();
        return result;
    }
    result.outcome = BoundedPicture::Read;
    result.image = std::move(picture.image);
    result.endsEarly = picture.endsEarly;
    return result;
}
