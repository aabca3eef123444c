/*
 * Tests measuring a picture from its header before decoding it, and refusing one that would take
 * more memory than is allowed. The helpers build small files whose headers claim particular sizes,
 * and a table function feeds them row by row to the test of the same name. Several tests take Qt
 * as the yardstick: the same reader decodes after the search, an SVG page is really drawn, and PNG
 * headers are compared with what QImageReader reports. Device positions matter throughout, since
 * the search and the decoder share one device.
 */
#include "common/DamagedPictures.h"
#include "common/PictureContainers.h"
#include "common/TestMain.h"
#include "common/TestSupport.h"

#include "DocumentFileSupport.h"
#include "document/DocumentPicture.h"
#include "io/BoundedPicture.h"
#include "io/PictureSize.h"

#include <QBuffer>
#include <QDir>
#include <QImageReader>
#include <QPainter>
#include <QSvgRenderer>
#include <QTemporaryDir>

using namespace PictureContainers;

namespace {

// Encodes a picture of one colour through an in-memory device. RGB32 has no alpha and takes 4
// bytes a pixel, which the byte counts in the tests rely on.
QByteArray encoded(const QSize &size, const QColor &colour, const char *format = "PNG")
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// An ICO whose directory lists a square PNG of each side, in order, as its
// own entry.
QByteArray icoOfEach(const QList<int> &sides)
{
    // An ICO starts with 6 bytes: a reserved 0, type 1 for icons, and the number of entries.
    QByteArray directory = littleEndian(0, 2) + littleEndian(1, 2) + littleEndian(quint32(sides.size()), 2);
    QByteArray data;
    // Picture data starts after the 6 byte header and one 16 byte entry per side: for two sides
    // the first PNG lies at 6 + 16 * 2 = 38.
    quint32 offset = quint32(6 + 16 * sides.size());
    for (const int side : sides) {
        const QByteArray png = encoded(QSize(side, side), Qt::red);
        // Width and height take one byte each in an entry, so sides have to stay below 256. The
        // two zero bytes are the colour count and a reserved byte.
        directory += littleEndian(quint32(side), 1) + littleEndian(quint32(side), 1) + QByteArray(2, '\0');
        directory += littleEndian(1, 2) + littleEndian(32, 2);
        // The offset counts from the start of the file. It is taken before this PNG is appended,
        // so data.size() is the length of the PNGs already placed.
        directory += littleEndian(quint32(png.size()), 4) + littleEndian(offset + quint32(data.size()), 4);
        data += png;
    }
    return directory + data;
}

// The picture, placed by SVG pages nested `levels` deep.
QByteArray nestedSvg(const QByteArray &png, int levels)
{
    // This first page already counts as one level, so the loop wraps it levels - 1 times:
    // nestedSvg(png, 1) is a single page holding the picture.
    QByteArray document = svgPlacing(dataLink("image/png", png), false, "100px");
    for (int level = 1; level < levels; ++level)
        document = svgPlacing(dataLink("image/svg+xml", document), false, "100px");
    return document;
}

} // namespace

// Qt Test runs each private slot as a test, calling the slot with the same name and the suffix
// _data first to fill its table. A test without such a slot runs once. Renaming one of a pair
// without the other leaves the test with no rows to fetch.
class TestPictureSize : public QObject
{
    Q_OBJECT

private slots:
    void bytesAtReadsPastTheBuffer_data();
    void bytesAtReadsPastTheBuffer();
    void toldBeforeDecoding_data();
    void toldBeforeDecoding();
    void heldBesidesThePicture_data();
    void heldBesidesThePicture();
    void roomLeftBoundsTheNextPicture();
    void linksResolvedWhereTheRendererLooks_data();
    void linksResolvedWhereTheRendererLooks();
    void damagedJpegIsUnreadable_data();
    void damagedJpegIsUnreadable();
    void formatsOutsideQImagesAreNone();
    void pngHeaderAsItsReaderTellsIt_data();
    void pngHeaderAsItsReaderTellsIt();
};

void TestPictureSize::toldBeforeDecoding_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QSize>("told"); // invalid: nothing known
    QTest::addColumn<bool>("whole"); // a picture that decodes

    // 300 x 200 is larger than the 100 x 100 pages in the SVG rows, so a search that told only the
    // page's size would fail there.
    const QByteArray wide = encoded(QSize(300, 200), Qt::red);
    QTest::newRow("PNG") << wide << QSize(300, 200) << true;
    // The larger entry comes second, so telling the first entry's 16 x 16 would fail.
    QTest::newRow("ICO of 16 and 48 pixel entries")
        << icoOfEach({16, 48}) << QSize(48, 48) << true;
    // The size has to come from the PNG inside the entry, not from the directory, which says 16 x
    // 16.
    QTest::newRow("ICO whose directory says 16 x 16") << icoOf(wide) << QSize(300, 200) << true;
    QTest::newRow("ICNS") << icnsOf(wide) << QSize(300, 200) << true;
    QTest::newRow("MNG") << mngOf(wide) << QSize() << false;
    QTest::newRow("SVG with no picture") << svgPlacing("", true, "100px") << QSize(100, 100) << true;
    QTest::newRow("SVG placing a picture larger than its page")
        << svgPlacing(dataLink("image/png", wide), true, "100px") << QSize(300, 200) << true;
    QTest::newRow("SVG placing an SVG placing a picture")
        << svgPlacing(dataLink("image/svg+xml", svgPlacing(dataLink("image/png", wide), false, "100px")), true,
                      "100px")
        << QSize(300, 200) << true;
    // One placed picture that can't be measured makes the whole page unknown, rather than leaving
    // the page's own 100 x 100 as the answer.
    QTest::newRow("SVG placing a picture of another kind, MNG")
        << svgPlacing(dataLink("video/x-mng", mngOf(wide)), true, "100px") << QSize() << false;
    // Each document the reader opens while the page is read is one link on
    // the chain; past the chain's limit the search ends.
    QTest::newRow("pages nested 9 deep") << nestedSvg(wide, 9) << QSize(300, 200) << true;
    // One page more than the row above tips the answer from the picture's size to nothing known,
    // which pins the limit from both sides.
    QTest::newRow("pages nested 10 deep") << nestedSvg(wide, 10) << QSize() << false;
    // Readers that tell less than the header they decode by gives.
    QTest::newRow("GIF whose screen is 16383 x 16383 around a 1 x 1 frame")
        << gifScreenOf(16383, 16383) << QSize(16383, 16383) << false;
    QTest::newRow("BMP whose rows run top down") << bmpTopDownHeader(16384, 16384) << QSize(16384, 16384) << false;
    QTest::newRow("TIFF of 16 x 16 in one tile of 65536 x 65536") << tiffWithTile(65536) << QSize(65536, 65536)
                                                                  << false;
    // Qt's SVG reader inflates every gzip member, one after the other.
    const QByteArray page = svgPlacing(dataLink("image/png", wide), false, "100px");
    // Cutting just before the image element leaves the first member with only the opening of the
    // page. A search that stopped after one member would never meet the picture.
    const int split = page.indexOf("<image");
    QTest::newRow("SVGZ whose picture is in its second gzip member")
        << TestSupport::gzipped(page.left(split)) + TestSupport::gzipped(page.mid(split)) << QSize(300, 200)
        << true;
    // 33 << 20 is 34,603,008 spaces, just above the 33,554,432 bytes of 32 MiB. They go inside the
    // svg tag, where white space is allowed, so the page stays well formed and differs only in
    // length, while gzip keeps the test data small.
    QTest::newRow("SVGZ picture inflating past 32 MiB")
        << svgPlacing(dataLink("image/svg+xml",
                               TestSupport::gzipped(svgPlacing("", false, "100px").replace(
                                   "<svg ", QByteArray(33 << 20, ' ').prepend("<svg ")))),
                      false, "100px")
        << QSize() << false;
}

void TestPictureSize::toldBeforeDecoding()
{
    // The size is asked for and the picture then decoded through one reader on one device, in that
    // order. Rows with whole set to false stop after the size, as their data isn't a picture that
    // decodes.
    QFETCH(QByteArray, bytes);
    QFETCH(QSize, told);
    QFETCH(bool, whole);
    QBuffer buffer(&bytes);
    QVERIFY(buffer.open(QIODevice::ReadOnly));
    QImageReader reader(&buffer);
    QVERIFY(reader.canRead());
    const PictureSize::Told found = PictureSize::beforeDecoding(reader);
    QCOMPARE(found.size, told);
    // The search leaves the reader's device where the reader had it.
    if (whole)
        QVERIFY(!reader.read().isNull());
}

void TestPictureSize::heldBesidesThePicture_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("pastTheBound");
    const QByteArray small = encoded(QSize(4, 4), Qt::red);
    // The PNG reader keeps every text it reads, once its header is read.
    QTest::newRow("PNG with one text of 8 MB") << pngWithText(small, 1, 8000000) << false;
    // The 4 x 4 picture is the same in both rows, so it is the cost of the texts alone that
    // crosses the bound.
    QTest::newRow("PNG with 4 texts of 8 MB") << pngWithText(small, 4, 8000000) << true;
    // Qt's renderer holds every picture of a page at once.
    const QByteArray photo = dataLink("image/png", uniformPng(12000, 12000, 2, 8));
    QTest::newRow("SVG placing one 12000 x 12000 picture") << svgPlacing(photo, false) << false;
    // The second image element links the very same data. It still has to be counted again, since
    // one such picture stays within the bound and two go past it.
    QTest::newRow("SVG placing two 12000 x 12000 pictures")
        << svgPlacing(photo, false).replace("</svg>", "<image xlink:href=\"" + photo + "\"/></svg>") << true;
}

void TestPictureSize::heldBesidesThePicture()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, pastTheBound);
    QBuffer buffer(&bytes);
    QVERIFY(buffer.open(QIODevice::ReadOnly));
    QImageReader reader(&buffer);
    const PictureSize::Told told = PictureSize::beforeDecoding(reader);
    // Checked first, so that a search which found nothing can't pass for a picture within the
    // bound.
    QVERIFY(told.known());
    QCOMPARE(told.bytes() > DocumentPicture::maxDecodedBytes, pastTheBound);
}

// What is left of the bound beside pictures already held is the bound for
// the next one.
void TestPictureSize::roomLeftBoundsTheNextPicture()
{
    QByteArray bytes = encoded(QSize(300, 200), Qt::red);
    QBuffer buffer(&bytes);
    QVERIFY(buffer.open(QIODevice::ReadOnly));
    QImageReader cramped(&buffer);
    // The picture needs 300 * 200 * 4 = 240,000 bytes. A limit of 239,999 refuses it and one of
    // exactly 240,000 lets it through, so the limit itself is still allowed.
    const BoundedPicture refused = BoundedPicture::read(cramped, 300 * 200 * 4 - 1);
    QCOMPARE(refused.outcome, BoundedPicture::TooLarge);
    // A refusal still reports the size it was based on, but holds no image.
    QCOMPARE(refused.size, QSize(300, 200));
    QVERIFY(refused.image.isNull());
    // Both readers share the buffer, so it is rewound for the second to start at the PNG's first
    // byte.
    buffer.seek(0);
    QImageReader roomy(&buffer);
    const BoundedPicture read = BoundedPicture::read(roomy, 300 * 200 * 4);
    QCOMPARE(read.outcome, BoundedPicture::Read);
    QCOMPARE(read.image.size(), QSize(300, 200));
}

// Only the plain SVG file has its links resolved beside the document. The zipped file and bare
// bytes have theirs resolved in the working folder.
void TestPictureSize::linksResolvedWhereTheRendererLooks_data()
{
    QTest::addColumn<QString>("road");
    QTest::addColumn<bool>("inDocumentFolder"); // else in the working folder
    QTest::newRow("SVG file") << "svg file" << true;
    QTest::newRow("SVGZ file") << "svgz file" << false;
    QTest::newRow("SVG bytes") << "bytes" << false;
}

// The same name in the document's folder and in the working folder: the
// one the renderer draws is the one the search measures.
void TestPictureSize::linksResolvedWhereTheRendererLooks()
{
    QFETCH(QString, road);
    QFETCH(bool, inDocumentFolder);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QDir top(folder.path());
    QVERIFY(top.mkpath(QStringLiteral("document")) && top.mkpath(QStringLiteral("working")));
    const QString documentFolder = top.filePath(QStringLiteral("document"));
    const QString workingFolder = top.filePath(QStringLiteral("working"));
    // Red is put where the renderer is expected to look and blue in the other folder. The two
    // differ in size as well as in colour, so the pixel shows which file was drawn and the size
    // shows which was measured.
    const QString red = inDocumentFolder ? documentFolder : workingFolder;
    const QString blue = inDocumentFolder ? workingFolder : documentFolder;
    // Both larger than the page, so that the size told is the picture's.
    QVERIFY(TestSupport::writeFile(red + QStringLiteral("/picture.png"), encoded(QSize(300, 200), Qt::red)));
    QVERIFY(TestSupport::writeFile(blue + QStringLiteral("/picture.png"), encoded(QSize(400, 100), Qt::blue)));
    // The working folder belongs to the whole process. It is put back before the closing checks,
    // because a failing QVERIFY or QCOMPARE returns from the function at once.
    const QString kept = QDir::currentPath();
    QVERIFY(QDir::setCurrent(workingFolder));

    const QByteArray document = svgPlacing("picture.png", false, "100px");
    QImage drawn;
    PictureSize::Told told;
    if (road == QLatin1String("bytes")) {
        // Bytes have no folder of their own, so the search is told to start from the working
        // folder, where the renderer also looks.
        told = PictureSize::placedInSvg(document, QDir::currentPath());
        QSvgRenderer renderer(document);
        drawn = QImage(100, 100, QImage::Format_ARGB32);
        // A new QImage has undefined pixels. Filled with white, it can't show red by chance when
        // the renderer finds no picture.
        drawn.fill(Qt::white);
        QPainter painter(&drawn);
        renderer.render(&painter);
    } else {
        const bool zipped = road == QLatin1String("svgz file");
        const QString path = documentFolder + (zipped ? QStringLiteral("/page.svgz") : QStringLiteral("/page.svg"));
        QVERIFY(TestSupport::writeFile(path, zipped ? TestSupport::gzipped(document) : document));
        QImageReader reader(path);
        // Measured before it is drawn, through the same reader, so this also needs the search to
        // leave the file fit for decoding.
        told = PictureSize::beforeDecoding(reader);
        drawn = reader.read();
    }
    QDir::setCurrent(kept);
    QVERIFY(!drawn.isNull());
    QCOMPARE(drawn.pixelColor(25, 25), QColor(Qt::red));
    QCOMPARE(told.size, QSize(300, 200));
}

void TestPictureSize::damagedJpegIsUnreadable_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("start and end alone") << DamagedPictures::fourByteJpeg();
    QTest::newRow("cut inside its EXIF block") << DamagedPictures::headerCutJpeg();
}

void TestPictureSize::damagedJpegIsUnreadable()
{
    // Each block makes its own buffer and reader, so the bounded read starts at the first byte and
    // owes nothing to the search before it.
    QFETCH(QByteArray, bytes);
    {
        QBuffer buffer(&bytes);
        QVERIFY(buffer.open(QIODevice::ReadOnly));
        QImageReader reader(&buffer);
        QVERIFY(reader.canRead()); // the reader takes it for a picture
        const PictureSize::Told told = PictureSize::beforeDecoding(reader);
        QVERIFY(!told.known());
    }
    {
        QBuffer buffer(&bytes);
        QVERIFY(buffer.open(QIODevice::ReadOnly));
        QImageReader reader(&buffer);
        const BoundedPicture read = BoundedPicture::read(reader);
        QCOMPARE(int(read.outcome), int(BoundedPicture::Unreadable));
        QVERIFY(read.image.isNull());
        QVERIFY(!read.errorString.isEmpty());
    }
    // Placed by an SVG page, it places nothing the renderer could decode.
    const PictureSize::Told placed =
        PictureSize::placedInSvg(svgPlacing(dataLink("image/jpeg", bytes), true, "100px"), QDir::currentPath());
    // Alone, the damaged JPEG is unknown. Placed in a page it counts as known with 0 bytes, so it
    // doesn't make the page unmeasurable. The 0 also shows that placedInSvg counts the placed
    // pictures and not the 100 x 100 page.
    QVERIFY(placed.known());
    QCOMPARE(placed.bytes(), qint64(0));
}

void TestPictureSize::formatsOutsideQImagesAreNone()
{
    // What a reader that failed on the header reported in one run.
    const QImage::Format heapValue = QImage::Format(-1453673760);
    QVERIFY(!DocumentPicture::isFormat(heapValue));
    // NImageFormats is the count of formats, one past the last real one, so it tests the upper
    // edge. Format_Invalid is 0 and tests the lower edge, which is accepted.
    QVERIFY(!DocumentPicture::isFormat(QImage::NImageFormats));
    QVERIFY(DocumentPicture::isFormat(QImage::Format_Invalid));
    QVERIFY(DocumentPicture::isFormat(QImage::Format_Grayscale16));
    // A value outside the enum falls back to 32 bits a pixel, so a size can still be judged: 100 x
    // 100 then comes to 40,000 bytes.
    QCOMPARE(DocumentPicture::depthOf(heapValue), 32);
    QVERIFY(DocumentPicture::fits(QSize(100, 100), heapValue));
}

void TestPictureSize::pngHeaderAsItsReaderTellsIt_data()
{
    QTest::addColumn<QByteArray>("png");
    // IHDR: width, height, bit depth, colour type, compression, filter, interlace.
    const auto png = [](quint32 width, quint32 height, int depth, int colourType, const QByteArray &before,
                        int interlace = 0) {
        // Builds a PNG with freely chosen header values, legal or not. Extra chunks passed as
        // `before` land between IHDR and IDAT, where PLTE and tRNS belong. The image data needn't
        // match the size, since the test asks for the size and format and decodes no pixels.
        QByteArray header = bigEndian(width) + bigEndian(height);
        header += char(depth);
        header += char(colourType);
        header += QByteArray(2, '\0');
        header += char(interlace);
        // The lengths are spelled out because the IDAT literal contains zero bytes, which would
        // end it early if it were taken as a C string.
        return QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) + before
            + chunk("IDAT", QByteArray("\x78\x9c\x03\x00\x00\x00\x00\x01", 8)) + chunk("IEND", QByteArray());
    };
    // 12 bytes make 4 colours of 3 bytes each.
    const QByteArray palette = chunk("PLTE", QByteArray(12, '\0'));
    // The 15 pairs of colour type and bit depth that PNG allows. Each gives two rows, one without
    // and one with a tRNS chunk, as transparency can change the format the reader reports.
    const QList<QPair<int, QList<int>>> kinds{
        {0, {1, 2, 4, 8, 16}}, {2, {8, 16}}, {3, {1, 2, 4, 8}}, {4, {8, 16}}, {6, {8, 16}}};
    for (const auto &kind : kinds) {
        for (const int depth : kind.second) {
            const QByteArray own = kind.first == 3 ? palette : QByteArray();
            const QByteArray name = "colour type " + QByteArray::number(kind.first) + ", " + QByteArray::number(depth) + " bits";
            QTest::newRow(name.constData()) << png(30, 20, depth, kind.first, own);
            // The length of tRNS depends on the colour type: one 2 byte sample for grey, three for
            // RGB, and one byte per palette entry. Types 4 and 6 carry their own alpha and may not
            // have the chunk, so those rows test that both sides treat a misplaced one alike.
            const QByteArray transparent = kind.first == 0 ? QByteArray(2, '\0')
                : kind.first == 2                        ? QByteArray(6, '\0')
                                                         : QByteArray(1, '\0');
            QTest::newRow((name + ", tRNS").constData()) << png(30, 20, depth, kind.first, own + chunk("tRNS", transparent));
        }
    }
    QTest::newRow("palette picture without a palette") << png(30, 20, 8, 3, QByteArray());
    // 900 bytes are 300 colours, more than the 256 that an 8 bit index can reach.
    QTest::newRow("palette of 300 colours") << png(30, 20, 8, 3, chunk("PLTE", QByteArray(900, '\0')));
    QTest::newRow("tRNS before the palette") << png(30, 20, 8, 3, chunk("tRNS", QByteArray(1, '\0')) + palette);
    // These rows sit on either side of a million pixels in width and just above it in height. No
    // expected size is written down: whatever Qt's reader says of each is the right answer.
    QTest::newRow("a million pixels wide") << png(1000000, 1, 8, 0, QByteArray());
    QTest::newRow("a million and one pixels wide") << png(1000001, 1, 8, 0, QByteArray());
    QTest::newRow("a million and one pixels high") << png(1, 1000001, 8, 0, QByteArray());
    QTest::newRow("no width") << png(0, 20, 8, 2, QByteArray());
    QTest::newRow("3 bits of colour") << png(30, 20, 3, 2, QByteArray());
    QTest::newRow("interlaced") << png(30, 20, 8, 2, QByteArray(), 1);
    QTest::newRow("unknown interlace") << png(30, 20, 8, 2, QByteArray(), 2);
    QByteArray damaged = png(30, 20, 8, 2, QByteArray());
    // The CRC follows 8 bytes of signature, 4 of length, 4 of chunk type and 13 of header data, so
    // it starts at 8 + 4 + 4 + 13 = 29. Flipping one bit is enough to make it wrong while the
    // header values stay valid.
    damaged[29] = char(damaged.at(29) ^ 1); // the IHDR's CRC
    QTest::newRow("IHDR of a wrong CRC") << damaged;
}

// The program reads a stored PNG's size and format from its chunks, never
// through Qt's reader: what it reads is what that reader tells.
void TestPictureSize::pngHeaderAsItsReaderTellsIt()
{
    QFETCH(QByteArray, png);
    // The PNG starts at offset 7 behind filler, and the device stands at 3, which is neither the
    // device's start nor the PNG's. This catches a function that reads from the current position,
    // or that rewinds to 0 instead of going back to where it was.
    QByteArray placed = QByteArray(7, 'x') + png;
    QBuffer device(&placed);
    QVERIFY(device.open(QIODevice::ReadOnly));
    QVERIFY(device.seek(3));
    const PictureSize::PngHeader read = PictureSize::pngBeforeDecoding(&device, 7);
    QCOMPARE(device.pos(), qint64(3));
    QBuffer alone(&png);
    QVERIFY(alone.open(QIODevice::ReadOnly));
    QImageReader reader(&alone, "png");
    const QSize size = reader.size();
    QCOMPARE(read.size, size);
    // Formats are compared only where Qt's reader accepts the header. For a refused one, it is
    // enough that both sizes are equally invalid.
    if (size.isValid())
        QCOMPARE(read.format, reader.imageFormat());
}

// The test data is 100,000 bytes long. From 99,996 only 4 of the 8 bytes asked for are left, so a
// short result is expected there, and from 100,008 an empty one.
void TestPictureSize::bytesAtReadsPastTheBuffer_data()
{
    QTest::addColumn<qint64>("at");
    QTest::addColumn<qint64>("length");
    QTest::addColumn<int>("expected");
    QTest::newRow("inside") << qint64(70000) << qint64(8) << 8;
    QTest::newRow("across the end") << qint64(99996) << qint64(8) << 4;
    QTest::newRow("past the end") << qint64(100008) << qint64(8) << 0;
    QTest::newRow("large") << qint64(3) << qint64(99000) << 99000;
}

// A file's bytes come from its descriptor and leave it where it was, its
// buffered reads going on as before; a buffer's by a seek.
void TestPictureSize::bytesAtReadsPastTheBuffer()
{
    QFETCH(qint64, at);
    QFETCH(qint64, length);
    QFETCH(int, expected);
    QByteArray bytes(100000, Qt::Uninitialized);
    // i * 7 alone would repeat every 256 bytes. Adding i / 251 shifts the pattern along: byte 0 is
    // 0 but byte 256 is 1, so a read from an offset wrong by 256 doesn't go unnoticed.
    for (int i = 0; i < bytes.size(); ++i)
        bytes[i] = char(i * 7 + i / 251);
    QTemporaryDir dir;
    QFile write(dir.filePath(QStringLiteral("bytes")));
    QVERIFY(write.open(QIODevice::WriteOnly));
    write.write(bytes);
    // Closing flushes what is still buffered, so the second QFile sees the full content.
    write.close();

    QFile file(write.fileName());
    QVERIFY(file.open(QIODevice::ReadOnly));
    // This small read comes first so that the file has buffered data and a position of 10 when
    // bytesAt is called. The same read after it has to go on with bytes 10 to 19.
    QCOMPARE(file.read(10), bytes.left(10));
    QCOMPARE(PictureSize::bytesAt(&file, at, length), bytes.mid(int(at), expected));
    QCOMPARE(file.pos(), qint64(10));
    QCOMPARE(file.read(10), bytes.mid(10, 10));

    QBuffer buffer(&bytes);
    QVERIFY(buffer.open(QIODevice::ReadOnly));
    QCOMPARE(PictureSize::bytesAt(&buffer, at, length), bytes.mid(int(at), expected));
}

// The moc include below is needed because a class with Q_OBJECT is defined in this source file. It
// has to come after the class definition.
INKVANE_TEST_MAIN(TestPictureSize)
#include "tst_picturesize.moc"
