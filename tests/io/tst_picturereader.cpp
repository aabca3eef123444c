#include "common/ChildPeak.h"
#include "common/DamagedPictures.h"
#include "common/PictureBlowUps.h"
#include "common/PictureContainers.h"
#include "common/PhotoLikePicture.h"
#include "common/ReaderProcesses.h"
#include "common/TestMain.h"
#include "common/TestSupport.h"

#include "io/PictureReader.h"
#include "io/PictureReaderProtocol.h"
#include "io/PictureReaderServers.h"
#include "platform/Bubblewrap.h"
#include "platform/DecoderConfinement.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QImageReader>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QtConcurrent>

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

constexpr qint64 programPeakLimit = qint64(1300) << 20;

QByteArray encoded(const QImage &image, const char *format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

QImage pattern(const QSize &size, QImage::Format format)
{
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        auto *row = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x)
            row[x] = qRgb(x * 7 % 256, y * 13 % 256, (x ^ y) % 256);
    }
    image.setDotsPerMeterX(11811); // 300 dpi
    image.setDotsPerMeterY(11811);
    return image.convertToFormat(format);
}

PictureReader::Source bytesSource(const QByteArray &bytes)
{
    PictureReader::Source source;
    source.bytes = bytes;
    return source;
}

// Whether the pixels lie in memory the reader filled and this process maps.
bool inSharedMemory(const void *address)
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return false;
    const quintptr at = quintptr(address);
    for (const QByteArray &line : maps.readAll().split('\n')) {
        const int dash = line.indexOf('-');
        const int space = line.indexOf(' ');
        if (dash < 0 || space < dash)
            continue;
        const quintptr from = line.left(dash).toULongLong(nullptr, 16);
        const quintptr to = line.mid(dash + 1, space - dash - 1).toULongLong(nullptr, 16);
        if (at >= from && at < to)
            return line.contains("memfd:inkvane-picture");
    }
    return false;
}

// Whether any memory file of the reader's is still mapped here.
bool anyPictureMapped()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("memfd:inkvane-picture");
}

// What the descriptors of a process name.
QStringList descriptorsOf(pid_t pid)
{
    QStringList targets;
    const QString folder = QStringLiteral("/proc/%1/fd").arg(pid);
    for (const QString &entry : QDir(folder).entryList(QDir::Files | QDir::System))
        targets << QFile::symLinkTarget(folder + QLatin1Char('/') + entry);
    return targets;
}

// A reader started now, not one kept from an earlier batch (a link of
// another name takes none of those), and its process once it runs.
struct FreshReader
{
    QTemporaryDir folder;
    std::unique_ptr<PictureReader> reader;
    pid_t pid = 0;
};

bool startFresh(FreshReader &fresh, const PictureReader::Source &first, PictureDecoder::Header *header = nullptr)
{
    const QString program = fresh.folder.filePath(QStringLiteral("FreshPictureReader"));
    if (!QFile::link(PictureReader::programPath(), program))
        return false;
    fresh.reader = std::make_unique<PictureReader>(program);
    const PictureReader::Opened opened = fresh.reader->open(first);
    if (header)
        *header = opened.header;
    // Its own process, not one of those kept ready that are replaced in the
    // background meanwhile.
    fresh.pid = pid_t(fresh.reader->processId());
    return opened.status == PictureReader::Status::Done && fresh.pid > 0
        && ReaderProcesses::running().contains(fresh.pid);
}

// A font file of this machine with its family renamed, so that no folder of
// the system holds it.
QByteArray renamedFont(const QString &path, const QByteArray &from, const QByteArray &to)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || from.size() != to.size())
        return QByteArray();
    QByteArray font = file.readAll();
    font.replace(from, to);
    QByteArray wideFrom;
    QByteArray wideTo;
    for (int i = 0; i < from.size(); ++i) {
        wideFrom += '\0' + from.mid(i, 1);
        wideTo += '\0' + to.mid(i, 1);
    }
    font.replace(wideFrom, wideTo);
    return font;
}

QByteArray svgText(const QString &family)
{
    return QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"260\" height=\"64\">"
                          "<rect width=\"260\" height=\"64\" fill=\"white\"/>"
                          "<text x=\"6\" y=\"48\" font-family=\"%1\" font-size=\"44\">Ink &amp; gfy</text></svg>")
        .arg(family)
        .toUtf8();
}

double threadProcessorSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

} // namespace

class TestPictureReader : public QObject
{
    Q_OBJECT

private slots:
    void honestPicturesComeBackWhole_data();
    void honestPicturesComeBackWhole();
    void damagedPicturesAreUnreadable_data();
    void damagedPicturesAreUnreadable();
    void blowUpsCostThePictureAlone_data();
    void blowUpsCostThePictureAlone();
    void oneReaderServesABatch();
    void bytesOfAnySizeTravel_data();
    void bytesOfAnySizeTravel();
    void filesAreReadByName();
    void filesComeByDescriptor_data();
    void filesComeByDescriptor();
    void whatTravelsBesideTheRequest_data();
    void whatTravelsBesideTheRequest();
    void readerThatWasNeverReadyCouldNotBeStarted_data();
    void readerThatWasNeverReadyCouldNotBeStarted();
    void previewsDecodeAtTheirSize();
    void missingReaderIsNamed();
    void answersOfAReaderGoneWrongAreRefused_data();
    void answersOfAReaderGoneWrongAreRefused();
    void lyingReadersCostThePicture_data();
    void lyingReadersCostThePicture();
    void silentReaderIsStoppedWithoutSpinning();
    void readerThatAnswersUnaskedIsReplaced();
    void killedServerIsStartedAgain();
    void twoSourcesNeverShareAReader();
    void eachSourceTakesTheChildHeldAhead();
    void childHeldAheadKilledIsNeverHanded();
    void childrenWaitingKilledAreReplaced();
    void crashOfAChildHeldAheadCostsItsSourceAlone();
    void crashedReaderCostsItsSourceAlone();
    void hungReaderIsEndedThroughItsServer();
    void onlyTheMemoryLimitMakesAPictureTooLarge_data();
    void onlyTheMemoryLimitMakesAPictureTooLarge();
    void answerOfAnotherSizeIsRefused();
    void standardErrorIsBounded();
    void emptyPictureNeedsNoReader();
    void unreadableWithoutWordsIsStillSaid();
    void threadsGetTheirOwnPictures();
    void readerHoldsNoneOfTheProgramsFiles();
    void decodingReaderIsConfined();
    void svgTextIsDrawnInItsFont_data();
    void svgTextIsDrawnInItsFont();
};

void TestPictureReader::honestPicturesComeBackWhole_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("PNG, colour") << encoded(pattern(QSize(301, 200), QImage::Format_RGB32), "PNG");
    QTest::newRow("PNG, alpha") << encoded(pattern(QSize(64, 33), QImage::Format_ARGB32), "PNG");
    QTest::newRow("PNG, 1-bit") << encoded(pattern(QSize(1001, 77), QImage::Format_Mono), "PNG");
    QTest::newRow("PNG, palette") << encoded(pattern(QSize(90, 90), QImage::Format_Indexed8), "PNG");
    QTest::newRow("JPEG, grey") << encoded(pattern(QSize(640, 480), QImage::Format_Grayscale8), "JPG");
    QTest::newRow("JPEG, colour") << encoded(pattern(QSize(4608, 2592), QImage::Format_RGB32), "JPG");
    QTest::newRow("BMP") << encoded(pattern(QSize(50, 40), QImage::Format_RGB32), "BMP");
    QTest::newRow("TIFF") << encoded(pattern(QSize(50, 40), QImage::Format_RGB32), "TIFF");
}

void TestPictureReader::honestPicturesComeBackWhole()
{
    QFETCH(QByteArray, bytes);
    const QImage expected = QImage::fromData(bytes);
    QVERIFY(!expected.isNull());
    PictureReader reader;
    const BoundedPicture read = reader.readBounded(bytesSource(bytes));
    QCOMPARE(int(read.outcome), int(BoundedPicture::Read));
    QCOMPARE(read.image.size(), expected.size());
    QCOMPARE(read.image.format(), expected.format());
    QCOMPARE(read.image.colorTable(), expected.colorTable());
    QCOMPARE(read.image.dotsPerMeterX(), expected.dotsPerMeterX());
    QCOMPARE(read.image.dotsPerMeterY(), expected.dotsPerMeterY());
    QVERIFY(read.image == expected);
    QVERIFY(inSharedMemory(read.image.constBits()));
}

void TestPictureReader::damagedPicturesAreUnreadable_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("JPEG of its start and end") << DamagedPictures::fourByteJpeg();
    QTest::newRow("JPEG cut inside its EXIF block") << DamagedPictures::headerCutJpeg();
    QTest::newRow("PNG cut after its header")
        << encoded(pattern(QSize(300, 300), QImage::Format_RGB32), "PNG").left(60);
    QTest::newRow("no picture") << QByteArray("plain words, no picture at all");
}

void TestPictureReader::damagedPicturesAreUnreadable()
{
    QFETCH(QByteArray, bytes);
    PictureReader reader;
    const BoundedPicture read = reader.readBounded(bytesSource(bytes));
    QVERIFY(read.outcome == BoundedPicture::Unreadable || read.outcome == BoundedPicture::SizeUnknown);
    QVERIFY(read.image.isNull());
    // The same reader goes on with the next picture.
    const BoundedPicture next = reader.readBounded(bytesSource(encoded(pattern(QSize(8, 8), QImage::Format_RGB32), "PNG")));
    QCOMPARE(int(next.outcome), int(BoundedPicture::Read));
}

void TestPictureReader::blowUpsCostThePictureAlone_data()
{
    // Built in the run that reads them: a few of them take seconds to make.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QSize>("refusedAs"); // invalid: read, or refused by what it is
    QTest::newRow("progressive grey JPEG told 32768 x 32768") << "jpeg" << QSize(32768, 32768);
    QTest::newRow("one-strip RGB TIFF of 16000 x 16000") << "rgb tiff" << QSize();
    QTest::newRow("one-strip CMYK TIFF of 16000 x 16000") << "cmyk tiff" << QSize();
    QTest::newRow("ICO around a PNG with 1 GB of text") << "ico" << QSize();
    QTest::newRow("ICNS around a PNG with 1 GB of text") << "icns" << QSize();
}

void TestPictureReader::blowUpsCostThePictureAlone()
{
    QFETCH(QString, kind);
    QFETCH(QSize, refusedAs);
    INKVANE_MEASURE_PEAK_IN_CHILD(programPeakLimit);
    const QByteArray bytes = kind == "jpeg"        ? PictureBlowUps::progressiveGreyJpeg(32768)
        : kind == "rgb tiff"                       ? PictureBlowUps::oneStripTiff(16000, false)
        : kind == "cmyk tiff"                      ? PictureBlowUps::oneStripTiff(16000, true)
        : kind == "ico"                            ? PictureContainers::icoOf(PictureBlowUps::pngWithGigabyteOfText())
                                                   : PictureContainers::icnsOf(PictureBlowUps::pngWithGigabyteOfText());
    PictureReader reader;
    const BoundedPicture read = reader.readBounded(bytesSource(bytes));
    if (refusedAs.isValid()) {
        QCOMPARE(int(read.outcome), int(BoundedPicture::TooLarge));
        QCOMPARE(read.size, refusedAs);
    }
    if (read.outcome == BoundedPicture::Read) {
        // Every pixel is looked at: mapped, not merely reserved.
        qint64 sum = 0;
        for (int y = 0; y < read.image.height(); y += 1)
            sum += read.image.constScanLine(y)[read.image.bytesPerLine() - 1];
        QVERIFY(sum >= 0);
    }
    // The program goes on: the next picture is read.
    const BoundedPicture next = reader.readBounded(bytesSource(encoded(pattern(QSize(8, 8), QImage::Format_RGB32), "PNG")));
    QCOMPARE(int(next.outcome), int(BoundedPicture::Read));
}

void TestPictureReader::oneReaderServesABatch()
{
    PictureReader reader;
    const QByteArray png = encoded(pattern(QSize(20, 20), QImage::Format_RGB32), "PNG");
    QList<QImage> held;
    for (int i = 0; i < 20; ++i) {
        const BoundedPicture read = reader.readBounded(bytesSource(png));
        QCOMPARE(int(read.outcome), int(BoundedPicture::Read));
        held << read.image;
    }
    // Each picture keeps its own memory once the reader has gone on.
    for (const QImage &image : held)
        QVERIFY(image == held.first());
    // Past a reader that was stopped, the next picture starts another.
    const BoundedPicture refused = reader.readBounded(bytesSource(PictureBlowUps::progressiveGreyJpeg(32768)));
    QCOMPARE(int(refused.outcome), int(BoundedPicture::TooLarge));
    QCOMPARE(int(reader.readBounded(bytesSource(png)).outcome), int(BoundedPicture::Read));
}

void TestPictureReader::bytesOfAnySizeTravel_data()
{
    QTest::addColumn<QByteArray>("format");
    // Both well past the most a message holds, as a document's stored PNG
    // of a camera photo is.
    QTest::newRow("PNG of a photo, 20 MB") << QByteArray("PNG");
    QTest::newRow("BMP, 17 MB") << QByteArray("BMP");
}

void TestPictureReader::bytesOfAnySizeTravel()
{
    QFETCH(QByteArray, format);
    const QImage photo = PhotoLikePicture::picture(format == "PNG" ? QSize(4000, 2700) : QSize(2400, 2400));
    const QByteArray bytes = PhotoLikePicture::encoded(photo, format.constData());
    QVERIFY2(bytes.size() > int(PictureReaderProtocol::mostMessageBytes), qPrintable(QString::number(bytes.size())));
    PictureReader reader;
    const BoundedPicture read = reader.readBounded(bytesSource(bytes));
    QCOMPARE(int(read.outcome), int(BoundedPicture::Read));
    QVERIFY(read.image.convertToFormat(QImage::Format_RGB32) == photo);
}

void TestPictureReader::filesAreReadByName()
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("photo.jpg"));
    QVERIFY(pattern(QSize(120, 80), QImage::Format_RGB32).save(path, "JPG"));
    PictureReader::Source source;
    source.path = path;
    source.autoTransform = true;
    PictureReader reader;
    const BoundedPicture read = reader.readBounded(source);
    QCOMPARE(int(read.outcome), int(BoundedPicture::Read));
    QCOMPARE(read.image.size(), QSize(120, 80));
    source.path = folder.filePath(QStringLiteral("missing.png"));
    const BoundedPicture missing = reader.readBounded(source);
    QCOMPARE(int(missing.outcome), int(BoundedPicture::Unreadable));
    QVERIFY(!missing.errorString.isEmpty());
}

void TestPictureReader::filesComeByDescriptor_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("JPEG named by path") << "jpeg";
    QTest::newRow("SVG page named by path, its picture linked beside it") << "svg file";
    QTest::newRow("SVG page as bytes, its picture linked by path") << "svg bytes";
}

// The files are opened by the program and handed over: named through a
// descriptor of this process, /proc/self/fd/N/..., they are a folder here
// and nothing at all in the reader, which could never open them itself.
void TestPictureReader::filesComeByDescriptor()
{
    QFETCH(QString, kind);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QImage linked(40, 30, QImage::Format_RGB32);
    linked.fill(qRgb(200, 30, 60));
    QVERIFY(linked.save(folder.filePath(QStringLiteral("linked.png")), "PNG"));
    QVERIFY(pattern(QSize(120, 80), QImage::Format_RGB32).save(folder.filePath(QStringLiteral("photo.jpg")), "JPG"));
    const QByteArray page = "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' "
                            "width='40' height='30'><image x='0' y='0' width='40' height='30' xlink:href='";
    const int opened = ::open(QFile::encodeName(folder.path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    QVERIFY(opened >= 0);
    const int high = fcntl(opened, F_DUPFD_CLOEXEC, 900);
    ::close(opened);
    QVERIFY(high >= 900);
    const QString unreachable = QStringLiteral("/proc/self/fd/%1/").arg(high);
    QVERIFY(TestSupport::writeFile(folder.filePath(QStringLiteral("page.svg")), page + "linked.png'/></svg>"));
    PictureReader::Source source;
    if (kind == "jpeg") {
        source.path = unreachable + QStringLiteral("photo.jpg");
    } else if (kind == "svg file") {
        source.path = unreachable + QStringLiteral("page.svg");
        source.onWhite = true;
    } else {
        source.bytes = page + QFile::encodeName(unreachable) + "linked.png'/></svg>";
        source.format = "svg";
        source.onWhite = true;
    }
    PictureReader reader;
    const BoundedPicture read = reader.readBounded(source);
    ::close(high);
    QCOMPARE(int(read.outcome), int(BoundedPicture::Read));
    if (kind == "jpeg") {
        QCOMPARE(read.image.size(), QSize(120, 80));
    } else {
        QCOMPARE(read.image.size(), QSize(40, 30));
        QCOMPARE(read.image.pixel(20, 15), linked.pixel(0, 0));
    }
}

void TestPictureReader::whatTravelsBesideTheRequest_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("bytes past the most a message holds") << "large bytes";
    QTest::newRow("a file named by path") << "path";
    QTest::newRow("an SVG's linked picture, and the page it places with its own") << "svg";
}

// The program's side: the bytes in a sealed memory file, each file by its
// descriptor and name, told back by a stand-in reader as the byte count,
// the bytes' start, and each file's name with the start of what was read
// through its descriptor.
void TestPictureReader::whatTravelsBesideTheRequest()
{
    QFETCH(QString, kind);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QVERIFY(pattern(QSize(8, 8), QImage::Format_RGB32).save(folder.filePath(QStringLiteral("photo.png")), "PNG"));
    QVERIFY(pattern(QSize(8, 8), QImage::Format_RGB32).save(folder.filePath(QStringLiteral("linked.png")), "PNG"));
    QVERIFY(TestSupport::writeFile(folder.filePath(QStringLiteral("placed.svg")),
                                   "<svg xmlns='http://www.w3.org/2000/svg'><image href='linked.png'/></svg>"));
    const QString png = QStringLiteral("=89504e470d0a1a0a");
    PictureReader::Source source;
    QString expected;
    if (kind == "large bytes") {
        source.bytes = QByteArray(20 << 20, 'z');
        expected = QStringLiteral("bytes %1|7a7a7a7a7a7a7a7a").arg(source.bytes.size());
    } else if (kind == "path") {
        source.path = folder.filePath(QStringLiteral("photo.png"));
        expected = QStringLiteral("bytes -1|") + source.path + png;
    } else {
        // The placed page's link is relative to its own folder; the linked
        // picture goes over once, however often it is linked.
        source.bytes = "<svg xmlns='http://www.w3.org/2000/svg'><image href='" + QFile::encodeName(folder.path())
            + "/linked.png'/><image href='" + QFile::encodeName(folder.path()) + "/placed.svg'/></svg>";
        expected = QStringLiteral("bytes %1|%2|%3%4|%5=3c737667").arg(source.bytes.size())
                       .arg(QString::fromLatin1(source.bytes.left(8).toHex()), folder.filePath(QStringLiteral("linked.png")), png,
                            folder.filePath(QStringLiteral("placed.svg")));
    }
    const QString program = folder.filePath(QStringLiteral("tells what it was handed"));
    QVERIFY(QFile::link(QStringLiteral(INKVANE_HOSTILE_PICTURE_READER), program));
    PictureReader reader(program);
    const PictureReader::Opened opened = reader.open(source);
    QCOMPARE(int(opened.status), int(PictureReader::Status::Done));
    QCOMPARE(opened.header.errorString.left(expected.size()), expected);
}

void TestPictureReader::readerThatWasNeverReadyCouldNotBeStarted_data()
{
    QTest::addColumn<QByteArray>("behaviour");
    QTest::addColumn<bool>("started");
    QTest::newRow("its server ends before it is ready") << QByteArray("ends before it is ready") << false;
    QTest::newRow("the source's reader ends before it is ready") << QByteArray("child ends before it is ready")
                                                                 << false;
    QTest::newRow("ready, then crashes on the picture") << QByteArray("crashes on every picture") << true;
}

// A reader that ends before it said it was ready never ran: that is said,
// once for the batch, and never blamed on the picture; one that was ready
// and then ended on a picture cost that picture.
void TestPictureReader::readerThatWasNeverReadyCouldNotBeStarted()
{
    QFETCH(QByteArray, behaviour);
    QFETCH(bool, started);
    const QTemporaryDir folder;
    const QString program = folder.filePath(QString::fromLatin1(behaviour));
    QVERIFY(QFile::link(QStringLiteral(INKVANE_HOSTILE_PICTURE_READER), program));
    PictureReader reader(program);
    const PictureReader::Opened opened = reader.open(bytesSource(encoded(pattern(QSize(64, 48), QImage::Format_RGB32), "PNG")));
    const BoundedPicture read = reader.readBounded(bytesSource("any"));
    QFile log(program + QStringLiteral(".starts"));
    const int startCount = log.open(QIODevice::ReadOnly) ? log.readAll().count("started") : 0;
    if (started) {
        QCOMPARE(int(opened.status), int(PictureReader::Status::Stopped));
        QCOMPARE(int(read.outcome), int(BoundedPicture::Unreadable));
        // Each picture's crash costs that picture; the next starts afresh.
        QCOMPARE(startCount, 2);
        return;
    }
    // No child of it served a picture: each ended before it held a source.
    QCOMPARE(startCount, 0);
    QCOMPARE(int(opened.status), int(PictureReader::Status::NotStarted));
    QCOMPARE(opened.failure, QStringLiteral("Inkvane's picture reader could not be started (exit status 7)."));
    QCOMPARE(int(read.outcome), int(BoundedPicture::NoReader));
    QCOMPARE(read.refusalText(QStringLiteral("small.png")), opened.failure);
}

void TestPictureReader::previewsDecodeAtTheirSize()
{
    PictureReader reader;
    const PictureReader::Opened opened =
        reader.open(bytesSource(encoded(pattern(QSize(1600, 1200), QImage::Format_RGB32), "JPG")));
    QCOMPARE(int(opened.status), int(PictureReader::Status::Done));
    QCOMPARE(opened.header.format, QByteArray("jpeg"));
    QCOMPARE(opened.header.told.size, QSize(1600, 1200));
    const PictureReader::Picture picture = reader.read(QSize(160, 120));
    QCOMPARE(int(picture.status), int(PictureReader::Status::Done));
    QCOMPARE(picture.image.size(), QSize(160, 120));
}

void TestPictureReader::missingReaderIsNamed()
{
    QTemporaryDir folder;
    PictureReader reader(folder.filePath(QStringLiteral("InkvanePictureReader")));
    const BoundedPicture read = reader.readBounded(bytesSource(DamagedPictures::fourByteJpeg()));
    QCOMPARE(int(read.outcome), int(BoundedPicture::NoReader));
    QVERIFY2(read.refusalText(QStringLiteral("a.png")).startsWith(QStringLiteral("Inkvane's picture reader could not be started (")),
             qPrintable(read.refusalText(QStringLiteral("a.png"))));
    QVERIFY(read.refusalText(QStringLiteral("a.png")).endsWith(QStringLiteral(").")));
}

void TestPictureReader::answersOfAReaderGoneWrongAreRefused_data()
{
    QTest::addColumn<quint32>("colours");
    QTest::addColumn<quint32>("texts");
    QTest::addColumn<bool>("taken");
    QTest::newRow("counts as written") << quint32(0) << quint32(0) << true;
    QTest::newRow("two billion colours") << quint32(0x7fffffff) << quint32(0) << false;
    QTest::newRow("257 colours") << quint32(257) << quint32(0) << false;
    QTest::newRow("two billion texts") << quint32(0) << quint32(0x7fffffff) << false;
}

void TestPictureReader::answersOfAReaderGoneWrongAreRefused()
{
    QFETCH(quint32, colours);
    QFETCH(quint32, texts);
    QFETCH(bool, taken);
    PictureReaderProtocol::Picture honest;
    honest.decoded = true;
    honest.width = 4;
    QByteArray payload = PictureReaderProtocol::pictureAnswer(honest);
    PictureReaderProtocol::Picture parsed;
    QVERIFY(PictureReaderProtocol::parsePicture(payload, &parsed));
    QCOMPARE(parsed.width, 4);
    // The counts stand after the fixed fields: decoded, memoryShort, an
    // empty string, six numbers and a point.
    const int coloursAt = 1 + 1 + 4 + 6 * 4 + 8;
    const int textsAt = coloursAt + 4 + 4; // after the colours and an empty ICC profile
    qToBigEndian<quint32>(colours, reinterpret_cast<uchar *>(payload.data() + coloursAt));
    qToBigEndian<quint32>(texts, reinterpret_cast<uchar *>(payload.data() + textsAt));
    QCOMPARE(PictureReaderProtocol::parsePicture(payload, &parsed), taken);
}

void TestPictureReader::lyingReadersCostThePicture_data()
{
    QTest::addColumn<QByteArray>("lie");
    QTest::newRow("honest") << QByteArray("honest");
    QTest::newRow("larger than told") << QByteArray("larger than told");
    QTest::newRow("rows past the mapping") << QByteArray("rows past the mapping");
    QTest::newRow("stride short of the width") << QByteArray("stride short of the width");
    QTest::newRow("format outside QImage") << QByteArray("format outside QImage");
    QTest::newRow("invalid format") << QByteArray("invalid format");
    QTest::newRow("negative width") << QByteArray("negative width");
    QTest::newRow("unsealed") << QByteArray("unsealed");
    QTest::newRow("size past the mapping") << QByteArray("size past the mapping");
    QTest::newRow("negative size") << QByteArray("negative size");
    QTest::newRow("a socket for memory") << QByteArray("a socket for memory");
    QTest::newRow("memory of its own beside the answer") << QByteArray("memory of its own beside the answer");
    QTest::newRow("dies mid-answer") << QByteArray("dies mid-answer");
    QTest::newRow("garbage") << QByteArray("garbage");
    QTest::newRow("length past the most") << QByteArray("length past the most");
}

void TestPictureReader::lyingReadersCostThePicture()
{
    QFETCH(QByteArray, lie);
    const bool honest = lie == "honest";
    // A reader of its own for each lie, named after it: one kept from
    // another lie is not taken.
    const QTemporaryDir folder;
    const QString program = folder.filePath(QString::fromLatin1(lie));
    QVERIFY(QFile::link(QStringLiteral(INKVANE_HOSTILE_PICTURE_READER), program));
    {
        PictureReader reader(program);
        for (int round = 0; round < 2; ++round) {
            // A reader stopped for its lie is started afresh for the next picture.
            const PictureReader::Opened opened = reader.open(bytesSource("any"));
            QCOMPARE(int(opened.status), int(PictureReader::Status::Done));
            QCOMPARE(opened.header.told.size, QSize(16, 16));
            const PictureReader::Picture picture = reader.read();
            QCOMPARE(picture.image.isNull(), !honest);
            if (honest) {
                QCOMPARE(picture.image.size(), QSize(16, 16));
                QCOMPARE(picture.image.pixel(15, 15), 0xff5a5a5au);
                QCOMPARE(int(picture.status), int(PictureReader::Status::Done));
            } else {
                QCOMPARE(int(picture.status), int(PictureReader::Status::Stopped));
                QVERIFY(!picture.errorString.isEmpty());
            }
        }
        // Through the bound as the roads use it: a reader that broke could
        // not read the picture, whatever size it told; no limit refused it.
        const BoundedPicture bounded = reader.readBounded(bytesSource("any"));
        QCOMPARE(int(bounded.outcome), int(honest ? BoundedPicture::Read : BoundedPicture::Unreadable));
        if (!honest)
            QCOMPARE(bounded.errorString, BoundedPicture::unreadableText());
    }
    QVERIFY(!anyPictureMapped());
}

void TestPictureReader::silentReaderIsStoppedWithoutSpinning()
{
    const QTemporaryDir folder;
    const QString program = folder.filePath(QStringLiteral("never answers"));
    QVERIFY(QFile::link(QStringLiteral(INKVANE_HOSTILE_PICTURE_READER), program));
    PictureReader reader(program);
    reader.setTimeLimit(3000);
    QCOMPARE(int(reader.open(bytesSource("any")).status), int(PictureReader::Status::Done));
    QElapsedTimer clock;
    clock.start();
    const double processorBefore = threadProcessorSeconds();
    const PictureReader::Picture picture = reader.read();
    const qint64 waited = clock.elapsed();
    const double processor = threadProcessorSeconds() - processorBefore;
    QVERIFY(picture.image.isNull());
    QCOMPARE(int(picture.status), int(PictureReader::Status::Stopped));
    QVERIFY2(waited >= 2900 && waited < 60000, qPrintable(QString::number(waited)));
    // Waiting sleeps on the reader's socket: it costs no processor time.
    QVERIFY2(processor < 0.5, qPrintable(QString::number(processor)));
}

// A reader that answers a decode twice: the second answer is never taken
// for the next request's. Seen before the next request, it replaces the
// reader; seen after, it costs that one picture; either way the reader is
// replaced and the pictures after come whole.
void TestPictureReader::readerThatAnswersUnaskedIsReplaced()
{
    const QTemporaryDir folder;
    const QString program = folder.filePath(QStringLiteral("answers twice"));
    QVERIFY(QFile::link(QStringLiteral(INKVANE_HOSTILE_PICTURE_READER), program));
    PictureReader reader(program);
    for (int round = 0; round < 3; ++round) {
        const PictureReader::Opened opened = reader.open(bytesSource("any"));
        QVERIFY(opened.status == PictureReader::Status::Done || opened.status == PictureReader::Status::Stopped);
        if (opened.status != PictureReader::Status::Done)
            continue;
        QCOMPARE(opened.header.told.size, QSize(16, 16));
        const PictureReader::Picture picture = reader.read();
        QVERIFY(picture.image.isNull() || picture.image.pixel(15, 15) == 0xff5a5a5au);
    }
    QFile starts(program + QStringLiteral(".starts"));
    QVERIFY(starts.open(QIODevice::ReadOnly));
    QVERIFY(starts.readAll().count("started") >= 2);
}

// The server of the session's readers, killed from outside with a child
// held ahead of the next source waiting on it, is started again, and the
// next source is read by a child of the new one, whether its end was seen
// yet or not; none is left a zombie.
void TestPictureReader::killedServerIsStartedAgain()
{
    const QByteArray png = encoded(pattern(QSize(20, 20), QImage::Format_RGB32), "PNG");
    PictureReader::prepare();
    for (int round = 0; round < 3; ++round) {
        const pid_t server = pid_t(PictureReader::serverProcessId());
        QVERIFY(server > 0);
        QVERIFY(ReaderProcesses::servers().contains(server));
        pid_t waiting = 0;
        QTRY_VERIFY_WITH_TIMEOUT((waiting = ReaderProcesses::waitingChildOf(server)) != 0, 60000);
        ::kill(server, SIGKILL);
        if (round == 1) {
            // Asked the moment it was killed.
            PictureReader next;
            const BoundedPicture read = next.readBounded(bytesSource(png));
            QCOMPARE(int(read.outcome), int(BoundedPicture::Read));
            QCOMPARE(read.image.size(), QSize(20, 20));
            // Read by the child held ahead where it was taken before its
            // server's end reached it, by a child of the new server otherwise.
            QVERIFY(ReaderProcesses::serverOf(pid_t(next.processId())) != server);
        }
        QTRY_VERIFY_WITH_TIMEOUT(!ReaderProcesses::children().contains(server), 10000);
        // Started again by itself, ready before the next source.
        QTRY_VERIFY_WITH_TIMEOUT(!ReaderProcesses::servers().isEmpty(), 60000);
        PictureReader after;
        QCOMPARE(int(after.readBounded(bytesSource(png)).outcome), int(BoundedPicture::Read));
        QCOMPARE(ReaderProcesses::serverOf(pid_t(after.processId())), pid_t(PictureReader::serverProcessId()));
        QVERIFY(pid_t(after.processId()) != waiting);
    }
}

// One source, one reader: a source's reader is never one that decoded or
// answered for another; each is a fresh child of the session's one server.
void TestPictureReader::twoSourcesNeverShareAReader()
{
    const pid_t server = pid_t(PictureReader::serverProcessId());
    QVERIFY(server > 0);
    const QByteArray png = encoded(pattern(QSize(20, 20), QImage::Format_RGB32), "PNG");
    QSet<qint64> used;
    for (int source = 0; source < 4; ++source) {
        PictureReader reader;
        // A format question and a decode: both for this source alone.
        QCOMPARE(int(reader.formatByContent(bytesSource(png)).status), int(PictureReader::Status::Done));
        const qint64 pid = reader.processId();
        QVERIFY(pid > 0);
        QCOMPARE(int(reader.readBounded(bytesSource(png)).outcome), int(BoundedPicture::Read));
        QCOMPARE(reader.processId(), pid);
        QVERIFY2(!used.contains(pid), "a reader served two sources");
        used.insert(pid);
        QCOMPARE(ReaderProcesses::serverOf(pid_t(pid)), server);
    }
    // Each ends with its source, reaped by its server.
    for (const qint64 pid : qAsConst(used))
        QTRY_VERIFY_WITH_TIMEOUT(!ReaderProcesses::children().contains(pid_t(pid)), 10000);
    QCOMPARE(pid_t(PictureReader::serverProcessId()), server);
}

// A source takes the child the program holds connected ahead of it, which
// costs it one message to a child confined and waiting; the next is held
// ahead of the next source at once, and no child serves two sources.
void TestPictureReader::eachSourceTakesTheChildHeldAhead()
{
    PictureReader::prepare();
    const pid_t server = pid_t(PictureReader::serverProcessId());
    QVERIFY(server > 0);
    const QByteArray png = encoded(pattern(QSize(20, 20), QImage::Format_RGB32), "PNG");
    QSet<pid_t> used;
    for (int source = 0; source < 4; ++source) {
        pid_t waiting = 0;
        QTRY_VERIFY_WITH_TIMEOUT((waiting = ReaderProcesses::waitingChildOf(server)) != 0 && !used.contains(waiting),
                                 60000);
        // Held, it serves no source: no reader runs for one.
        QVERIFY(!ReaderProcesses::running().contains(waiting));
        PictureReader reader;
        QCOMPARE(int(reader.formatByContent(bytesSource(png)).status), int(PictureReader::Status::Done));
        QCOMPARE(int(reader.readBounded(bytesSource(png)).outcome), int(BoundedPicture::Read));
        QCOMPARE(pid_t(reader.processId()), waiting);
        QVERIFY(ReaderProcesses::running().contains(waiting));
        used.insert(waiting);
    }
    QCOMPARE(pid_t(PictureReader::serverProcessId()), server);
}

// A child held ahead of the next source that is killed from outside is
// never handed to one: the source is read by a fresh child of the same
// server, and another child is held ahead again.
void TestPictureReader::childHeldAheadKilledIsNeverHanded()
{
    PictureReader::prepare();
    const pid_t server = pid_t(PictureReader::serverProcessId());
    QVERIFY(server > 0);
    const QByteArray png = encoded(pattern(QSize(20, 20), QImage::Format_RGB32), "PNG");
    for (int round = 0; round < 4; ++round) {
        pid_t waiting = 0;
        QTRY_VERIFY_WITH_TIMEOUT((waiting = ReaderProcesses::waitingChildOf(server)) != 0, 60000);
        ::kill(waiting, SIGKILL);
        // Ended as the system shows it (a zombie until its server reaps it):
        // its end of the socket is closed.
        const auto ended = [waiting] {
            for (const auto &child : ReaderProcesses::childStates()) {
                if (child.first == waiting)
                    return child.second == "Z";
            }
            return true;
        };
        QTRY_VERIFY_WITH_TIMEOUT(ended(), 10000);
        PictureReader reader;
        const BoundedPicture read = reader.readBounded(bytesSource(png));
        QCOMPARE(int(read.outcome), int(BoundedPicture::Read));
        QCOMPARE(read.image.size(), QSize(20, 20));
        QVERIFY(reader.processId() > 0);
        QVERIFY(pid_t(reader.processId()) != waiting);
        QCOMPARE(ReaderProcesses::serverOf(pid_t(reader.processId())), server);
    }
    QTRY_VERIFY_WITH_TIMEOUT(ReaderProcesses::waitingChildOf(server) != 0, 60000);
    QCOMPARE(pid_t(PictureReader::serverProcessId()), server);
}

// Every child that waits for a source (the server's spares and the one the
// program holds connected), killed from outside before any source reached
// it, is replaced with no source asking; the sources that come then are
// each read by a fresh child of the same server.
void TestPictureReader::childrenWaitingKilledAreReplaced()
{
    PictureReader::prepare();
    const pid_t server = pid_t(PictureReader::serverProcessId());
    QVERIFY(server > 0);
    QSet<pid_t> killed;
    const auto freshOnesWait = [&server, &killed] {
        const QList<pid_t> waiting = ReaderProcesses::waitingChildrenOf(server);
        // The server's two spares and the one held connected.
        return waiting.size() >= 3 && ReaderProcesses::waitingChildOf(server) != 0
            && std::none_of(waiting.begin(), waiting.end(), [&killed](pid_t pid) { return killed.contains(pid); });
    };
    // Once: children that keep ending before they are handed a source are
    // taken, after a few, for children that cannot start, and forked again
    // only as sources come.
    QTRY_VERIFY_WITH_TIMEOUT(freshOnesWait(), 60000);
    for (const pid_t waiting : ReaderProcesses::waitingChildrenOf(server)) {
        ::kill(waiting, SIGKILL);
        killed.insert(waiting);
    }
    QTRY_VERIFY_WITH_TIMEOUT(freshOnesWait(), 60000);
    const QByteArray png = encoded(pattern(QSize(20, 20), QImage::Format_RGB32), "PNG");
    QSet<pid_t> used;
    for (int source = 0; source < 3; ++source) {
        PictureReader reader;
        const BoundedPicture read = reader.readBounded(bytesSource(png));
        QCOMPARE(int(read.outcome), int(BoundedPicture::Read));
        QCOMPARE(read.image.size(), QSize(20, 20));
        const pid_t child = pid_t(reader.processId());
        QVERIFY(!killed.contains(child) && !used.contains(child));
        QCOMPARE(ReaderProcesses::serverOf(child), server);
        used.insert(child);
    }
    QCOMPARE(pid_t(PictureReader::serverProcessId()), server);
}

// A child held ahead of its source that crashes on it costs that source
// alone: the next source is read by another child, held ahead in its turn,
// of the same server.
void TestPictureReader::crashOfAChildHeldAheadCostsItsSourceAlone()
{
    const QTemporaryDir folder;
    const QString program = folder.filePath(QStringLiteral("crashes where asked"));
    QVERIFY(QFile::link(QStringLiteral(INKVANE_HOSTILE_PICTURE_READER), program));
    const pid_t server = pid_t(PictureReader::serverProcessId(program));
    QVERIFY(server > 0);
    QSet<pid_t> crashed;
    for (int round = 0; round < 3; ++round) {
        pid_t waiting = 0;
        QTRY_VERIFY_WITH_TIMEOUT((waiting = ReaderProcesses::waitingChildOf(server)) != 0 && !crashed.contains(waiting),
                                 60000);
        {
            PictureReader reader(program);
            PictureReader::Source source = bytesSource("any");
            QCOMPARE(int(reader.open(source).status), int(PictureReader::Status::Done));
            QCOMPARE(pid_t(reader.processId()), waiting);
            source.format = "crash";
            QCOMPARE(int(reader.open(source).status), int(PictureReader::Status::Stopped));
        }
        crashed.insert(waiting);
        QTRY_VERIFY_WITH_TIMEOUT(!ReaderProcesses::children().contains(waiting), 10000);
        PictureReader next(program);
        QCOMPARE(int(next.readBounded(bytesSource("any")).outcome), int(BoundedPicture::Read));
        QVERIFY(!crashed.contains(pid_t(next.processId())));
        QCOMPARE(ReaderProcesses::serverOf(pid_t(next.processId())), server);
    }
    QCOMPARE(pid_t(PictureReader::serverProcessId(program)), server);
}

// A reader that crashes costs its own source alone: the server lives on,
// and the next source is read by a fresh child of it.
void TestPictureReader::crashedReaderCostsItsSourceAlone()
{
    const QTemporaryDir folder;
    const QString program = folder.filePath(QStringLiteral("crashes where asked"));
    QVERIFY(QFile::link(QStringLiteral(INKVANE_HOSTILE_PICTURE_READER), program));
    const pid_t server = pid_t(PictureReader::serverProcessId(program));
    QVERIFY(server > 0);
    qint64 crashed = 0;
    {
        PictureReader reader(program);
        PictureReader::Source source = bytesSource("any");
        QCOMPARE(int(reader.open(source).status), int(PictureReader::Status::Done));
        crashed = reader.processId();
        source.format = "crash";
        QCOMPARE(int(reader.open(source).status), int(PictureReader::Status::Stopped));
    }
    QTRY_VERIFY_WITH_TIMEOUT(!ReaderProcesses::children().contains(pid_t(crashed)), 10000);
    PictureReader next(program);
    QCOMPARE(int(next.readBounded(bytesSource("any")).outcome), int(BoundedPicture::Read));
    QVERIFY(next.processId() != crashed);
    QCOMPARE(ReaderProcesses::serverOf(pid_t(next.processId())), server);
    QCOMPARE(pid_t(PictureReader::serverProcessId(program)), server);
}

// A reader that hangs is ended through its server once its time is up
// (the program cannot reach it otherwise where the server runs in a
// sandbox), and reaped there; the source's further pictures share its
// deadline and are not waited for again.
void TestPictureReader::hungReaderIsEndedThroughItsServer()
{
    const QTemporaryDir folder;
    const QString program = folder.filePath(QStringLiteral("never answers"));
    QVERIFY(QFile::link(QStringLiteral(INKVANE_HOSTILE_PICTURE_READER), program));
    PictureReader reader(program);
    reader.setTimeLimit(2000);
    QCOMPARE(int(reader.open(bytesSource("any")).status), int(PictureReader::Status::Done));
    const pid_t hung = pid_t(reader.processId());
    const pid_t server = ReaderProcesses::serverOf(hung);
    QVERIFY(server > 0);
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(int(reader.readBounded(bytesSource("any")).outcome), int(BoundedPicture::Unreadable));
    for (int link = 0; link < 4; ++link)
        QCOMPARE(int(reader.readBounded(bytesSource("any")).outcome), int(BoundedPicture::Unreadable));
    // Five pictures of the source, one deadline: not five of them.
    QVERIFY2(clock.elapsed() < 4 * 2000, qPrintable(QString::number(clock.elapsed())));
    QTRY_VERIFY_WITH_TIMEOUT(!ReaderProcesses::children().contains(hung), 10000);
    QVERIFY(ReaderProcesses::servers().contains(server));
}

// Only the reader's memory limit makes a picture too large; a reader that
// crashed on it, or hung, could not read it.
void TestPictureReader::onlyTheMemoryLimitMakesAPictureTooLarge_data()
{
    QTest::addColumn<QByteArray>("lie");
    QTest::addColumn<int>("outcome");
    QTest::newRow("ended at its memory limit") << QByteArray("ends at its memory limit") << int(BoundedPicture::TooLarge);
    QTest::newRow("crashed") << QByteArray("crashes on the decode") << int(BoundedPicture::Unreadable);
    QTest::newRow("hung") << QByteArray("never answers") << int(BoundedPicture::Unreadable);
}

void TestPictureReader::onlyTheMemoryLimitMakesAPictureTooLarge()
{
    QFETCH(QByteArray, lie);
    QFETCH(int, outcome);
    const QTemporaryDir folder;
    const QString program = folder.filePath(QString::fromLatin1(lie));
    QVERIFY(QFile::link(QStringLiteral(INKVANE_HOSTILE_PICTURE_READER), program));
    PictureReader reader(program);
    reader.setTimeLimit(2000);
    const BoundedPicture read = reader.readBounded(bytesSource("any"));
    QCOMPARE(int(read.outcome), outcome);
    if (outcome == BoundedPicture::TooLarge)
        QCOMPARE(read.size, QSize(16, 16));
    else
        QCOMPARE(read.errorString, BoundedPicture::unreadableText());
}

// An answer whose size is not its picture's to the byte (a whole memory
// file told for one pixel) is refused, and nothing of it is kept here: no
// memory file mapped or held open, this process's shared memory not grown.
void TestPictureReader::answerOfAnotherSizeIsRefused()
{
    const QTemporaryDir folder;
    const QString program = folder.filePath(QStringLiteral("a full memory file for one pixel"));
    QVERIFY(QFile::link(QStringLiteral(INKVANE_HOSTILE_PICTURE_READER), program));
    const qint64 sharedBefore = ReaderProcesses::statusBytes(getpid(), {"RssShmem"});
    std::vector<PictureReader::Picture> pictures;
    for (int i = 0; i < 8; ++i) {
        PictureReader reader(program);
        QCOMPARE(int(reader.open(bytesSource("any")).status), int(PictureReader::Status::Done));
        pictures.push_back(reader.read());
        QCOMPARE(int(pictures.back().status), int(PictureReader::Status::Stopped));
        QVERIFY(pictures.back().image.isNull());
        QVERIFY(!anyPictureMapped());
        QVERIFY(!descriptorsOf(getpid()).join(QLatin1Char(' ')).contains(QLatin1String("memfd:inkvane-picture")));
    }
    // Eight files of 128 MiB each were filled: none is held.
    const qint64 grown = ReaderProcesses::statusBytes(getpid(), {"RssShmem"}) - sharedBefore;
    QVERIFY2(grown < (qint64(64) << 20), qPrintable(QStringLiteral("%1 MiB").arg(grown >> 20)));
}

// What a reader writes to its standard error passes through the program
// within a bound: a reader that writes without end costs the program's
// standard error 64 KiB, and its picture is read all the same.
void TestPictureReader::standardErrorIsBounded()
{
    const QTemporaryDir folder;
    const QString program = folder.filePath(QStringLiteral("floods its standard error"));
    QVERIFY(QFile::link(QStringLiteral(INKVANE_HOSTILE_PICTURE_READER), program));
    // The server's own start says nothing of its own before the flood.
    QVERIFY(PictureReader::serverProcessId(program) > 0);
    const QString captured = folder.filePath(QStringLiteral("stderr"));
    const int into = ::open(QFile::encodeName(captured).constData(), O_CREAT | O_WRONLY | O_APPEND | O_CLOEXEC, 0600);
    QVERIFY(into >= 0);
    const int own = ::dup(STDERR_FILENO);
    QVERIFY(own >= 0);
    ::dup2(into, STDERR_FILENO);
    qint64 pid = 0;
    bool read = false;
    {
        PictureReader reader(program);
        read = reader.readBounded(bytesSource("any")).outcome == BoundedPicture::Read;
        pid = reader.processId();
    }
    // Until the flood has reached the bound and its reader has ended.
    const auto written = [&captured] { return QFileInfo(captured).size(); };
    QTRY_VERIFY_WITH_TIMEOUT(written() >= PictureReaderServers::mostErrorBytes
                                 && !ReaderProcesses::children().contains(pid_t(pid)),
                             30000);
    const qint64 kept = written();
    ::dup2(own, STDERR_FILENO);
    ::close(own);
    ::close(into);
    QVERIFY(read);
    QVERIFY2(kept <= PictureReaderServers::mostErrorBytes, qPrintable(QString::number(kept)));
}

// A picture of no bytes is answered here, unreadable, in the reader's
// words: no reader is asked, none ends for it.
void TestPictureReader::emptyPictureNeedsNoReader()
{
    const QByteArray png = encoded(pattern(QSize(8, 8), QImage::Format_RGB32), "PNG");
    FreshReader fresh;
    QVERIFY(startFresh(fresh, bytesSource(png)));
    QVERIFY(!fresh.reader->read().image.isNull());
    for (int i = 0; i < 20; ++i) {
        const BoundedPicture empty = fresh.reader->readBounded(bytesSource(QByteArray()));
        QCOMPARE(int(empty.outcome), int(BoundedPicture::Unreadable));
        QCOMPARE(empty.errorString, BoundedPicture::unreadableText());
        QCOMPARE(int(fresh.reader->formatByContent(bytesSource(QByteArray())).status), int(PictureReader::Status::Done));
    }
    // A picture opened and never read is not decoded in the empty one's place.
    QCOMPARE(int(fresh.reader->open(bytesSource(png)).status), int(PictureReader::Status::Done));
    QCOMPARE(int(fresh.reader->open(bytesSource(QByteArray())).status), int(PictureReader::Status::Done));
    QVERIFY(fresh.reader->read().image.isNull());
    QCOMPARE(fresh.reader->processId(), qint64(fresh.pid));
    QVERIFY(ReaderProcesses::running().contains(fresh.pid));
    QCOMPARE(int(fresh.reader->readBounded(bytesSource(png)).outcome), int(BoundedPicture::Read));
    QCOMPARE(fresh.reader->processId(), qint64(fresh.pid));
}

// A reader that tells a picture unreadable and gives no reason: the
// picture is refused in a sound reason all the same.
void TestPictureReader::unreadableWithoutWordsIsStillSaid()
{
    const QTemporaryDir folder;
    const QString program = folder.filePath(QStringLiteral("cannot read, in no words"));
    QVERIFY(QFile::link(QStringLiteral(INKVANE_HOSTILE_PICTURE_READER), program));
    PictureReader reader(program);
    const BoundedPicture read = reader.readBounded(bytesSource("any"));
    QCOMPARE(int(read.outcome), int(BoundedPicture::Unreadable));
    QCOMPARE(read.errorString, BoundedPicture::unreadableText());
}

void TestPictureReader::threadsGetTheirOwnPictures()
{
    // Each thread its own picture, many times over: the readers of the
    // threads, and the one kept ready that they take, must never swap
    // answers.
    PictureReader::prepare();
    QList<int> shades;
    for (int shade = 0; shade < 8; ++shade)
        shades << shade * 30;
    const std::function<int(const int &)> readMany = [](const int &shade) {
        QImage image(QSize(24 + shade / 30, 16), QImage::Format_RGB32);
        image.fill(qRgb(shade, 255 - shade, shade / 2));
        const QByteArray png = encoded(image, "PNG");
        int mixedUp = 0;
        PictureReader thread;
        for (int i = 0; i < 12; ++i) {
            PictureReader own;
            PictureReader &reader = i % 2 ? thread : own;
            const BoundedPicture read = reader.readBounded(bytesSource(png));
            if (read.outcome != BoundedPicture::Read || read.image.size() != image.size()
                || read.image.pixel(3, 3) != image.pixel(3, 3))
                ++mixedUp;
        }
        return mixedUp;
    };
    QThreadPool pool;
    pool.setMaxThreadCount(shades.size());
    QList<QFuture<int>> running;
    for (const int shade : shades)
        running << QtConcurrent::run(&pool, readMany, shade);
    for (int i = 0; i < running.size(); ++i)
        QCOMPARE(running[i].result(), 0);
}

void TestPictureReader::readerHoldsNoneOfTheProgramsFiles()
{
    QTemporaryDir folder;
    // A file this program holds open without close-on-exec, as a library may.
    const QString held = folder.filePath(QStringLiteral("held.txt"));
    const int descriptor = ::open(QFile::encodeName(held).constData(), O_CREAT | O_RDWR, 0600);
    QVERIFY(descriptor >= 0);
    // A reader of its own: a link of another name takes no reader kept from before.
    const QString program = folder.filePath(QStringLiteral("FreshPictureReader"));
    QVERIFY(QFile::link(PictureReader::programPath(), program));
    PictureReader reader(program);
    QCOMPARE(int(reader.open(bytesSource(encoded(pattern(QSize(8, 8), QImage::Format_RGB32), "PNG"))).status),
             int(PictureReader::Status::Done));
    const PictureReader::Picture picture = reader.read();
    QVERIFY(!picture.image.isNull());
    // The reader's own process, not any that started meanwhile: readers kept
    // ready are replaced in the background as earlier tests used them.
    const pid_t readerPid = pid_t(reader.processId());
    QVERIFY(readerPid > 0);
    QVERIFY(ReaderProcesses::running().contains(readerPid));
    const QStringList readerHolds = descriptorsOf(readerPid);
    ::close(descriptor);
    QVERIFY2(!readerHolds.contains(held), qPrintable(readerHolds.join(QLatin1Char(' '))));
    // Another child started meanwhile gets neither the reader's socket nor
    // the picture's memory.
    QProcess other;
    other.start(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("ls -l /proc/self/fd/")});
    QVERIFY(other.waitForFinished(60000));
    const QByteArray listing = other.readAllStandardOutput();
    QVERIFY2(!listing.contains("socket:") && !listing.contains("memfd:"), listing.constData());
}

void TestPictureReader::decodingReaderIsConfined()
{
    // Set in the program: the reader is to hold none of it.
    qputenv("INKVANE_TEST_SECRET", "hunter2");
    FreshReader fresh;
    const bool started = startFresh(fresh, bytesSource(encoded(pattern(QSize(800, 600), QImage::Format_RGB32), "PNG")));
    qunsetenv("INKVANE_TEST_SECRET");
    QVERIFY(started);
    QFile status(QStringLiteral("/proc/%1/status").arg(fresh.pid));
    QVERIFY(status.open(QIODevice::ReadOnly));
    const QByteArray facts = status.readAll();
    QFile environ(QStringLiteral("/proc/%1/environ").arg(fresh.pid));
    QVERIFY(environ.open(QIODevice::ReadOnly));
    const QList<QByteArray> environment = environ.readAll().split('\0');
    // It goes on decoding, confined.
    const PictureReader::Picture picture = fresh.reader->read();
    QCOMPARE(picture.image.size(), QSize(800, 600));
    QVERIFY2(facts.contains("\nNoNewPrivs:\t1\n"), facts.constData());
    if (Platform::DecoderConfinement::filterInThisBuild())
        QVERIFY2(facts.contains("\nSeccomp:\t2\n"), facts.constData());
    QVERIFY(environment.contains("HOME=" + qgetenv("HOME")));
    for (const QByteArray &entry : environment)
        QVERIFY2(!entry.startsWith("INKVANE_TEST_SECRET="), entry.constData());
}

void TestPictureReader::svgTextIsDrawnInItsFont_data()
{
    QTest::addColumn<QString>("family");
    QTest::addColumn<bool>("inUsersFolder");
    QTest::newRow("a system font") << QStringLiteral("DejaVu Serif") << false;
    QTest::newRow("a font of the user's folder") << QStringLiteral("Inkvane Test") << true;
}

void TestPictureReader::svgTextIsDrawnInItsFont()
{
    QFETCH(QString, family);
    QFETCH(bool, inUsersFolder);
    const QString systemFont = QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf");
    QVERIFY2(QFileInfo::exists(systemFont), "scripts/install-deps.sh installs fonts-dejavu-core");
    if (inUsersFolder) {
        const QString data = qEnvironmentVariable("XDG_DATA_HOME", QDir::homePath() + QStringLiteral("/.local/share"));
        QVERIFY(QDir().mkpath(data + QStringLiteral("/fonts")));
        const QString path = data + QStringLiteral("/fonts/InkvaneTest.ttf");
        QFile font(path);
        QVERIFY(font.open(QIODevice::WriteOnly));
        const QByteArray renamed = renamedFont(systemFont, "DejaVu Serif", "Inkvane Test");
        QVERIFY(!renamed.isEmpty());
        QCOMPARE(font.write(renamed), qint64(renamed.size()));
        font.close();
        // This process draws the expected picture with it as well.
        QVERIFY(QFontDatabase::addApplicationFont(path) >= 0);
    }
    const QImage expected = QImage::fromData(svgText(family), "svg");
    QVERIFY(!expected.isNull());
    // The fixture tells the font from the one drawn in its place.
    QVERIFY(expected != QImage::fromData(svgText(QStringLiteral("No Such Family")), "svg"));
    // Started after the font was placed, as a user's reader starts after
    // the font was installed.
    FreshReader fresh;
    PictureDecoder::Header header;
    QVERIFY(startFresh(fresh, bytesSource(svgText(family)), &header));
    QCOMPARE(header.told.size, QSize(260, 64));
    const PictureReader::Picture picture = fresh.reader->read();
    QVERIFY2(!picture.image.isNull(), qPrintable(picture.errorString));
    // The reader's sandbox holds nothing of the home folder: a font
    // installed there is not seen, and another is drawn in its place.
    const bool seen = !inUsersFolder || !Platform::Bubblewrap::isUsable();
    QCOMPARE(picture.image.convertToFormat(expected.format()) == expected, seen);
}

INKVANE_TEST_MAIN(TestPictureReader)
#include "tst_picturereader.moc"
