/*
 * Builds pictures in memory, some damaged or rearranged byte by byte, writes them to a temporary
 * folder and imports them. The tests follow what the import decides: which resolution it uses and
 * whether it was stated or guessed, whether the picture is small enough to decode, and which note
 * tells the user why it failed or is incomplete. The helpers at the top make the inputs, and the
 * table functions pair them with the expected outcome. Several tests also import an intact
 * counterpart, so that a refusal can be put down to the one thing that was changed.
 */
#include "common/ImportTestSupport.h"
#include "common/TestMain.h"
#include "common/TestSupport.h"

#include "DocumentFileSupport.h"
#include "io/ArtworkImport.h"
#include "io/ImageImport.h"
#include "io/ImportFormat.h"
#include "io/ImportRequest.h"

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>
#include <QTemporaryDir>
#include <QtEndian>

using TestSupport::notesOf;

namespace {

QByteArray encoded(const QImage &image, const char *format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// The default of 3780 dots per metre is about 96 DPI. Encoders store it in the file, so a test
// that wants a picture without a resolution has to take it out again.
QImage picture(int width, int height, int dotsPerMetreX = 3780, int dotsPerMetreY = 3780)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::gray);
    image.setDotsPerMeterX(dotsPerMetreX);
    image.setDotsPerMeterY(dotsPerMetreY);
    return image;
}

struct PngChunk
{
    QByteArray type;
    QByteArray whole; // length, type, data and CRC
};

QList<PngChunk> pngChunks(const QByteArray &png)
{
    QList<PngChunk> chunks;
    // Chunks begin behind the 8-byte PNG signature.
    int offset = 8;
    while (offset + 8 <= png.size()) {
        // The length counts the data alone; length, type and CRC add 12 bytes, so an empty chunk
        // still moves the offset on by 12. The cast to int expects lengths such as an encoder
        // writes, so the walk is for freshly encoded PNGs, not for the reworked one with the huge
        // length.
        const int length = int(qFromBigEndian<quint32>(reinterpret_cast<const uchar *>(png.constData() + offset)));
        chunks.append({png.mid(offset + 4, 4), png.mid(offset, length + 12)});
        offset += length + 12;
    }
    return chunks;
}

// Rebuilds the PNG without its pHYs chunk, or with it moved behind the first
// IDAT, or with a bogus chunk whose length is near 4 GiB before it.
QByteArray reworkedPng(const QByteArray &png, const QByteArray &how)
{
    QByteArray out = png.left(8);
    // Found in a pass of its own, because it may have to be written right behind IHDR, before the
    // second pass would come to it. If the picture has none, this stays empty and adding it
    // changes nothing.
    QByteArray phys;
    for (const PngChunk &chunk : pngChunks(png)) {
        if (chunk.type == "pHYs")
            phys = chunk.whole;
    }
    bool moved = false;
    for (const PngChunk &chunk : pngChunks(png)) {
        // Dropped from its old place in every case; only the branches below put it back. A word
        // that none of them knows, such as "stripped", therefore yields a PNG without pHYs.
        if (chunk.type == "pHYs")
            continue;
        if (chunk.type == "IHDR") {
            out += chunk.whole;
            // The false tEXt chunk starts at byte 33, behind the signature (8) and IHDR (25). Its
            // header takes 8 bytes and the filler 16, so the real pHYs begins at byte 57, where
            // only a reader that ignores the stated length would find it.
            if (how == "huge length")
                out += QByteArray("\xff\xff\xff\xf0tEXt", 8) + QByteArray(16, 'x') + phys;
            else if (how == "kept")
                out += phys;
            // IHDR has been written already; going on would add it a second time.
            continue;
        }
        out += chunk.whole;
        // The picture data may be split over several IDAT chunks, and the flag keeps pHYs from
        // being repeated after each of them.
        if (chunk.type == "IDAT" && how == "after IDAT" && !moved) {
            out += phys;
            moved = true;
        }
    }
    return out;
}

// A TGA of 4 x 3 pixels of this image type (1 colour-mapped, 2 true-colour,
// 3 grey, 9 to 11 their run-length compressed forms), with or without the
// footer of the format's second version.
QByteArray tga(int imageType, bool footer = true)
{
    const bool mapped = imageType == 1 || imageType == 9;
    const bool grey = imageType == 3 || imageType == 11;
    const int depth = mapped || grey ? 8 : 24;
    // The fixed 18-byte TGA header. Fields not set below stay 0; the two-byte ones are
    // little-endian, so setting the low byte is enough for values as small as these.
    QByteArray bytes(18, '\0');
    bytes[1] = char(mapped ? 1 : 0);
    bytes[2] = char(imageType);
    if (mapped) {
        bytes[5] = 2; // two map entries of 24 bits
        bytes[7] = 24;
    }
    bytes[12] = 4;
    bytes[14] = 3;
    bytes[16] = char(depth);
    // The map sits between header and pixels. Its length is given explicitly because a literal
    // that starts with zero bytes would otherwise end at once.
    if (mapped)
        bytes += QByteArray("\0\0\0\xff\xff\xff", 6);
    // One byte is an index into the map or a grey value, depending on the type; three bytes are
    // blue, green and red in that order.
    const QByteArray pixel = depth == 8 ? QByteArray(1, '\1') : QByteArray("\x10\x20\x30", 3);
    for (int row = 0; row < 3; ++row) {
        // In a run packet the high bit marks the run and the low seven bits hold the count less
        // one: 0x80 | 3 stands for four pixels, a whole row. The other types write the four pixels
        // out.
        if (imageType >= 9)
            bytes += char(0x80 | 3) + pixel; // one run of four
        else
            bytes += pixel.repeated(4);
    }
    // The footer is 26 bytes: two 4-byte offsets, zero as there are no extra areas, then the
    // 18-byte signature with its closing zero, which the explicit length keeps.
    if (footer)
        bytes += QByteArray(8, '\0') + QByteArray("TRUEVISION-XFILE.\0", 18);
    return bytes;
}

// A photograph-like picture, so that its JPEG data runs through every row.
QImage noisyPicture(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    // A fixed seed gives the same picture on each run, so a JPEG cut at a fraction of its length
    // is cut in the same place.
    quint32 state = 12345;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Unsigned arithmetic wraps at 2^32 by rule. The top byte is the one used for red,
            // since the low bits of such a generator repeat after short periods.
            state = state * 1103515245u + 12345u;
            image.setPixel(x, y, qRgb(int(state >> 24), (x * 255) / width, (y * 255) / height));
        }
    }
    return image;
}

} // namespace

class TestImageImport : public QObject
{
    Q_OBJECT
private slots:
    void resolutions_data();
    void resolutions();
    void userResolutionWins();
    void hugeChunkLengthEndsTheWalk();
    void undecodablePicture_data();
    void undecodablePicture();
    void pictureBoundInDecodedBytes_data();
    void pictureBoundInDecodedBytes();
    void iconsImportAtTheirSize_data();
    void iconsImportAtTheirSize();
    void pictureBesideThoseBeforeIt_data();
    void pictureBesideThoseBeforeIt();
    void unreadablePicturesToldAsTheyAre_data();
    void unreadablePicturesToldAsTheyAre();
    void jpegCutShort_data();
    void jpegCutShort();

private:
    // Shared by the tests, and some names recur: large.png is used by resolutions and by
    // pictureBoundInDecodedBytes. Each test therefore writes its file before it imports it.
    QTemporaryDir folder;
};

void TestImageImport::resolutions_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<double>("dpi");
    // The word shown in the details. The test also derives from it whether the DPI counts as known
    // and whether a note about guessing is due.
    QTest::addColumn<QString>("source");

    const QByteArray small = encoded(picture(800, 600), "PNG");
    QTest::newRow("PNG without pHYs") << "small.png" << reworkedPng(small, "stripped") << 96.0
                                      << QStringLiteral("guessed");
    // The guess depends on the pixel size: 800 x 600 is taken at 96 DPI, 2400 x 1600 at 300.
    QTest::newRow("large PNG without pHYs") << "large.png" << reworkedPng(encoded(picture(2400, 1600), "PNG"), "stripped")
                                            << 300.0 << QStringLiteral("guessed");
    // 11811 dots per metre are 299.9994 DPI, not 300, so the expected value is kept as a product
    // and appears as 299.999 in the details.
    const QByteArray sharp = encoded(picture(800, 600, 11811, 11811), "PNG");
    QTest::newRow("PNG with pHYs") << "sharp.png" << sharp << 11811 * 0.0254 << QStringLiteral("from file");
    QTest::newRow("PNG with pHYs after IDAT") << "late.png" << reworkedPng(sharp, "after IDAT") << 96.0
                                              << QStringLiteral("guessed");

    // 2835 dots per metre, 72 DPI, on both axes counts as no statement at all, so the guess is
    // used instead. The next row differs by one dot on one axis, which is enough to be believed;
    // its two axes are averaged to 2835.5 dots, or 72.0217 DPI.
    QTest::newRow("BMP at 72 DPI") << "flat.bmp" << encoded(picture(640, 480, 2835, 2835), "BMP") << 96.0
                                   << QStringLiteral("guessed");
    QTest::newRow("BMP 2835 by 2836") << "odd.bmp" << encoded(picture(640, 480, 2835, 2836), "BMP")
                                      << (2835 + 2836) / 2.0 * 0.0254 << QStringLiteral("from file");
    QTest::newRow("TIFF at 72 DPI") << "flat.tif" << encoded(picture(640, 480, 2835, 2835), "TIFF") << 96.0
                                    << QStringLiteral("guessed");

    const QByteArray jpeg = encoded(picture(640, 480, 11811, 11811), "JPEG");
    QTest::newRow("JPEG at 300 DPI") << "photo.jpg" << jpeg << 11811 * 0.0254 << QStringLiteral("from file");
    QByteArray aspectOnly = jpeg;
    // The units byte lies 7 bytes from the start of the marker text: five for JFIF and its zero,
    // two for the version. Units of 0 mean that the two densities give only a ratio, so the file
    // states no DPI.
    aspectOnly[aspectOnly.indexOf(QByteArray("JFIF\0", 5)) + 7] = '\0';
    QTest::newRow("JPEG with aspect ratio only") << "aspect.jpg" << aspectOnly << 96.0 << QStringLiteral("guessed");

    const QByteArray gif("GIF89a\x01\x00\x01\x00\x80\x00\x00\x00\x00\x00\xff\xff\xff!\xf9\x04\x01\x00\x00\x00\x00,"
                         "\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02D\x01\x00;",
                         43);
    QTest::newRow("GIF") << "dot.gif" << gif << 96.0 << QStringLiteral("guessed");
}

void TestImageImport::resolutions()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(double, dpi);
    QFETCH(QString, source);
    const QString path = folder.filePath(name);
    QVERIFY(TestSupport::writeFile(path, bytes));

    const ImportResult result = importArtworkFile(path, nullptr, ImportOptions());
    QVERIFY2(!result.hasErrors(), qPrintable(notesOf(result, ImportNote::Error).join('\n')));
    QCOMPARE(result.format, ImportFormat::Image);
    QCOMPARE(result.images.size(), 1);
    const ImportImage &image = result.images.first();
    QCOMPARE(image.name, name);
    QVERIFY2(qAbs(image.dpiX - dpi) < 1e-9, qPrintable(QString::number(image.dpiX, 'f', 6)));
    // One resolution serves both axes, even for the BMP whose axes differ.
    QCOMPARE(image.dpiY, image.dpiX);
    QCOMPARE(image.dpiKnown, source == QLatin1String("from file"));
    QVERIFY(!image.hasTransform);
    // Only the end is compared, as format, depth and pixel size change from row to row; small.png
    // alone is checked in full below.
    QVERIFY2(result.details.endsWith(QStringLiteral(" px, %1 DPI (%2)").arg(QString::number(dpi, 'f', 3), source)),
             qPrintable(result.details));
    const QString guessNote =
        QStringLiteral("No DPI in the file; assumed %1 DPI from its pixel size.").arg(QString::number(dpi, 'f', 0));
    QCOMPARE(notesOf(result, ImportNote::Info), source == QLatin1String("guessed") ? QStringList{guessNote} : QStringList());
    QVERIFY(result.layers.isEmpty());
    if (name == QLatin1String("small.png"))
        QCOMPARE(result.details, QStringLiteral("PNG 32-bit 800x600 px, 96.000 DPI (guessed)"));
}

void TestImageImport::userResolutionWins()
{
    const QString path = folder.filePath(QStringLiteral("set.png"));
    QVERIFY(TestSupport::writeFile(path, encoded(picture(800, 600, 11811, 11811), "PNG")));
    ImportOptions options;
    // Overrides the 11811 dots per metre in the file. A value from the user counts as known, so no
    // note about guessing may appear.
    options.imageDpi = 254;
    const ImportResult result = importArtworkFile(path, nullptr, options);
    QCOMPARE(result.images.first().dpiX, 254.0);
    QVERIFY(result.images.first().dpiKnown);
    QCOMPARE(result.details, QStringLiteral("PNG 32-bit 800x600 px, 254.000 DPI (set by you)"));
    QVERIFY(notesOf(result, ImportNote::Info).isEmpty());
    // 800 pixels at 254 DPI are 80 mm.
    QCOMPARE(result.boundingRect(), QRectF(0, 0, 80, 60));
}

void TestImageImport::hugeChunkLengthEndsTheWalk()
{
    // A chunk length of 0xFFFFFFF0 jumps past the end of the file: the walk
    // ends there instead of wrapping back to the pHYs chunk behind it.
    const QByteArray sharp = encoded(picture(800, 600, 11811, 11811), "PNG");
    const QString path = folder.filePath(QStringLiteral("huge.png"));
    QVERIFY(TestSupport::writeFile(path, reworkedPng(sharp, "huge length")));
    // Decoded from the intact PNG, so the picture itself carries 11811 dots per metre. That 96 is
    // still expected shows that the chunks of the file at the path decide, not the decoded
    // picture.
    const QImage decoded = QImage::fromData(sharp);
    // Starts as true, so that the check below proves the call has cleared it.
    bool stated = true;
    QCOMPARE(imageResolution(decoded, &stated, path), 96.0);
    QVERIFY(!stated);

    // The same PNG without the false chunk: pHYs is found again, so the outcome above is due to
    // the huge length and not to the rebuilding.
    const QString kept = folder.filePath(QStringLiteral("kept.png"));
    QVERIFY(TestSupport::writeFile(kept, reworkedPng(sharp, "kept")));
    QVERIFY(qAbs(imageResolution(decoded, &stated, kept) - 11811 * 0.0254) < 1e-9);
    QVERIFY(stated);
}

void TestImageImport::undecodablePicture_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("pluginLine");
    QTest::newRow("named .heic") << QStringLiteral("photo.heic") << true;
    QTest::newRow("named .png") << QStringLiteral("photo.png") << false;
}

void TestImageImport::undecodablePicture()
{
    QFETCH(QString, name);
    QFETCH(bool, pluginLine);
    // With such a plug-in present the extra line about a missing one is not expected, and the row
    // would fail for no reason.
    if (pluginLine && QImageReader::supportedImageFormats().contains("heic"))
        QSKIP("A plug-in for .heic is installed here.");
    // A PNG cut short after its header: found to be a picture, not decodable.
    const QByteArray png = encoded(picture(64, 64), "PNG");
    const QString path = folder.filePath(name);
    // The bytes kept go past the 8-byte signature and the 25-byte IHDR, so the content is
    // recognised even under the name .heic. The line about the plug-in follows the name, not the
    // content.
    QVERIFY(TestSupport::writeFile(path, png.left(60)));

    QImageReader reader(path);
    // The error text exists only once a read has failed. Taking it from Qt itself keeps the test
    // independent of how Qt words it.
    reader.read();
    QString expected = reader.errorString();
    if (pluginLine)
        expected += QStringLiteral("\nNo image plugin for .heic is installed (Qt qt5-image-formats-plugins).");

    const ImportResult result = importArtworkFile(path, nullptr, ImportOptions());
    QCOMPARE(result.format, ImportFormat::Image);
    QCOMPARE(notesOf(result, ImportNote::Error), QStringList{expected});
    QVERIFY(result.images.isEmpty());
}

void TestImageImport::pictureBoundInDecodedBytes_data()
{
    QTest::addColumn<QByteArray>("png");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("imported");
    // Decoded, 8-bit colour takes 4 bytes a pixel: 400 million pixels need 1.6 GB. The next row
    // has only 144 million, but at 8 bytes each they come to about 1.15 GB, also past the bound.
    QTest::newRow("20000 x 20000 colour") << uniformPng(20000, 20000, 2, 8) << QSize(20000, 20000) << false;
    // 64 bits a pixel decoded, where 8-bit colour of the size would fit.
    QTest::newRow("12000 x 12000 16-bit colour") << uniformPng(12000, 12000, 6, 16) << QSize(12000, 12000) << false;
    // 433 megapixels in 54 MB: a whole bed at 1000 DPI.
    QTest::newRow("1-bit 24000 x 18000") << uniformPng(24000, 18000, 0, 1) << QSize(24000, 18000) << true;
}

// A picture is refused by what it would take decoded, before it is: the
// same bound, in the same words, as when a document holds it.
void TestImageImport::pictureBoundInDecodedBytes()
{
    QFETCH(QByteArray, png);
    QFETCH(QSize, size);
    QFETCH(bool, imported);
    const QString path = folder.filePath(QStringLiteral("large.png"));
    QVERIFY(TestSupport::writeFile(path, png));

    const ImportResult result = importArtworkFile(path, nullptr, ImportOptions());
    QCOMPARE(result.format, ImportFormat::Image);
    if (!imported) {
        QCOMPARE(notesOf(result, ImportNote::Error),
                 QStringList{QStringLiteral("large.png holds a picture too large to open (%1 \u00d7 %2 pixels).")
                                 .arg(size.width())
                                 .arg(size.height())});
        QVERIFY(result.images.isEmpty());
        return;
    }
    QCOMPARE(notesOf(result, ImportNote::Error), QStringList());
    QCOMPARE(result.images.size(), 1);
    QCOMPARE(result.images.first().image.size(), size);
    // The picture has to stay at one bit a pixel. Turned into 32-bit colour it would need about
    // 1.7 GB, far more than the 54 MB it was admitted for.
    QCOMPARE(result.images.first().image.depth(), 1);
}

void TestImageImport::pictureBesideThoseBeforeIt_data()
{
    QTest::addColumn<int>("side");
    QTest::addColumn<QString>("error");
    // 977 MiB in colour: within the bound alone, past 900 MiB of room.
    QTest::newRow("within the bound, past the room")
        << 16000 << QStringLiteral("photo.png holds more pictures than Inkvane can open at once.");
    // Past the bound alone: told so, whatever the room.
    QTest::newRow("past the bound") << 20000
                                    << QStringLiteral("photo.png holds a picture too large to open (20000 \u00d7 "
                                                      "20000 pixels).");
}

// The files of one import share a total: a picture that keeps to the bound
// alone is refused, before it is decoded, where the files before it left
// too little of the total.
void TestImageImport::pictureBesideThoseBeforeIt()
{
    QFETCH(int, side);
    QFETCH(QString, error);
    const QString path = folder.filePath(QStringLiteral("photo.png"));
    QVERIFY(TestSupport::writeFile(path, uniformPng(quint32(side), quint32(side), 2, 8)));
    ImportOptions options;
    // The room is in bytes: 900 MiB are 943,718,400, while 16000 x 16000 pixels at 4 bytes need
    // 1,024,000,000. The picture of 20000 a side exceeds both limits, and its row fixes which of
    // the two messages wins.
    options.pictureRoom = qint64(900) << 20;
    const ImportResult result = importArtworkFile(path, nullptr, options);
    QCOMPARE(notesOf(result, ImportNote::Error), QStringList{error});
    QVERIFY(result.images.isEmpty());
}

void TestImageImport::iconsImportAtTheirSize_data()
{
    QTest::addColumn<QByteArray>("format");
    QTest::addColumn<QSize>("size");
    QTest::newRow("ICO") << QByteArray("ico") << QSize(48, 48);
    QTest::newRow("CUR") << QByteArray("cur") << QSize(32, 32);
    QTest::newRow("ICNS") << QByteArray("icns") << QSize(64, 64);
}

// Icons are measured by the pictures inside them before they are decoded:
// honest ones still come in whole.
void TestImageImport::iconsImportAtTheirSize()
{
    QFETCH(QByteArray, format);
    QFETCH(QSize, size);
    const QString path = folder.filePath(QStringLiteral("icon.") + QString::fromLatin1(format));
    QVERIFY(TestSupport::writeFile(path, encoded(picture(size.width(), size.height()), format.constData())));

    const ImportResult result = importArtworkFile(path, nullptr, ImportOptions());
    QCOMPARE(result.format, ImportFormat::Image);
    QCOMPARE(notesOf(result, ImportNote::Error), QStringList());
    QCOMPARE(result.images.size(), 1);
    // The full size has to come back: an icon file is a container, and measuring what it holds
    // must neither refuse nor shrink the one picture put in.
    QCOMPARE(result.images.first().image.size(), size);
}

INKVANE_TEST_MAIN(TestImageImport)
void TestImageImport::unreadablePicturesToldAsTheyAre_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("error");
    const QString empty = QStringLiteral("Unable to read image data: the file is empty.");
    // The kinds of TGA share one sentence and differ only in the reason, which is filled in here.
    const auto tgaText = [](const char *kind) {
        return QStringLiteral("Unable to read image data: %1, which the image reader cannot read. Save it as PNG "
                              "and import that.")
            .arg(QLatin1String(kind));
    };
    QTest::newRow("empty .png") << QStringLiteral("empty.png") << QByteArray() << empty;
    QTest::newRow("empty .jpg") << QStringLiteral("empty.jpg") << QByteArray() << empty;
    QTest::newRow("run-length TGA") << QStringLiteral("rle.tga") << tga(10)
                                    << tgaText("a compressed or colour-mapped TGA");
    QTest::newRow("run-length grey TGA") << QStringLiteral("grey-rle.tga") << tga(11)
                                         << tgaText("a compressed or colour-mapped TGA");
    QTest::newRow("colour-mapped TGA") << QStringLiteral("mapped.tga") << tga(1)
                                       << tgaText("a compressed or colour-mapped TGA");
    QTest::newRow("grey TGA") << QStringLiteral("grey.tga") << tga(3) << tgaText("a grey TGA");
    // With a picture name (an ID field) before it, so that no other reader
    // takes its header for its own.
    QByteArray named = tga(2, false);
    // Byte 0 holds the length of the ID field, which follows the 18-byte header, so it has to
    // match the four letters inserted there. It also makes the file begin with 4, 0, 2 instead of
    // the 0, 0, 2, 0 that opens a cursor file.
    named[0] = 4;
    named.insert(18, "Logo");
    QTest::newRow("TGA without the second version's footer")
        << QStringLiteral("old.tga") << named << tgaText("a TGA without the footer of the format's second version");
    // Without the name its header begins as a cursor's does, and the cursor
    // reader takes it for one.
    QTest::newRow("TGA without the footer, taken for a cursor")
        << QStringLiteral("cursor-like.tga") << tga(2, false)
        << tgaText("a TGA without the footer of the format's second version");
}

// Pictures the reader cannot read are told as pictures it cannot read, with
// what kind they are where that is the reason, never as a type the program
// does not know.
void TestImageImport::unreadablePicturesToldAsTheyAre()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, error);
    const QString path = folder.filePath(name);
    QVERIFY(TestSupport::writeFile(path, bytes));
    // Detection is checked on its own before the import: even an empty file has to be taken for a
    // picture here, or the import could not give the reason expected below.
    QCOMPARE(detectImportFormat(path), ImportFormat::Image);
    const ImportResult result = importArtworkFile(path, nullptr, ImportOptions());
    QCOMPARE(result.format, ImportFormat::Image);
    QCOMPARE(notesOf(result, ImportNote::Error), QStringList{error});
    QVERIFY(result.images.isEmpty());

    // The uncompressed true-colour TGA the reader knows still imports.
    const QString whole = folder.filePath(QStringLiteral("whole.tga"));
    // Header and pixels equal those of cursor-like.tga; the footer is the only difference between
    // the one that is refused and this one.
    QVERIFY(TestSupport::writeFile(whole, tga(2)));
    const ImportResult read = importArtworkFile(whole, nullptr, ImportOptions());
    QVERIFY2(!read.hasErrors(), qPrintable(notesOf(read, ImportNote::Error).join('\n')));
    QCOMPARE(read.images.size(), 1);
    QCOMPARE(read.images.first().image.size(), QSize(4, 3));
}

void TestImageImport::jpegCutShort_data()
{
    QTest::addColumn<bool>("progressive");
    QTest::addColumn<double>("kept"); // of the file's length
    QTest::addColumn<bool>("endsEarly");
    QTest::newRow("baseline, whole") << false << 1.0 << false;
    // Baseline data runs from the top row down, so 0.3 of the file holds the upper rows. A
    // progressive file sends the whole picture in several scans, and half of it ends within them.
    QTest::newRow("baseline, after its first rows") << false << 0.3 << true;
    QTest::newRow("progressive, whole") << true << 1.0 << false;
    QTest::newRow("progressive, inside its scans") << true << 0.5 << true;
}

// A download that stopped: what arrived is imported, the rest of the picture
// is grey, and the note says so.
void TestImageImport::jpegCutShort()
{
    QFETCH(bool, progressive);
    QFETCH(double, kept);
    QFETCH(bool, endsEarly);
    QByteArray jpeg;
    {
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "jpeg");
        writer.setProgressiveScanWrite(progressive);
        QVERIFY(writer.write(noisyPicture(320, 240)));
    }
    const QString path = folder.filePath(QStringLiteral("download.jpg"));
    // A fraction of 1.0 keeps the file whole, so the same code serves the rows that must import
    // without a warning.
    QVERIFY(TestSupport::writeFile(path, jpeg.left(int(jpeg.size() * kept))));
    const ImportResult result = importArtworkFile(path, nullptr, ImportOptions());
    QVERIFY2(!result.hasErrors(), qPrintable(notesOf(result, ImportNote::Error).join('\n')));
    QCOMPARE(result.images.size(), 1);
    // The size stands in the header, ahead of the picture data, so a cut picture still has its
    // full 320 x 240 pixels.
    QCOMPARE(result.images.first().image.size(), QSize(320, 240));
    const QStringList early{QStringLiteral("The picture in download.jpg ends early (the file is cut short); the rest of "
                                           "it is grey.")};
    // Being cut short is a warning, not an error: the picture is imported, and a whole file must
    // give no warning at all.
    QCOMPARE(notesOf(result, ImportNote::Warning), endsEarly ? early : QStringList());
}

#include "tst_imageimport.moc"
