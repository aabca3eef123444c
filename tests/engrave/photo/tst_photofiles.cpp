/*
 * Checks how PhotoEngine moves pictures in and out of files: loading, saving, patching the
 * resolution of a TIFF, the export form and resampling. Many inputs are put together byte by byte,
 * to get a chosen orientation, density, picture size or defect. Saved TIFFs are also read back
 * through the small byte readers here, because the exact fraction of a resolution matters and
 * QImage gives only whole dots per metre. The tests share one temporary folder and keep apart by
 * their file names. A failed load or save is judged by its result and its error text, and some
 * saves also by what is left on disk.
 */
#include "common/PictureContainers.h"
#include "common/TestMain.h"
#include "common/TestSupport.h"
#include "io/DocumentFileSupport.h"

#include "engrave/photo/PhotoEngine.h"
#include "engrave/photo/PhotoProcessResult.h"
#include "engrave/photo/PhotoProfile.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QTemporaryDir>
#include <QTransform>

#include <csignal>
#include <sys/resource.h>

namespace {

// The offset is not checked, so the caller must keep both bytes inside the data. Going through
// uchar matters: a plain char of 0x80 or more could be negative and would spoil the upper bits.
quint32 read16(const QByteArray &d, qint64 at, bool be)
{
    const uchar *p = reinterpret_cast<const uchar *>(d.constData()) + at;
    return be ? quint32(p[0]) << 8 | p[1] : quint32(p[1]) << 8 | p[0];
}

// Joins two 16-bit halves. The byte order decides both the order inside a half and which half
// comes first: the bytes 08 00 00 00 read as 8 in little-endian order.
quint32 read32(const QByteArray &d, qint64 at, bool be)
{
    return be ? read16(d, at, true) << 16 | read16(d, at + 2, true) : read16(d, at + 2, false) << 16 | read16(d, at, false);
}

// Only the low 16 bits are written, since each cast to char keeps eight bits.
void append16(QByteArray &d, quint32 v, bool be)
{
    if (be)
        d.append(char(v >> 8)).append(char(v));
    else
        d.append(char(v)).append(char(v >> 8));
}

// The halves go out in the order read32 takes them in, so a value written with one flag reads back
// with the same flag.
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

// The numerator and denominator of a RATIONAL entry of a TIFF's first
// directory; (0, 0) when the entry is missing.
QPair<quint32, quint32> tiffRational(const QByteArray &tiff, int tag)
{
    // Anything that does not start with MM is read as little-endian, so the data has to be a TIFF
    // already. The directory's offset is at byte 4, after the byte order and the number 42.
    const bool be = tiff.startsWith("MM");
    const quint32 directory = read32(tiff, 4, be);
    const quint32 count = read16(tiff, directory, be);
    for (quint32 i = 0; i < count; ++i) {
        // The directory starts with a two-byte count, followed by entries of 12 bytes: tag, type,
        // count and value. Type 5 is RATIONAL, whose eight bytes do not fit the four-byte value
        // field, so that field holds an offset to them.
        const qint64 entry = directory + 2 + qint64(i) * 12;
        if (int(read16(tiff, entry, be)) == tag && read16(tiff, entry + 2, be) == 5) {
            const quint32 offset = read32(tiff, entry + 8, be);
            return {read32(tiff, offset, be), read32(tiff, offset + 4, be)};
        }
    }
    return {0, 0};
}

// A TIFF of nothing but a directory with the given RATIONAL entries.
QByteArray handBuiltTiff(bool be, const QList<int> &rationalTags)
{
    QByteArray d = be ? QByteArray("MM") : QByteArray("II");
    append16(d, 42, be);
    append32(d, 8, be);
    const int count = rationalTags.size() + 1;
    append16(d, quint32(count), be);
    // The values start after the header, the count, the entries and the link to the next
    // directory. With two tags that is 8 + 2 + 36 + 4 = 50, so the fractions lie at 50 and 58 and
    // the data is 66 bytes long.
    const quint32 values = 8 + 2 + quint32(count) * 12 + 4;
    append16(d, 256, be); // ImageWidth, SHORT, 1
    append16(d, 3, be);
    append32(d, 1, be);
    // A SHORT sits at the start of its four-byte field. In big-endian order it therefore has to be
    // moved to the upper half, giving 00 10 00 00, while little-endian order gives 10 00 00 00
    // without a shift.
    append32(d, be ? 16u << 16 : 16u, be);
    for (int i = 0; i < rationalTags.size(); ++i) {
        append16(d, quint32(rationalTags.at(i)), be);
        append16(d, 5, be);
        append32(d, 1, be);
        append32(d, values + quint32(i) * 8, be);
    }
    // A zero link says that no further directory follows. It has to be written, because the
    // offsets above count its four bytes.
    append32(d, 0, be);
    for (int i = 0; i < rationalTags.size(); ++i) {
        // Each resolution starts as 300/1, so a patched value of 299872/1000 cannot be mistaken
        // for the one put in here.
        append32(d, 300, be);
        append32(d, 1, be);
    }
    return d;
}

// JPEG is lossy even at this quality, so tests on these bytes compare colours by limits and not
// exactly.
QByteArray jpegBytes(const QImage &image)
{
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(95);
    writer.write(image);
    return data;
}

// An APP1 segment holding an EXIF directory with one orientation entry,
// inserted right after the JFIF header.
QByteArray withOrientation(const QByteArray &jpeg, int orientation)
{
    // The orientation directory is a tiny big-endian TIFF of 26 bytes: 8 of header, 2 of count, 12
    // for the entry and 4 for the link. Tag 0x0112 is a SHORT, so its value goes in the upper half
    // of the field.
    QByteArray tiff("MM");
    append16(tiff, 42, true);
    append32(tiff, 8, true);
    append16(tiff, 1, true);
    append16(tiff, 0x0112, true);
    append16(tiff, 3, true);
    append32(tiff, 1, true);
    append32(tiff, quint32(orientation) << 16, true);
    append32(tiff, 0, true);
    QByteArray segment("\xff\xe1", 2);
    // A segment's length counts its own two bytes but not the marker: 2 + 6 + 26 = 34. The
    // explicit sizes here and below are needed because the name ends in two zero bytes.
    append16(segment, quint32(2 + 6 + tiff.size()), true);
    segment.append("Exif\0\0", 6).append(tiff);
    // The JPEG must begin with its JFIF segment. Its length is at byte 4 and counts from there, so
    // the usual length of 16 puts the new segment at byte 20.
    const int app0Length = int(read16(jpeg, 4, true));
    QByteArray out = jpeg;
    out.insert(4 + app0Length, segment);
    return out;
}

// Left half red, right half blue.
QImage twoColours(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, x < width / 2 ? qRgb(255, 0, 0) : qRgb(0, 0, 255));
    return image;
}

// Both rows get the same bits. A set bit is white and the highest bit is the leftmost pixel, so
// 0x0f is four black pixels followed by four white ones. The bits must fit into one scan line,
// which is at least four bytes long here.
QImage monoPicture(int width, const QByteArray &rowBits)
{
    QImage image(width, 2, QImage::Format_Mono);
    image.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    for (int y = 0; y < 2; ++y)
        memcpy(image.scanLine(y), rowBits.constData(), size_t(rowBits.size()));
    return image;
}

// A real grey JPEG of 8 x 8 pixels whose frame header tells another size.
QByteArray greyJpegTelling(quint16 width, quint16 height)
{
    QImage grey(8, 8, QImage::Format_Grayscale8);
    grey.fill(128);
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    if (!grey.save(&buffer, "jpg"))
        return QByteArray();
    // After the marker come two bytes of length and one of precision, so the height is at offset 5
    // and the width at offset 7, both big-endian. The compressed data still belongs to 8 x 8
    // pixels, so only a reader that trusts the header sees the large size.
    const int frame = jpeg.indexOf("\xff\xc0");
    if (frame < 0)
        return QByteArray();
    jpeg[frame + 5] = char(height >> 8);
    jpeg[frame + 6] = char(height & 0xff);
    jpeg[frame + 7] = char(width >> 8);
    jpeg[frame + 8] = char(width & 0xff);
    return jpeg;
}

} // namespace

// The rows of a data-driven test write to the same folder, so a file name that is used again by a
// later row is overwritten and not added.
class PhotoFilesTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void jpegAsStored();
    void jpegWithoutDensityKeepsDefault_data();
    void jpegWithoutDensityKeepsDefault();
    void otherFormatsThroughQt();
    void missingFile();
    void oversizedPictureIsNotDecoded_data();
    void oversizedPictureIsNotDecoded();
    void refusedSuffixWritesNothing_data();
    void refusedSuffixWritesNothing();
    void upperCaseTifIsTiff();
    void fractionalTiffResolution();
    void oneAxisIsNotPatched();
    void directFormatsKeepDensity_data();
    void directFormatsKeepDensity();
    void patchBothByteOrders_data();
    void patchBothByteOrders();
    void patchRefusesOtherData_data();
    void patchRefusesOtherData();
    void failedWriteKeepsOldFile();
    void shortWriteKeepsOldFile_data();
    void shortWriteKeepsOldFile();
    void exportForm();
    void exportShiftsMirroredOneBit();
    void resampleQuarterTurn();
    void resampleIdentityReturnsSource();
    void resampleMirror();
    void resampleFreeMapping();

private:
    QTemporaryDir m_dir;
};

void PhotoFilesTest::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // TIFF support in Qt comes as a plugin. Asking for it here makes a missing plugin fail at
    // once, before the TIFF tests fail for less obvious reasons.
    QVERIFY(QImageWriter::supportedImageFormats().contains("tiff"));
}

void PhotoFilesTest::jpegAsStored()
{
    QImage photo = twoColours(8, 4);
    // 72 dpi are 2834.6 dots per metre. Rounding gives 2835 and cutting off gives 2834, so this
    // density tells the two apart.
    photo.setDotsPerMeterX(2835); // 72 dpi
    photo.setDotsPerMeterY(2835);
    const QString path = m_dir.filePath(QStringLiteral("turned.jpg"));
    QVERIFY(TestSupport::writeFile(path, withOrientation(jpegBytes(photo), 6)));

    // Qt's own reader turns it and truncates the density.
    QImageReader qt(path);
    qt.setAutoTransform(true);
    const QImage turned = qt.read();
    QCOMPARE(turned.size(), QSize(4, 8));
    QCOMPARE(turned.dotsPerMeterX(), 2834);

    QString error;
    // The engine must leave the orientation tag alone: the size stays 8 x 4 and red stays on the
    // left, where Qt's reader with automatic turning gives 4 x 8.
    const QImage loaded = PhotoEngine::loadImage(path, error);
    QCOMPARE(loaded.format(), QImage::Format_RGB32);
    QCOMPARE(loaded.size(), QSize(8, 4));
    QCOMPARE(loaded.dotsPerMeterX(), 2835);
    QCOMPARE(loaded.dotsPerMeterY(), 2835);
    // Columns 1 and 6 keep clear of the colour change at column 4, where JPEG blurs most, and the
    // limits leave room for its losses.
    QVERIFY(qRed(loaded.pixel(1, 1)) > 200 && qBlue(loaded.pixel(1, 1)) < 60);
    QVERIFY(qBlue(loaded.pixel(6, 1)) > 200 && qRed(loaded.pixel(6, 1)) < 60);
    QVERIFY(error.isEmpty());
}

void PhotoFilesTest::jpegWithoutDensityKeepsDefault_data()
{
    QTest::addColumn<int>("units");
    QTest::addColumn<int>("density");
    // Unit 0 gives only the shape of a pixel, and unit 1 means dots per inch. The last row goes
    // just one past the highest density that its name allows.
    QTest::newRow("aspect ratio only") << 0 << 1;
    QTest::newRow("zero density") << 1 << 0;
    QTest::newRow("beyond 9600 dpi") << 1 << 9601;
}

void PhotoFilesTest::jpegWithoutDensityKeepsDefault()
{
    QFETCH(int, units);
    QFETCH(int, density);
    QByteArray jpeg = jpegBytes(twoColours(8, 4));
    // The fixed offsets below hold only if the data starts with a JFIF segment, so that is checked
    // first. The unit is at byte 13 and the two densities are at 14 and 16, high byte first: 9601
    // is written as 0x25 0x81.
    QVERIFY(jpeg.mid(6, 5) == QByteArray("JFIF\0", 5));
    jpeg[13] = char(units);
    for (int at : {14, 16}) {
        jpeg[at] = char(density >> 8);
        jpeg[at + 1] = char(density);
    }
    const QString path = m_dir.filePath(QStringLiteral("plain.jpeg"));
    QVERIFY(TestSupport::writeFile(path, jpeg));
    QString error;
    const QImage loaded = PhotoEngine::loadImage(path, error);
    QCOMPARE(loaded.size(), QSize(8, 4));
    // The default density belongs to Qt, so it is taken from a new picture instead of being
    // written down as a number.
    const QImage fresh(1, 1, QImage::Format_RGB32);
    QCOMPARE(loaded.dotsPerMeterX(), fresh.dotsPerMeterX());
    QCOMPARE(loaded.dotsPerMeterY(), fresh.dotsPerMeterY());
}

void PhotoFilesTest::otherFormatsThroughQt()
{
    QImage grey(256, 256, QImage::Format_Grayscale8);
    grey.fill(77);
    const QString path = m_dir.filePath(QStringLiteral("grey.png"));
    QVERIFY(grey.save(path));
    QString error;
    const QImage loaded = PhotoEngine::loadImage(path, error);
    QCOMPARE(loaded.format(), QImage::Format_Grayscale8); // as Qt reads it, not converted
    QCOMPARE(loaded.pixelColor(3, 3), QColor(77, 77, 77));

    // A JPEG's name on data that is no JPEG still gets Qt's attempt.
    const QString disguised = m_dir.filePath(QStringLiteral("really-png.jpg"));
    QVERIFY(QFile::copy(path, disguised));
    // The suffix alone must not decide: the data is a PNG, so a reader that accepts only JPEG
    // would fail here and Qt's own detection has to take over.
    QCOMPARE(PhotoEngine::loadImage(disguised, error).size(), QSize(256, 256));

    // Other formats are turned as their orientation says.
    const QString turned = m_dir.filePath(QStringLiteral("turned.tif"));
    QImageWriter writer(turned);
    QVERIFY(writer.supportsOption(QImageIOHandler::ImageTransformation));
    // The writer stores the turn as a TIFF orientation and leaves the pixels at 8 x 4. Reading it
    // as 4 x 8 shows that the tag was applied, unlike for a JPEG.
    writer.setTransformation(QImageIOHandler::TransformationRotate90);
    QVERIFY2(writer.write(twoColours(8, 4)), qPrintable(writer.errorString()));
    QCOMPARE(PhotoEngine::loadImage(turned, error).size(), QSize(4, 8));
}

void PhotoFilesTest::missingFile()
{
    const QString path = m_dir.filePath(QStringLiteral("nothing.jpg"));
    QImageReader reader(path);
    // The read has to happen before errorString() is asked for, because the failed attempt is what
    // sets the message the engine's error is compared with.
    QVERIFY(reader.read().isNull());
    QString error;
    QVERIFY(PhotoEngine::loadImage(path, error).isNull());
    QCOMPARE(error, reader.errorString());
    QVERIFY(!error.isEmpty());

    const QString broken = m_dir.filePath(QStringLiteral("broken.jpg"));
    // A JPEG that ends inside its first segment: start of image, then the
    // JFIF header's marker, length, name and version, and nothing more.
    static const char truncated[] = {'\xff', '\xd8', '\xff', '\xe0', '\x00', '\x10',
                                     'J', 'F', 'I', 'F', '\x00', '\x01'};
    QVERIFY(TestSupport::writeFile(broken, QByteArray(truncated, int(sizeof truncated))));
    // Without this the message of the first failure would still be there and would satisfy the
    // check below.
    error.clear();
    QVERIFY(PhotoEngine::loadImage(broken, error).isNull());
    QVERIFY(!error.isEmpty());
}

void PhotoFilesTest::oversizedPictureIsNotDecoded_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("error");
    // 20000 x 20000 are 400 million pixels, or 1.6 GB at four bytes each, while the compressed
    // data of a single colour stays small.
    const QByteArray colour = uniformPng(20000, 20000, 2, 8);
    QTest::newRow("PNG") << QStringLiteral("texture.png") << colour
                         << QStringLiteral("texture.png holds a picture too large to open (20000 \u00d7 20000 pixels).");
    QTest::newRow("ICO whose directory says 16 x 16")
        << QStringLiteral("texture.ico") << PictureContainers::icoOf(colour)
        << QStringLiteral("texture.ico holds a picture too large to open (20000 \u00d7 20000 pixels).");
    // This road makes a grey JPEG RGB32: 1.6 GB from a picture of 400 MB.
    QTest::newRow("grey JPEG told 20000 x 20000")
        << QStringLiteral("texture.jpg") << greyJpegTelling(20000, 20000)
        << QStringLiteral("texture.jpg holds a picture too large to open (20000 \u00d7 20000 pixels).");
    // Here the refusal has another reason: the size is not known before reading, so the message
    // gives no numbers and suggests another format.
    QTest::newRow("MNG") << QStringLiteral("texture.mng") << PictureContainers::mngOf(colour)
                         << QStringLiteral("texture.mng holds a picture whose size cannot be told before it is read, "
                                           "so it was not opened. Save the picture as PNG or JPEG first.");
}

// A material texture or noise bitmap of a few kilobytes that would decode to
// gigabytes is refused before it is decoded, as a document's pictures are.
void PhotoFilesTest::oversizedPictureIsNotDecoded()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, error);
    const QString path = m_dir.filePath(name);
    QVERIFY(TestSupport::writeFile(path, bytes));
    QString said;
    QVERIFY(PhotoEngine::loadImage(path, said).isNull());
    // The whole message is compared, so the file's name without its folder and the size in pixels
    // are part of what is checked.
    QCOMPARE(said, error);
}

void PhotoFilesTest::refusedSuffixWritesNothing_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("jpg") << QStringLiteral("photo.jpg");
    QTest::newRow("no suffix") << QStringLiteral("photo");
    // The capital letters show that an unknown suffix is refused in either case, with the same
    // message as a missing one.
    QTest::newRow("gif") << QStringLiteral("photo.GIF");
}

void PhotoFilesTest::refusedSuffixWritesNothing()
{
    QFETCH(QString, name);
    const QString path = m_dir.filePath(name);
    QString error;
    QVERIFY(!PhotoEngine::saveImage(twoColours(4, 4), path, error));
    QCOMPARE(error, QStringLiteral("Use a .bmp, .png, .tif, or .tiff filename."));
    // The refusal must come before the file is opened for writing, or an empty file would be left
    // behind.
    QVERIFY(!QFile::exists(path));
}

void PhotoFilesTest::upperCaseTifIsTiff()
{
    const QString path = m_dir.filePath(QStringLiteral("PHOTO.TIF"));
    QString error;
    QVERIFY2(PhotoEngine::saveImage(twoColours(4, 4), path, error), qPrintable(error));
    QImageReader reader(path);
    // The reader looks at the bytes and ignores the suffix, so the check is on what was really
    // written and not on the name.
    reader.setDecideFormatFromContent(true);
    QCOMPARE(reader.format(), QByteArray("tiff"));
    QCOMPARE(reader.read().pixel(0, 0), qRgb(255, 0, 0));
}

void PhotoFilesTest::fractionalTiffResolution()
{
    const PhotoProfile profile;
    // The picture goes the way of a real export: processed with a default profile, put into export
    // form, then saved. The switch for the export is set on a second profile, so the processing
    // does not see it.
    QImage output = PhotoEngine::processImage(twoColours(40, 30), profile).output;
    PhotoProfile exporting;
    exporting.photoGravExport = true;
    output = PhotoEngine::exportImage(output, exporting);
    QCOMPARE(output.dotsPerMeterX(), 11806);

    const QString path = m_dir.filePath(QStringLiteral("prepared.tiff"));
    QString error;
    QVERIFY2(PhotoEngine::saveImage(output, path, error), qPrintable(error));
    const QByteArray saved = TestSupport::readFile(path);
    // 299872/1000 is 299.872 dpi, which is 11806 dots per metre after rounding. Tags 282 and 283
    // are the horizontal and vertical resolution, and both must hold this exact fraction, not
    // merely a value close to it.
    QCOMPARE(tiffRational(saved, 282), qMakePair(299872u, 1000u));
    QCOMPARE(tiffRational(saved, 283), qMakePair(299872u, 1000u));
    // Still a picture Qt reads, pixel for pixel.
    QCOMPARE(QImage(path).convertToFormat(QImage::Format_Mono).size(), output.size());
}

void PhotoFilesTest::oneAxisIsNotPatched()
{
    QImage image = twoColours(4, 4);
    // The patch writes the same fraction to both axes, so it may run only when both densities are
    // 11806. Here the vertical one is 11811, and patching would change it.
    image.setDotsPerMeterX(11806);
    image.setDotsPerMeterY(11811);
    const QString path = m_dir.filePath(QStringLiteral("one-axis.tif"));
    QString error;
    QVERIFY2(PhotoEngine::saveImage(image, path, error), qPrintable(error));
    const QByteArray saved = TestSupport::readFile(path);
    QVERIFY(tiffRational(saved, 282).first != 299872u);
    QVERIFY(tiffRational(saved, 283).first != 299872u);
    // A missing entry reads as (0, 0) and would pass the two checks above. A denominator other
    // than zero shows that the entry was found.
    QVERIFY(tiffRational(saved, 282).second != 0u);
}

void PhotoFilesTest::directFormatsKeepDensity_data()
{
    QTest::addColumn<QString>("name");
    // Both formats store whole dots per metre, so 11806 comes back unchanged and needs no patch of
    // the kind TIFF gets.
    QTest::newRow("png") << QStringLiteral("prepared.png");
    QTest::newRow("bmp") << QStringLiteral("prepared.BMP");
}

void PhotoFilesTest::directFormatsKeepDensity()
{
    QFETCH(QString, name);
    QImage image = twoColours(6, 3);
    image.setDotsPerMeterX(11806);
    image.setDotsPerMeterY(11806);
    const QString path = m_dir.filePath(name);
    QString error;
    QVERIFY2(PhotoEngine::saveImage(image, path, error), qPrintable(error));
    const QImage back(path);
    QCOMPARE(back.dotsPerMeterX(), 11806);
    QCOMPARE(back.dotsPerMeterY(), 11806);
    QCOMPARE(back.pixel(5, 2), qRgb(0, 0, 255));
}

void PhotoFilesTest::patchBothByteOrders_data()
{
    QTest::addColumn<bool>("bigEndian");
    QTest::newRow("II") << false;
    QTest::newRow("MM") << true;
}

void PhotoFilesTest::patchBothByteOrders()
{
    QFETCH(bool, bigEndian);
    QByteArray tiff = handBuiltTiff(bigEndian, {282, 283});
    // The patch works on the byte array itself. It has to write the new fraction in the byte order
    // of the data, and tiffRational reads it back in that same order.
    QVERIFY(PhotoEngine::patchTiffResolution(tiff));
    QCOMPARE(tiffRational(tiff, 282), qMakePair(299872u, 1000u));
    QCOMPARE(tiffRational(tiff, 283), qMakePair(299872u, 1000u));
    // Only the eight bytes of each fraction may change. Added or lost bytes would make the offsets
    // in the directory wrong.
    QCOMPARE(tiff.size(), handBuiltTiff(bigEndian, {282, 283}).size());
}

void PhotoFilesTest::patchRefusesOtherData_data()
{
    QTest::addColumn<QByteArray>("data");
    // The damaged cases each change one thing in a TIFF that can be patched, so a refusal can only
    // come from that change. Byte 2 is the low byte of 42, and byte 4 is the low byte of the
    // directory's offset: 0xf0 points to 240 in data of 66 bytes.
    const QByteArray good = handBuiltTiff(false, {282, 283});
    QByteArray wrongMagic = good;
    wrongMagic[2] = 43;
    QByteArray farDirectory = good;
    farDirectory[4] = char(0xf0);
    QByteArray truncated = good.left(good.size() - 4); // the last value lies beyond the data

    QTest::newRow("short") << QByteArray("II*\0", 4);
    QTest::newRow("no byte order") << QByteArray("XX*\0\x08\0\0\0\0\0", 10);
    QTest::newRow("not 42") << wrongMagic;
    QTest::newRow("directory outside") << farDirectory;
    // One resolution without the other is refused as a whole, so the two axes cannot end up with
    // different values.
    QTest::newRow("one resolution entry") << handBuiltTiff(true, {282});
    QTest::newRow("value outside the data") << truncated;
}

void PhotoFilesTest::patchRefusesOtherData()
{
    QFETCH(QByteArray, data);
    QVERIFY(!PhotoEngine::patchTiffResolution(data));
}

void PhotoFilesTest::failedWriteKeepsOldFile()
{
    const QString path = m_dir.filePath(QStringLiteral("keep.png"));
    QVERIFY(TestSupport::writeFile(path, "old"));
    QString error;
    QVERIFY(!PhotoEngine::saveImage(QImage(), path, error)); // the writer refuses an empty picture
    QVERIFY(!error.isEmpty());
    // The old content must survive a refused save, so the target may not be cut to nothing before
    // the new picture has been written in full.
    QCOMPARE(TestSupport::readFile(path), QByteArray("old"));

    error.clear();
    // The folder does not exist and is not created, so this save fails on the file and not on the
    // picture.
    QVERIFY(!PhotoEngine::saveImage(twoColours(4, 4), m_dir.filePath(QStringLiteral("no/such/folder.png")), error));
    QVERIFY(!error.isEmpty());
}

void PhotoFilesTest::shortWriteKeepsOldFile_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("BMP") << QStringLiteral("limited.bmp");
    // Qt's TIFF writer reports success over a short write of its own.
    QTest::newRow("TIFF") << QStringLiteral("limited.tif");
}

void PhotoFilesTest::shortWriteKeepsOldFile()
{
    QFETCH(QString, name);
    // A file-size limit makes the disk take only part of the picture.
    const QString path = m_dir.filePath(name);
    QVERIFY(TestSupport::writeFile(path, "old"));
    // Writing past the size limit raises this signal, which ends the process by default. Ignored,
    // it lets the write fail with an error instead, and that error is what the test needs.
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved;
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit limited = saved;
    // Only the soft limit is lowered, because a lowered hard limit could not be raised again
    // without privileges. The BMP needs about 120000 bytes, so 4096 cuts it off early.
    limited.rlim_cur = 4096;
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &limited), 0);
    QString error;
    const bool ok = PhotoEngine::saveImage(twoColours(200, 200), path, error);
    // The limit holds for the whole process, so it is lifted before any check: a failing QVERIFY
    // returns at once and would leave it in force for the tests that follow.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    QVERIFY(!ok);
    QVERIFY(!error.isEmpty());
    QCOMPARE(TestSupport::readFile(path), QByteArray("old"));
}

void PhotoFilesTest::exportForm()
{
    QImage grey(10, 4, QImage::Format_Grayscale8);
    grey.fill(9);
    PhotoProfile p;
    // Off: the very picture.
    QCOMPARE(PhotoEngine::exportImage(grey, p).constBits(), grey.constBits());
    p.photoGravExport = true;
    QVERIFY(PhotoEngine::exportImage(QImage(), p).isNull());

    QImage exported = PhotoEngine::exportImage(grey, p);
    QCOMPARE(exported.dotsPerMeterX(), 11806);
    QCOMPARE(exported.dotsPerMeterY(), 11806);
    // The last pixel of the last row is still there, so a grey picture gets the new density but
    // its pixels are not moved.
    QCOMPARE(exported.constScanLine(3)[9], uchar(9));

    // At 600 dpi the fixed density does not apply, and the picture keeps the 1234 it came with.
    p.dpi = 600;
    grey.setDotsPerMeterX(1234);
    exported = PhotoEngine::exportImage(grey, p);
    QCOMPARE(exported.dotsPerMeterX(), 1234);
}

void PhotoFilesTest::exportShiftsMirroredOneBit()
{
    PhotoProfile p;
    p.photoGravExport = true;
    p.mirrorHorizontal = true;

    // 16 wide: one byte to the left, the vacated byte unburnt (white).
    const QImage sixteen = monoPicture(16, QByteArray("\x0f\x33", 2));
    // Each row goes from 0f 33 to 33 ff: the first eight pixels drop out on the left and eight
    // white ones come in on the right.
    QImage exported = PhotoEngine::exportImage(sixteen, p);
    for (int y = 0; y < 2; ++y) {
        QCOMPARE(exported.constScanLine(y)[0], uchar(0x33));
        QCOMPARE(exported.constScanLine(y)[1], uchar(0xff));
        for (int x = 8; x < 16; ++x)
            QCOMPARE(exported.pixelColor(x, y), QColor(Qt::white));
    }
    // QImage shares its data between copies, so the shift has to work on a detached copy.
    // Otherwise the caller's output would change along with the export.
    QCOMPARE(sixteen.constScanLine(0)[0], uchar(0x0f)); // the output itself is untouched

    // 10 wide: no shift.
    const QImage ten = monoPicture(10, QByteArray("\x0f\x40", 2));
    exported = PhotoEngine::exportImage(ten, p);
    QCOMPARE(exported.constScanLine(0)[0], uchar(0x0f));

    // Not mirrored: no shift.
    p.mirrorHorizontal = false;
    exported = PhotoEngine::exportImage(sixteen, p);
    QCOMPARE(exported.constScanLine(1)[0], uchar(0x0f));
}

void PhotoFilesTest::resampleQuarterTurn()
{
    const QImage source = twoColours(100, 50);
    // In the four numbers 0.9 and -1.1 outweigh 0.2 and 0.3, and the last argument asks for the
    // upright form. The result is then an exact quarter turn that fills the target, with the slant
    // of the numbers left out.
    const QImage turned = PhotoEngine::resampleImage(source, QSize(40, 80), QTransform(), 0.2, 0.9, -1.1, 0.3, true);
    QCOMPARE(turned.size(), QSize(40, 80));
    // Scaled to 80 x 40 first, then turned: the source's left half lands on top.
    QCOMPARE(turned.pixel(20, 5), qRgb(255, 0, 0));
    QCOMPARE(turned.pixel(20, 74), qRgb(0, 0, 255));
    // Two pixels near opposite ends of one row agree, as they must if the picture is turned but
    // not tilted.
    QCOMPARE(turned.pixel(2, 20), turned.pixel(37, 20));
}

void PhotoFilesTest::resampleIdentityReturnsSource()
{
    const QImage source = twoColours(30, 20);
    // Neither size nor direction changes, so the source comes back with its data shared. The scale
    // of 9 has no effect in this form. Once the size differs, as below, a new picture is made.
    const QImage same = PhotoEngine::resampleImage(source, QSize(30, 20), QTransform::fromScale(9, 9), 1, 0, 0, 1, true);
    QCOMPARE(same.constBits(), source.constBits());
    const QImage scaled = PhotoEngine::resampleImage(source, QSize(60, 10), QTransform(), 1, 0, 0, 1, true);
    QCOMPARE(scaled.size(), QSize(60, 10));
}

void PhotoFilesTest::resampleMirror()
{
    const QImage source = twoColours(30, 20);
    const QImage mirrored = PhotoEngine::resampleImage(source, QSize(30, 20), QTransform(), -1, 0, 0, 1, true);
    // The size stays the same, so no smoothing takes place and the comparison can be exact. The
    // conversion evens out the pixel format, which the test leaves open.
    QCOMPARE(mirrored.convertToFormat(QImage::Format_RGB32), source.mirrored(true, false));
}

void PhotoFilesTest::resampleFreeMapping()
{
    const QImage source = twoColours(50, 40);
    // The source covers the left half of the target's unit square.
    const QTransform mapping = QTransform::fromScale(0.5 / 50, 1.0 / 40);
    // With the last argument false the mapping alone places the picture. The four numbers describe
    // a quarter turn, yet red stays on the left in the checks below.
    const QImage canvas = PhotoEngine::resampleImage(source, QSize(64, 32), mapping, 0, 1, -1, 0, false);
    QCOMPARE(canvas.size(), QSize(64, 32));
    QCOMPARE(canvas.format(), QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < 32; ++y) {
        QCOMPARE(qAlpha(canvas.pixel(8, y)), 255);
        // Columns 40 and 63 lie outside the picture and must be fully transparent, not white, so
        // that whatever is below the canvas can show through.
        QCOMPARE(qAlpha(canvas.pixel(40, y)), 0);
        QCOMPARE(qAlpha(canvas.pixel(63, y)), 0);
    }
    QCOMPARE(canvas.pixel(4, 16), qRgb(255, 0, 0));
    QCOMPARE(canvas.pixel(28, 16), qRgb(0, 0, 255));
}

// As the test class lives in this source file, the moc output for its Q_OBJECT is included after
// it.
INKVANE_TEST_MAIN(PhotoFilesTest)
#include "tst_photofiles.moc"
