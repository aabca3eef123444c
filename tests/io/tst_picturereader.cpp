#include "common/ChildPeak.h"
#include "common/DamagedPictures.h"
#include "common/PictureBlowUps.h"
#include "common/PictureContainers.h"
#include "common/TestMain.h"

#include "io/PictureReader.h"
#include "io/PictureReaderProtocol.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QTemporaryDir>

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
    void filesAreReadByName();
    void previewsDecodeAtTheirSize();
    void missingReaderIsNamed();
    void answersOfAReaderGoneWrongAreRefused_data();
    void answersOfAReaderGoneWrongAreRefused();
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

INKVANE_TEST_MAIN(TestPictureReader)
#include "tst_picturereader.moc"
