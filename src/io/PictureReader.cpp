#include "io/PictureReader.h"

#include "document/DocumentPicture.h"
#include "io/PictureReaderProtocol.h"
#include "io/PictureReaderServers.h"
#include "io/SourceFiles.h"
#include "platform/Confinement.h"
#include "platform/DecoderConfinement.h"
#include "platform/SanitizedBuild.h"
#include "platform/SharedMapping.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QProcessEnvironment>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace {

// Raised once, as the program quits.
std::atomic<bool> quitting{false};

// The wait for one answer of the readers made from now on.
std::atomic<int> newReadersTimeLimitMs{PictureReader::timeLimitMs};

// How long a reader that ended is given for its server to tell how.
constexpr int endWaitMs = 2000;

// The memory file a picture of `pixels` (invalid: nothing told) is decoded
// into: what it takes in the deepest format a picture has (64 bits a pixel,
// which no row padding passes), within the document bound.
qint64 answerFileBytes(const QSize &pixels)
{
    constexpr int deepest = 64;
    if (!pixels.isValid())
        return DocumentPicture::maxDecodedBytes;
    return std::max<qint64>(1, std::min(DocumentPicture::decodedBytes(pixels, deepest), DocumentPicture::maxDecodedBytes));
}

// The bytes the program holds, in a sealed memory file for the reader.
Platform::SharedMapping sealedCopyOf(const QByteArray &bytes, QString *failure)
{
    Platform::SharedMapping memory = Platform::SharedMapping::create(bytes.size());
    if (!memory.isValid()) {
        *failure = QStringLiteral("memfd_create: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return memory;
    }
    std::memcpy(memory.data(), bytes.constData(), size_t(bytes.size()));
    if (!memory.seal()) {
        *failure = QStringLiteral("F_ADD_SEALS: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return Platform::SharedMapping();
    }
    return memory;
}

} // namespace

PictureReader::PictureReader(const QString &program)
    : m_program(program)
    , m_timeLimitMs(newReadersTimeLimitMs.load())
{
}

void PictureReader::setTimeLimitOfNewReaders(int milliseconds)
{
    newReadersTimeLimitMs.store(milliseconds > 0 ? milliseconds : timeLimitMs);
}

PictureReader::~PictureReader()
{
    // Its source done, the reader ends: it never serves another.
    m_child.end();
}

bool PictureReader::isCancelled() const
{
    return quitting.load(std::memory_order_relaxed) || (m_cancel && m_cancel->load(std::memory_order_relaxed));
}

void PictureReader::prepare()
{
    PictureReaderServers::prepare(programPath());
}

void PictureReader::quit()
{
    quitting.store(true);
    // Ended here, not at exit: a reader left to the static's destructor
    // could outlive the window that closed.
    PictureReaderServers::quit();
}

qint64 PictureReader::processId() const
{
    return m_child.isValid() ? m_child.processId() : 0;
}

qint64 PictureReader::serverProcessId(const QString &program)
{
    return PictureReaderServers::serverProcessId(program);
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
    *warm = false;
    bool notStarted = false;
    QString failure;
    m_child = PictureReaderServers::serve(m_program, m_timeLimitMs, [this] { return isCancelled(); }, &failure,
                                          &notStarted);
    if (!m_child.isValid())
        m_startFailure = failure;
    return m_child.isValid();
}

void PictureReader::stop()
{
    m_pending.clear();
    m_pendingDescriptors.clear();
    m_ready = false;
    // Stopped for what it did: ended at once, through its server.
    m_child.end();
}

PictureReader::Exchanged PictureReader::exchange(const QByteArray &request,
                                                 std::vector<Platform::UniqueDescriptor> descriptors,
                                                 PictureReaderProtocol::Message *answer)
{
    using Outcome = Platform::DescriptorSocket::Outcome;
    const auto stopped = [this] { return isCancelled(); };
    m_endedAtMemoryLimit = false;
    // A ready reader says nothing unasked: whatever waits is an answer to
    // no request, and would be taken for this one's.
    if (m_ready) {
        const Outcome waiting = m_child.socket().receive(m_pending, m_pendingDescriptors, 0);
        if (waiting == Outcome::Done || !m_pending.isEmpty() || !m_pendingDescriptors.empty()) {
            stop();
            return Exchanged::OutOfTurn;
        }
    }
    const QDeadlineTimer deadline(m_timeLimitMs);
    const auto remaining = [&deadline] { return int(std::max<qint64>(0, deadline.remainingTime())); };
    QVector<int> handed;
    for (const Platform::UniqueDescriptor &descriptor : descriptors)
        handed << descriptor.get();
    const Outcome sent = m_child.socket().send(PictureReaderProtocol::framed(request, handed.size()), handed,
                                               remaining(), stopped);
    // Sent or not, the descriptors are the reader's now or nobody's.
    descriptors.clear();
    Exchanged failure = Exchanged::Stopped;
    m_outOfTime = m_outOfTime || sent == Outcome::TimedOut;
    if (sent == Outcome::Stopped)
        failure = Exchanged::Cancelled;
    else if (sent == Outcome::Ended)
        failure = m_ready ? Exchanged::Unanswered : Exchanged::NotReady;
    else if (sent == Outcome::Broken && m_child.isRunning())
        failure = Exchanged::Failed;
    bool ended = sent == Outcome::Ended;
    // The reader may have said more than it is asked: an answer to nothing
    // breaks the protocol as surely as a lie.
    for (bool answered = false; sent == Outcome::Done && !answered;) {
        bool broken = false;
        if (PictureReaderProtocol::takeMessage(m_pending, m_pendingDescriptors, answer, &broken)) {
            if (m_ready)
                return m_pending.isEmpty() && m_pendingDescriptors.empty() ? Exchanged::Answered : Exchanged::Stopped;
            if (!PictureReaderProtocol::isReadyAnswer(answer->payload) || !answer->descriptors.empty())
                break;
            m_ready = true;
            continue;
        }
        if (broken)
            break;
        const bool nothingYet = m_pending.isEmpty();
        const Outcome got = m_child.socket().receive(m_pending, m_pendingDescriptors, remaining(), stopped);
        if (got == Outcome::Stopped) {
            failure = Exchanged::Cancelled;
            break;
        }
        m_outOfTime = m_outOfTime || got == Outcome::TimedOut;
        ended = ended || got == Outcome::Ended;
        if (got == Outcome::Ended && nothingYet)
            failure = m_ready ? Exchanged::Unanswered : Exchanged::NotReady;
        if (got != Outcome::Done)
            break;
    }
    // Its end may be the quit's or the cancel's doing (the servers end at
    // the quit, and their children with them): cancelled, not broken.
    if (isCancelled())
        failure = Exchanged::Cancelled;
    // A reader whose end came mid-answer may have ended at its memory
    // limit: its server tells how it ended. One that only broke the
    // protocol is not waited for.
    m_endedAtMemoryLimit = !m_outOfTime && (failure == Exchanged::Unanswered || (failure == Exchanged::Stopped && ended))
        && m_child.endedAtMemoryLimit(endWaitMs);
    if (failure == Exchanged::NotReady) {
        // Its end is its reason: a library it could not load, a crash as it
        // started.
        const QString end = m_child.endOf(endWaitMs);
        m_startFailure = end.isEmpty() ? QStringLiteral("it ended before it was ready") : end;
        m_serverWentUnder = m_child.serverGone();
    } else if (failure == Exchanged::Unanswered && !m_endedAtMemoryLimit) {
        // A child held ready ahead of its source said so before it was
        // handed one: its server's end takes it before its first answer.
        m_serverWentUnder = m_child.serverGone();
    }
    stop();
    return failure;
}

PictureReader::Opened PictureReader::askAbout(const Source &source, bool formatOnly)
{
    Opened result;
    m_opened = PictureDecoder::Header();
    m_openedNothing = false;
    if (isCancelled()) {
        stop();
        result.status = Status::Cancelled;
        return result;
    }
    // One deadline for the source: once its reader ran out of time, the
    // source's other pictures (an SVG's further links) are not waited for.
    if (m_outOfTime) {
        result.status = Status::Stopped;
        return result;
    }
    if (m_notStarted) {
        result.status = Status::NotStarted;
        result.failure = notStartedText(m_startFailure);
        return result;
    }
    // A picture of no bytes (an empty data link) is none: answered here,
    // as its reader would, without troubling one.
    if (source.path.isEmpty() && source.bytes.isEmpty()) {
        result.status = Status::Done;
        result.header.errorString = BoundedPicture::unreadableText();
        m_openedNothing = !formatOnly;
        return result;
    }
    // What travels with the request: the bytes in a memory file, the files
    // by descriptor. Made once, sent to whichever reader takes the request.
    PictureReaderProtocol::SourceRequest request;
    request.source = source;
    request.source.bytes.clear();
    Platform::SharedMapping bytes;
    if (source.path.isEmpty()) {
        request.byteCount = source.bytes.size();
        if (!source.bytes.isEmpty()) {
            bytes = sealedCopyOf(source.bytes, &result.failure);
            if (bytes.descriptor() < 0) {
                result.status = Status::Failed;
                return result;
            }
        }
    }
    std::vector<SourceFiles::Opened> files = SourceFiles::of(source);
    for (const SourceFiles::Opened &file : files)
        request.files.append(file.file);
    const QByteArray payload = PictureReaderProtocol::sourceRequest(
        formatOnly ? PictureReaderProtocol::Request::Format : PictureReaderProtocol::Request::Open, request);
    PictureReaderProtocol::Message answer;
    // A reader that waited from an earlier picture may have ended since,
    // unseen as yet: that costs a fresh start, not this picture.
    Exchanged exchanged = Exchanged::Unanswered;
    // A fresh reader that ended before it was ready, or before its first
    // answer, may have gone with a server that ended under it: one more is
    // asked of its successor.
    bool retriedFresh = false;
    for (bool retry = true; retry;) {
        bool warm = false;
        if (!ensureStarted(&warm)) {
            if (isCancelled()) {
                result.status = Status::Cancelled;
                return result;
            }
            m_notStarted = true;
            result.status = Status::NotStarted;
            result.failure = notStartedText(m_startFailure);
            return result;
        }
        std::vector<Platform::UniqueDescriptor> descriptors;
        if (bytes.descriptor() >= 0)
            descriptors.emplace_back(fcntl(bytes.descriptor(), F_DUPFD_CLOEXEC, 0));
        for (const SourceFiles::Opened &file : files)
            descriptors.emplace_back(fcntl(file.descriptor.get(), F_DUPFD_CLOEXEC, 0));
        for (const Platform::UniqueDescriptor &descriptor : descriptors) {
            if (!descriptor.isValid()) {
                result.status = Status::Failed;
                result.failure = QStringLiteral("dup: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
                return result;
            }
        }
        m_serverWentUnder = false;
        exchanged = exchange(payload, std::move(descriptors), &answer);
        const bool again = !warm && !retriedFresh
            && (exchanged == Exchanged::NotReady || exchanged == Exchanged::Unanswered) && m_serverWentUnder;
        retriedFresh = retriedFresh || again;
        retry = (warm && (exchanged == Exchanged::NotReady || exchanged == Exchanged::Unanswered)) || again
            || exchanged == Exchanged::OutOfTurn;
    }
    switch (exchanged) {
    case Exchanged::Answered:
        break;
    case Exchanged::NotReady:
        m_notStarted = true;
        result.status = Status::NotStarted;
        result.failure = notStartedText(m_startFailure);
        return result;
    case Exchanged::Cancelled:
        result.status = Status::Cancelled;
        return result;
    case Exchanged::Failed:
        result.status = Status::Failed;
        result.failure = QStringLiteral("the picture could not be handed to the reader");
        return result;
    default:
        result.status = Status::Stopped;
        return result;
    }
    if (!answer.descriptors.empty() || !PictureReaderProtocol::parseHeader(answer.payload, &result.header)) {
        stop();
        result.status = Status::Stopped;
        return result;
    }
    result.status = Status::Done;
    if (!formatOnly)
        m_opened = result.header;
    return result;
}

PictureReader::Opened PictureReader::open(const Source &source)
{
    return askAbout(source, false);
}

PictureReader::Opened PictureReader::formatByContent(const Source &source)
{
    Source asked = source;
    asked.contentDecidesFormat = true;
    return askAbout(asked, true);
}

PictureReader::Picture PictureReader::read(const QSize &scaledSize)
{
    Picture result;
    // Nothing to decode: never the reader's last picture in its place.
    if (m_openedNothing) {
        m_openedNothing = false;
        result.status = Status::Done;
        result.errorString = BoundedPicture::unreadableText();
        return result;
    }
    if (isCancelled()) {
        stop();
        result.status = Status::Cancelled;
        return result;
    }
    if (m_outOfTime) {
        result.errorString = BoundedPicture::unreadableText();
        return result;
    }
    if (!m_child.isValid()) {
        result.status = m_startFailure.isEmpty() ? Status::Stopped : Status::NotStarted;
        result.errorString = m_startFailure.isEmpty() ? BoundedPicture::unreadableText()
                                                      : notStartedText(m_startFailure);
        return result;
    }
    // Never more pixels than asked for or told: every road bounds a picture
    // by that size, and today's rule drops a picture decoded past it.
    const QSize expected = scaledSize.isValid() ? scaledSize : m_opened.told.size;
    // The one memory file the reader may fill for this picture: made here,
    // at the most a picture of that many pixels takes in any format, and
    // never to grow. Its pages cost nothing until the reader writes them.
    Platform::SharedMapping reserved = Platform::SharedMapping::reserve(answerFileBytes(expected));
    std::vector<Platform::UniqueDescriptor> handed;
    if (reserved.descriptor() >= 0)
        handed.emplace_back(fcntl(reserved.descriptor(), F_DUPFD_CLOEXEC, 0));
    if (handed.empty() || !handed.front().isValid()) {
        result.status = Status::Failed;
        result.errorString = QStringLiteral("memfd_create: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return result;
    }
    PictureReaderProtocol::Message answer;
    PictureReaderProtocol::Picture picture;
    m_serverWentUnder = false;
    const Exchanged exchanged = exchange(PictureReaderProtocol::readRequest(scaledSize), std::move(handed), &answer);
    if (exchanged == Exchanged::Cancelled) {
        result.status = Status::Cancelled;
        return result;
    }
    if (exchanged != Exchanged::Answered || !PictureReaderProtocol::parsePicture(answer.payload, &picture)
        || !answer.descriptors.empty()) {
        // Too large only where the reader's memory limit ended it; one that
        // crashed, hung or broke the protocol could not read it.
        if (m_endedAtMemoryLimit)
            result.status = Status::PastLimit;
        stop();
        result.errorString = BoundedPicture::unreadableText();
        return result;
    }
    result.status = picture.memoryShort ? Status::PastLimit : Status::Done;
    if (!picture.decoded) {
        // Whatever it wrote there is freed, though it holds the file still;
        // one that sealed it against that is not asked again.
        if (!reserved.empty())
            stop();
        result.errorString = picture.errorString.isEmpty() ? BoundedPicture::unreadableText() : picture.errorString;
        return result;
    }
    // The answer's size is the picture's, to the byte: a reader that tells
    // more would keep that much of the system's memory in the file here.
    if (picture.height < 0 || picture.bytesPerLine < 0
        || picture.bytes != qint64(picture.bytesPerLine) * picture.height) {
        reserved.empty();
        reserved = Platform::SharedMapping();
        stop();
        result.status = Status::Stopped;
        result.errorString = BoundedPicture::unreadableText();
        return result;
    }
    Platform::SharedMapping mapping = reserved.takeFilled(picture.bytes);
    // Decoded whole, and this process has no room to map it: its memory
    // limit refused the picture, not the reader.
    if (!mapping.isValid() && errno == ENOMEM) {
        stop();
        result.status = Status::PastLimit;
        result.errorString = BoundedPicture::unreadableText();
        return result;
    }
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

BoundedPicture PictureReader::readBounded(const Source &source, qint64 room, QByteArray *format,
                                          const QSize &scaledWithin)
{
    m_serverWentUnder = false;
    BoundedPicture result = readBoundedOnce(source, room, format, scaledWithin);
    // Its reader went with a server that ended under it, not for the
    // picture: read once more, by a child of the server's successor.
    if (result.outcome == BoundedPicture::Unreadable && m_serverWentUnder && !m_outOfTime && !isCancelled()) {
        stop();
        result = readBoundedOnce(source, room, format, scaledWithin);
    }
    return result;
}

BoundedPicture PictureReader::readBoundedOnce(const Source &source, qint64 room, QByteArray *format,
                                              const QSize &scaledWithin)
{
    if (room < 0 || room > DocumentPicture::maxDecodedBytes)
        room = DocumentPicture::maxDecodedBytes;
    BoundedPicture result;
    const Opened opened = open(source);
    switch (opened.status) {
    case Status::NotStarted:
        result.outcome = BoundedPicture::NoReader;
        result.errorString = opened.failure;
        return result;
    case Status::Cancelled:
        result.outcome = BoundedPicture::Cancelled;
        return result;
    case Status::Failed:
        // Not the picture's fault: told as the system's reason.
        result.errorString = opened.failure;
        return result;
    default:
        break;
    }
    const PictureDecoder::Header &header = opened.header;
    if (format)
        *format = header.format;
    if (opened.status != Status::Done || header.told.unreadable) {
        result.errorString = BoundedPicture::unreadableText();
        return result;
    }
    if (!header.canRead) {
        result.errorString = header.errorString.isEmpty() ? BoundedPicture::unreadableText() : header.errorString;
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
    QSize scaled;
    if (scaledWithin.isValid() && told.known()
        && (told.size.width() > scaledWithin.width() || told.size.height() > scaledWithin.height()))
        scaled = told.size.scaled(scaledWithin, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
    Picture picture = read(scaled);
    if (picture.status == Status::Cancelled) {
        result.outcome = BoundedPicture::Cancelled;
        return result;
    }
    if (picture.status == Status::NotStarted) {
        result.outcome = BoundedPicture::NoReader;
        result.errorString = picture.errorString;
        return result;
    }
    if (picture.status == Status::Failed) {
        // Not the picture's fault: told as the system's reason.
        result.errorString = picture.errorString;
        return result;
    }
    // Too large only where the reader's limit said so; a reader that
    // crashed or broke the protocol could not read it.
    if (picture.status == Status::PastLimit && told.known()) {
        result.outcome = BoundedPicture::TooLarge;
        result.size = told.size;
        return result;
    }
    if (picture.status != Status::Done || picture.image.isNull()) {
        result.errorString =
            picture.errorString.isEmpty() ? BoundedPicture::unreadableText() : picture.errorString;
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
    result.size = scaled.isValid() ? told.size : image.size();
    result.image = std::move(picture.image);
    result.endsEarly = picture.endsEarly;
    return result;
}
