/*
 * Builds small JPEG files in memory with chosen densities and checks which density and pixels are
 * read back from them. qtJpeg encodes a picture, jpeg overwrites its JFIF density and can insert a
 * segment made by exifSegment, and the data functions turn these into good and damaged rows.
 * density and damagedHeadersAreHarmless hand the bytes straight to jpegStoredDensity; the other
 * tests go through a temporary file and readStored.
 */
#include "common/TestMain.h"
#include "common/TestSupport.h"

#include "platform/StoredJpeg.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QTemporaryDir>

namespace {

// Writes the low 16 bits in the asked byte order: 282, or 0x011A, becomes 01 1A big-endian and 1A
// 01 little-endian.
void append16(QByteArray &d, quint32 v, bool be)
{
    if (be)
        d.append(char(v >> 8)).append(char(v));
    else
        d.append(char(v)).append(char(v >> 8));
}

void append32(QByteArray &d, quint32 v, bool be)
{
    if (be) {
        append16(d, v >> 16, true);
        append16(d, v & 0xffff, true);
    } else {
        append16(d, v & 0xffff, false);
        append16(d, v >> 16, false);
    }
}

struct ExifResolution
{
    // Both resolutions are fractions: {600, 2} stands for 300.
    quint32 x[2]; // numerator, denominator
    quint32 y[2];
    // 2 means per inch, 3 per centimetre, 1 no absolute unit.
    int unit;     // 0: no unit entry
};

// Builds a whole APP1 segment: marker, length, "Exif" with two zero bytes, then a TIFF block of
// header, one directory and the two fractions. Offsets count from the start of the TIFF block, not
// of the segment.
QByteArray exifSegment(const ExifResolution &r, bool be)
{
    QByteArray tiff = be ? QByteArray("MM") : QByteArray("II");
    append16(tiff, 42, be);
    append32(tiff, 8, be);
    const int count = r.unit ? 3 : 2;
    append16(tiff, quint32(count), be);
    // The fractions follow the 8-byte header, the entry count, 12 bytes per entry and the 4-byte
    // offset of a next directory. Three entries give 8 + 2 + 36 + 4 = 50 for x and 58 for y; two
    // give 38 and 46.
    const quint32 values = 8 + 2 + quint32(count) * 12 + 4;
    for (int i = 0; i < 2; ++i) {
        append16(tiff, quint32(282 + i), be);
        append16(tiff, 5, be);
        append32(tiff, 1, be);
        append32(tiff, values + quint32(i) * 8, be);
    }
    if (r.unit) {
        append16(tiff, 296, be);
        append16(tiff, 3, be);
        append32(tiff, 1, be);
        // A 16-bit value sits at the start of its 4-byte field: unit 3 is 00 03 00 00 big-endian
        // and 03 00 00 00 little-endian.
        append32(tiff, be ? quint32(r.unit) << 16 : quint32(r.unit), be);
    }
    append32(tiff, 0, be);
    append32(tiff, r.x[0], be);
    append32(tiff, r.x[1], be);
    append32(tiff, r.y[0], be);
    append32(tiff, r.y[1], be);
    QByteArray segment("\xff\xe1", 2);
    // JPEG lengths are big-endian whatever the TIFF order, and count their own two bytes but not
    // the marker: 2 + 6 + 66 = 74 with a unit entry.
    append16(segment, quint32(2 + 6 + tiff.size()), true);
    return segment.append("Exif\0\0", 6).append(tiff);
}

QByteArray qtJpeg(int dotsPerMetre)
{
    QImage image(6, 4, QImage::Format_RGB32);
    image.fill(qRgb(40, 90, 200));
    image.setDotsPerMeterX(dotsPerMetre);
    image.setDotsPerMeterY(dotsPerMetre);
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, "jpeg").write(image);
    return data;
}

// Qt's JPEG with its JFIF units and densities replaced, and an optional
// EXIF segment after the JFIF header.
QByteArray jpeg(int jfifUnits, int jfifX, int jfifY, const QByteArray &exif = QByteArray())
{
    QByteArray data = qtJpeg(2835);
    // These fixed positions hold only while the JFIF header is the first segment Qt writes.
    data[13] = char(jfifUnits);
    data[14] = char(jfifX >> 8);
    data[15] = char(jfifX);
    data[16] = char(jfifY >> 8);
    data[17] = char(jfifY);
    // The length field starts at byte 4 and counts itself, so with a length of 16 the header ends
    // at 20, where the next segment may begin.
    const int app0End = 4 + (uchar(data[4]) << 8 | uchar(data[5]));
    data.insert(app0End, exif);
    return data;
}

// A JPEG file decoded as the picture reader decodes it for Photo Studio
// (its own JPEG reader, orientation not applied), in its stored form.
Platform::StoredJpeg readStored(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Platform::StoredJpeg();
    const QByteArray data = file.readAll();
    QImageReader reader(file.fileName(), "jpeg");
    reader.setAutoTransform(false);
    // The density is taken from the raw bytes, the pixels from the decoder; a failed decode passes
    // a null picture on.
    return Platform::storedJpegOf(reader.read(), data);
}

} // namespace

class StoredJpegTest : public QObject
{
    Q_OBJECT

private slots:
    void density_data();
    void density();
    void damagedHeadersAreHarmless_data();
    void damagedHeadersAreHarmless();
    void readsStoredPixels();
    void unreadableFiles();
};

void StoredJpegTest::density_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<bool>("found");
    QTest::addColumn<double>("dpiX");
    QTest::addColumn<double>("dpiY");

    const QByteArray exifInches = exifSegment({{300, 1}, {600, 2}, 2}, false);
    QTest::newRow("JFIF per inch") << jpeg(1, 72, 96) << true << 72.0 << 96.0;
    QTest::newRow("JFIF per centimetre") << jpeg(2, 118, 118) << true << 118 * 2.54 << 118 * 2.54;
    QTest::newRow("JFIF wins over EXIF") << jpeg(1, 72, 72, exifInches) << true << 72.0 << 72.0;
    QTest::newRow("aspect only, EXIF inches") << jpeg(0, 1, 1, exifInches) << true << 300.0 << 300.0;
    QTest::newRow("EXIF big-endian, no unit entry")
        << jpeg(0, 1, 1, exifSegment({{254, 1}, {127, 1}, 0}, true)) << true << 254.0 << 127.0;
    QTest::newRow("EXIF centimetres")
        << jpeg(0, 1, 1, exifSegment({{118, 1}, {59, 1}, 3}, true)) << true << 118 * 2.54 << 59 * 2.54;
    QTest::newRow("EXIF without absolute unit") << jpeg(0, 1, 1, exifSegment({{300, 1}, {300, 1}, 1}, false))
                                                << false << 0.0 << 0.0;
    QTest::newRow("nothing stored") << jpeg(0, 1, 1) << false << 0.0 << 0.0;
    // A unit with zero densities still counts as stored, unlike a header without a unit.
    QTest::newRow("JFIF zero density") << jpeg(1, 0, 0) << true << 0.0 << 0.0;
}

void StoredJpegTest::density()
{
    QFETCH(QByteArray, data);
    QFETCH(bool, found);
    QFETCH(double, dpiX);
    QFETCH(double, dpiY);
    // Rows that find nothing expect 0.0, so no half-read value may come back in x or y.
    double x = 0.0;
    double y = 0.0;
    QCOMPARE(Platform::jpegStoredDensity(data, x, y), found);
    QCOMPARE(x, dpiX);
    QCOMPARE(y, dpiY);
}

void StoredJpegTest::damagedHeadersAreHarmless_data()
{
    QTest::addColumn<QByteArray>("data");
    const QByteArray exif = exifSegment({{300, 1}, {300, 1}, 2}, false);
    QByteArray farDirectory = exif;
    // Marker, length and "Exif" take 10 bytes and the TIFF mark and 42 four more, so this is the
    // low byte of the little-endian directory offset: 8 becomes 127, past the 66-byte TIFF block.
    farDirectory[4 + 6 + 4] = char(0x7f); // directory offset far outside the segment
    QByteArray zeroDenominator = exifSegment({{300, 0}, {300, 0}, 2}, false);
    QByteArray overlong = jpeg(0, 1, 1, exif);
    // The high byte of the length at 22: 74 becomes 0x7F4A, or 32586.
    overlong[4 + 16 + 2] = char(0x7f); // EXIF segment length beyond the file

    QTest::newRow("empty") << QByteArray();
    QTest::newRow("no JPEG") << QByteArray("GIF89a....");
    QTest::newRow("cut in the JFIF header") << jpeg(1, 72, 72).left(12);
    QTest::newRow("EXIF directory outside") << jpeg(0, 1, 1, farDirectory);
    QTest::newRow("EXIF zero denominator") << jpeg(0, 1, 1, zeroDenominator);
    QTest::newRow("segment longer than the file") << overlong;
    // The 20 bytes kept of the segment reach through the TIFF header and the entry count, but hold
    // no entry.
    QTest::newRow("EXIF cut short") << jpeg(0, 1, 1, exif).left(4 + 16 + 20);
}

void StoredJpegTest::damagedHeadersAreHarmless()
{
    QFETCH(QByteArray, data);
    double x = 0.0;
    double y = 0.0;
    QVERIFY(!Platform::jpegStoredDensity(data, x, y));
    QCOMPARE(x, 0.0);
    QCOMPARE(y, 0.0);
}

void StoredJpegTest::readsStoredPixels()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("x.jpg"));
    QVERIFY(TestSupport::writeFile(path, jpeg(2, 100, 50)));
    const Platform::StoredJpeg stored = readStored(path);
    QCOMPARE(stored.pixels.format(), QImage::Format_RGB32);
    QCOMPARE(stored.pixels.size(), QSize(6, 4));
    QCOMPARE(stored.dpiX, 254.0);
    QCOMPARE(stored.dpiY, 127.0);
    // The decoder's reading of the density is not passed on.
    QCOMPARE(stored.pixels.dotsPerMeterX(), QImage(1, 1, QImage::Format_RGB32).dotsPerMeterX());
    QCOMPARE(qAlpha(stored.pixels.pixel(2, 2)), 255);
    // JPEG is lossy, so the blue of 200 only has to come back nearly the same.
    QVERIFY(qAbs(qBlue(stored.pixels.pixel(2, 2)) - 200) < 8);

    // Grey JPEGs come out as RGB32 too.
    QImage grey(5, 5, QImage::Format_Grayscale8);
    grey.fill(128);
    QVERIFY(grey.save(path, "JPEG"));
    QCOMPARE(readStored(path).pixels.format(), QImage::Format_RGB32);
}

void StoredJpegTest::unreadableFiles()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(readStored(dir.filePath(QStringLiteral("missing.jpg"))).pixels.isNull());
    const QString path = dir.filePath(QStringLiteral("cut.jpg"));
    // 30 bytes keep the JFIF header with its density but no picture data, and the pixels must then
    // be null.
    QVERIFY(TestSupport::writeFile(path, jpeg(1, 72, 72).left(30)));
    QVERIFY(readStored(path).pixels.isNull());
}

INKVANE_TEST_MAIN(StoredJpegTest)
#include "tst_storedjpeg.moc"
