/*
 * Writes SVG files made from strings into a temporary folder, imports them with importArtworkFile
 * and compares the ImportResult: its blocks with their names, colours, kinds and layers, its
 * pictures, its notes and its line of details. The options passed in choose between vectors and a
 * picture of the page, how layers are given out, and how much room pictures may take. Small
 * builders at the top supply the page, lines and a white picture, so that a test spells out only
 * what matters to it.
 */
#include "common/ChildPeak.h"
#include "common/ImportTestSupport.h"
#include "common/PictureContainers.h"
#include "common/TestMain.h"
#include "common/TestSupport.h"

#include "document/LayerPalette.h"
#include "io/ArtworkImport.h"
#include "io/ImportRequest.h"
#include "io/SvgImport.h"
#include "io/DocumentFileSupport.h"

#include <QBuffer>
#include <QDir>
#include <QTemporaryDir>


using TestSupport::notesOf;

namespace {

// 100 mm wide with a view box of 100 units, so one unit in the body is one millimetre.
QByteArray svgDocument(const QByteArray &body)
{
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"100mm\" height=\"100mm\" viewBox=\"0 0 100 100\">\n"
        + body + "</svg>\n";
}

// A level line from x = 10 to 90. The explicit fill of none leaves the stroke as its only paint,
// so it is imported as a cut line.
QByteArray strokedLine(const QByteArray &colour, int y)
{
    return "<path d=\"M10 " + QByteArray::number(y) + " L90 " + QByteArray::number(y) + "\" stroke=\"" + colour
        + "\" fill=\"none\"/>\n";
}

// Text that compresses well but not to nothing.
QByteArray manyPaths(int count)
{
    QByteArray body;
    // The colour is 0x100000 plus a remainder below 0xefffff, so it ends at 0xfffffe at the
    // highest and always has six hex digits. For i = 1 it is 0x100000 + 7919, "#101eef". The
    // product i * 7919 fits an int up to an i of about 271,000.
    for (int i = 0; i < count; ++i)
        body += strokedLine("#" + QByteArray::number(0x100000 + i * 7919 % 0xefffff, 16), i % 100);
    return svgDocument(body);
}

// The picture covers the whole page of svgDocument, 50 x 50 pixels over 100 x 100 mm, which is
// what makes it a candidate for a page background.
QByteArray whitePictureElement()
{
    QImage white(50, 50, QImage::Format_RGB32);
    white.fill(Qt::white);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    white.save(&buffer, "PNG");
    return "<image x=\"0\" y=\"0\" width=\"100\" height=\"100\" href=\"data:image/png;base64," + png.toBase64()
        + "\"/>\n";
}

} // namespace

class TestSvgImport : public QObject
{
    Q_OBJECT
private slots:
    void oneBlackGroup();
    void coloursAndKindsNameTheBlocks();
    void detailsListSixColours();
    void distinctColoursGetLayersOfTheirOwn();
    void compressedFiles_data();
    void compressedFiles();
    void blankPagePicture();
    void pagePictureJudgedFromItsOwnPixels_data();
    void pagePictureJudgedFromItsOwnPixels();
    void pictureMode_data();
    void pictureMode();
    void picturePastTheImportRoom_data();
    void picturePastTheImportRoom();
    void pictureDrawsWhatItLinksBesideIt_data();
    void pictureDrawsWhatItLinksBesideIt();
    void stylesAreReadAsViewersReadThem_data();
    void stylesAreReadAsViewersReadThem();
    void textTakesItsLastFontSize();

private:
    // Gives the path of the written file, or an empty string when the write failed, so the import
    // that follows has no file to find and the test fails there.
    QString write(const QString &name, const QByteArray &bytes);
    // One folder for the whole test object, not one for each test: a data row that writes the same
    // name again replaces the file of the row before.
    QTemporaryDir folder;
};

QString TestSvgImport::write(const QString &name, const QByteArray &bytes)
{
    const QString path = folder.filePath(name);
    return TestSupport::writeFile(path, bytes) ? path : QString();
}

void TestSvgImport::oneBlackGroup()
{
    // "#000" and "black" are two spellings of one colour and have to end up in a single block
    // under "#000000".
    const QString path = write(QStringLiteral("logo.svg"),
                               svgDocument("<g>" + strokedLine("#000", 10) + strokedLine("black", 20) + "</g>"));
    const ImportResult result = importArtworkFile(path, nullptr, ImportOptions());
    QVERIFY(!result.hasErrors());
    QCOMPARE(result.format, ImportFormat::Svg);
    QCOMPARE(result.blocks.size(), 1);
    const ImportBlock &block = result.blocks.first();
    // With a single block the name is just that of the file without its suffix; the next test
    // shows the colour added once there are several.
    QCOMPARE(block.name, QStringLiteral("logo"));
    QCOMPARE(block.colour, QStringLiteral("#000000"));
    QCOMPARE(block.kind, CutLines);
    // One entry for each path, not one for the block, hence two zeros for two lines. The line
    // below ties 0 to the palette's nearest layer for black.
    QCOMPARE(block.layers, QList<int>({0, 0}));
    QCOMPARE(nearestLayerIndex(Qt::black), 0);
    QCOMPARE(block.groupPath, QStringList{QStringLiteral("1")});
    QCOMPARE(result.details, QStringLiteral("page 100.00 x 100.00 mm, 1 colour(s) (#000000)"));
    QCOMPARE(result.outlinedShapes, 2);
    QCOMPARE(result.layers.size(), 1);
}

void TestSvgImport::coloursAndKindsNameTheBlocks()
{
    // The line is only stroked and the rectangle only filled, so the two make blocks of different
    // kinds as well as different colours. The filled one is marked in its name.
    const QString path =
        write(QStringLiteral("art.svg"), svgDocument(strokedLine("#ff0000", 10)
                                                     + "<rect x=\"10\" y=\"30\" width=\"20\" height=\"20\" "
                                                       "fill=\"#0000ff\"/>\n"));
    const ImportResult result = importArtworkFile(path, nullptr, ImportOptions());
    QCOMPARE(result.blocks.size(), 2);
    QCOMPARE(result.blocks.at(0).name, QStringLiteral("art - #ff0000"));
    QCOMPARE(result.blocks.at(1).name, QStringLiteral("art - #0000ff (filled)"));
    QCOMPARE(result.blocks.at(1).kind, FilledShapes);
    QCOMPARE(result.blocks.at(0).layers.first(), nearestLayerIndex(QColor(255, 0, 0)));
    QCOMPARE(result.blocks.at(1).layers.first(), nearestLayerIndex(QColor(0, 0, 255)));
    QCOMPARE(result.details, QStringLiteral("page 100.00 x 100.00 mm, 2 colour(s) (#ff0000, #0000ff)"));
    QCOMPARE(result.filledShapes, 1);
}

void TestSvgImport::detailsListSixColours()
{
    // Eight colours for a list that stops at six: the details name the first six in drawing order
    // and count the rest as "+2 more", while the blocks are still all eight.
    const QList<QByteArray> colours = {"#ff0000", "#00ff00", "#0000ff", "#ffff00",
                                       "#00ffff", "#ff00ff", "#808080", "#804000"};
    QByteArray body;
    for (int i = 0; i < colours.size(); ++i)
        body += strokedLine(colours.at(i), 10 * (i + 1));
    const ImportResult result = importArtworkFile(write(QStringLiteral("eight.svg"), svgDocument(body)), nullptr,
                                                  ImportOptions());
    QCOMPARE(result.blocks.size(), 8);
    QCOMPARE(result.details, QStringLiteral("page 100.00 x 100.00 mm, 8 colour(s) (#ff0000, #00ff00, #0000ff, "
                                            "#ffff00, #00ffff, #ff00ff, +2 more)"));
}

void TestSvgImport::distinctColoursGetLayersOfTheirOwn()
{
    // The two reds differ by one step in each channel, so by nearest colour both fall on the same
    // layer.
    const QString path = write(QStringLiteral("reds.svg"), svgDocument(strokedLine("#ff0000", 10)
                                                                       + strokedLine("#fe0101", 20)));
    const ImportResult nearest = importArtworkFile(path, nullptr, ImportOptions());
    QCOMPARE(nearest.blocks.size(), 2);
    QCOMPARE(nearest.blocks.at(0).layers, nearest.blocks.at(1).layers);

    ImportOptions options;
    options.distinctColours = true;
    const ImportResult distinct = importArtworkFile(path, nullptr, options);
    QCOMPARE(distinct.blocks.size(), 2);
    QVERIFY(distinct.blocks.at(0).layers.first() != distinct.blocks.at(1).layers.first());
    // The same two colours in drawing order, #fe0101 being (254, 1, 1). The import has to give out
    // layers just as assignLayersByColour does, not merely different ones.
    const QList<int> assigned = assignLayersByColour({QColor(255, 0, 0), QColor(254, 1, 1)});
    QCOMPARE(distinct.blocks.at(1).layers.first(), assigned.at(1));
}

void TestSvgImport::compressedFiles_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("error");
    QTest::addColumn<int>("paths");

    const QByteArray packed = TestSupport::gzipped(manyPaths(3000));
    // Enough paths to give a compressed stream that can be cut in the middle with plenty missing.
    // The numbers in the messages below are zlib's codes: -5 for a buffer error, -3 for a data
    // error.
    QTest::newRow("whole") << packed << QString() << 3000;
    QTest::newRow("cut in the middle") << packed.left(packed.size() / 2)
                                       << QStringLiteral("The SVGZ could not be decompressed: corrupt data (-5)") << 0;
    // A gzip file has at least 10 bytes of header and 8 of trailer, so 18 bytes could still be one
    // and are reported as cut off, while the 12 of the next row are not taken for gzip at all.
    QTest::newRow("cut after the header") << packed.left(18)
                                          << QStringLiteral("The SVGZ could not be decompressed: the file is truncated")
                                          << 0;
    QTest::newRow("too short") << packed.left(12)
                               << QStringLiteral("The SVGZ could not be decompressed: not gzip data") << 0;
    // The start of the file is kept, so it is still taken for gzip, and the damage is met only
    // while unpacking.
    QTest::newRow("damaged") << packed.left(40) + QByteArray(200, '\xff')
                             << QStringLiteral("The SVGZ could not be decompressed: corrupt data (-3)") << 0;
    // Unpacks without trouble, so the message comes from the SVG parser. The format stays Svgz
    // even though the content is something else.
    QTest::newRow("a compressed DXF") << TestSupport::gzipped("0\nSECTION\n2\nENTITIES\n0\nENDSEC\n0\nEOF\n")
                                      << QStringLiteral("SVG Parse Error:: Start tag expected.") << 0;
}

void TestSvgImport::compressedFiles()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, error);
    QFETCH(int, paths);
    const ImportResult result = importArtworkFile(write(QStringLiteral("packed.svgz"), bytes), nullptr, ImportOptions());
    QCOMPARE(result.format, ImportFormat::Svgz);
    // The whole list of errors is compared, so a second message beside the expected one fails too.
    QCOMPARE(notesOf(result, ImportNote::Error), error.isEmpty() ? QStringList() : QStringList{error});
    QCOMPARE(result.pathCount(), paths);
}

void TestSvgImport::blankPagePicture()
{
    const QString info = QStringLiteral("1 blank white background picture(s) the size of the page were left out; "
                                        "there is nothing in them to engrave.");
    // The same white picture twice: alone on the page it is kept, being all the file has, and
    // beside a line it is left out with a note. The rule depends on the other content, not on the
    // picture alone.
    const ImportResult alone = importArtworkFile(write(QStringLiteral("alone.svg"), svgDocument(whitePictureElement())),
                                                 nullptr, ImportOptions());
    QVERIFY(!alone.hasErrors());
    QCOMPARE(alone.images.size(), 1);
    QVERIFY(alone.images.first().hasTransform);
    QVERIFY(qAbs(alone.images.first().dpiX - 12.7) < 1e-9); // 50 pixels over 100 mm
    QVERIFY(!notesOf(alone, ImportNote::Info).contains(info));
    // The details still count the picture, as it was not left out.
    QVERIFY2(alone.details.endsWith(QStringLiteral(", 1 image(s)")), qPrintable(alone.details));

    const ImportResult beside = importArtworkFile(
        write(QStringLiteral("beside.svg"), svgDocument(whitePictureElement() + strokedLine("#000000", 50))), nullptr,
        ImportOptions());
    QVERIFY(beside.images.isEmpty());
    QCOMPARE(beside.pathCount(), 1);
    QVERIFY(notesOf(beside, ImportNote::Info).contains(info));
}

void TestSvgImport::pagePictureJudgedFromItsOwnPixels_data()
{
    QTest::addColumn<QByteArray>("png");
    QTest::addColumn<bool>("blank");
    // A 32-bit copy of either of the first two would be 4 GiB: past what a
    // picture in memory may be (a null copy, once counted blank), and past
    // what the program may hold beside the picture.
    QTest::newRow("black 1-bit 32768 x 32768") << uniformPng(32768, 32768, 0, 1) << false;
    QTest::newRow("black grey 32768 x 32768") << uniformPng(32768, 32768, 0, 8) << false;
    QTest::newRow("white 1-bit") << uniformPng(3000, 3000, 0, 1, QByteArray(1, '\xff')) << true;
    QTest::newRow("white grey") << uniformPng(3000, 3000, 0, 8, QByteArray(1, '\xff')) << true;
    // The next two rows close in on the limit for white: a high byte of 0xf6, 246 of 255, still
    // counts as blank paper, and 0xf4, 244, does not.
    QTest::newRow("near-white 16-bit grey") << uniformPng(300, 300, 0, 16, QByteArray("\xf6\x00", 2)) << true;
    QTest::newRow("grey 16-bit grey") << uniformPng(300, 300, 0, 16, QByteArray("\xf4\x00", 2)) << false;
    // The limit for transparency lies between these two rows: black with an alpha of 15 counts as
    // nothing there, black with an alpha of 16 is something to engrave.
    QTest::newRow("transparent black") << uniformPng(300, 300, 6, 8, QByteArray("\x00\x00\x00\x0f", 4)) << true;
    QTest::newRow("black grey with alpha") << uniformPng(300, 300, 4, 8, QByteArray("\x00\x10", 2)) << false;
}

// A page-sized picture beside a shape is left out only when nothing in it
// is to be engraved, whatever its format, and judged without a copy.
void TestSvgImport::pagePictureJudgedFromItsOwnPixels()
{
    QFETCH(QByteArray, png);
    QFETCH(bool, blank);
    // 1300 MiB. The grey 32768 x 32768 picture takes 1 GiB at one byte a pixel, so it fits once,
    // but not together with a second copy of itself, let alone one with 32 bits a pixel.
    INKVANE_MEASURE_PEAK_IN_CHILD(qint64(1300) << 20);
    const QByteArray picture =
        "<image x=\"0\" y=\"0\" width=\"100\" height=\"100\" href=\"data:image/png;base64," + png.toBase64() + "\"/>\n";
    // The line gives the page something besides the picture; without it even a white picture would
    // be kept, as in blankPagePicture.
    const QString path = write(QStringLiteral("page.svg"), svgDocument(picture + strokedLine("#000000", 50)));
    png.clear();
    const ImportResult result = importArtworkFile(path, nullptr, ImportOptions());
    QVERIFY(!result.hasErrors());
    QCOMPARE(result.pathCount(), 1);
    const QStringList leftOut = {QStringLiteral("1 blank white background picture(s) the size of the page were "
                                                "left out; there is nothing in them to engrave.")};
    // Only notes with "blank" in them are compared, so other information about the import does not
    // matter here.
    QCOMPARE(notesOf(result, ImportNote::Info).filter(QStringLiteral("blank")), blank ? leftOut : QStringList());
    QCOMPARE(result.images.size(), blank ? 0 : 1);
}

void TestSvgImport::pictureMode_data()
{
    QTest::addColumn<QByteArray>("size");
    QTest::addColumn<double>("dpi");
    QTest::addColumn<QSize>("pixels");
    QTest::addColumn<QString>("details");
    // 100 mm at 300 DPI are 1181.1 pixels and 50 mm are 590.6, rounded to 1181 x 591.
    QTest::newRow("small page") << QByteArray("width=\"100mm\" height=\"50mm\" viewBox=\"0 0 100 50\"") << 300.0
                                << QSize(1181, 591) << QStringLiteral("picture, page 100.00 x 50.00 mm");
    // At 300 DPI this page would be about 23622 pixels wide. It is drawn at 127 DPI instead, where
    // 2000 mm are exactly 10000 pixels.
    QTest::newRow("2000 x 1000 mm") << QByteArray("width=\"2000mm\" height=\"1000mm\" viewBox=\"0 0 2000 1000\"")
                                    << 127.0 << QSize(10000, 5000) << QStringLiteral("picture, page 2000.00 x 1000.00 mm");
}

void TestSvgImport::pictureMode()
{
    QFETCH(QByteArray, size);
    QFETCH(double, dpi);
    QFETCH(QSize, pixels);
    QFETCH(QString, details);
    // The black square covers only the top left 10 x 10 mm, so the first pixel is black and the
    // last one shows the page, which has to be white and not transparent.
    const QByteArray svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" " + size
        + "><rect x=\"0\" y=\"0\" width=\"10\" height=\"10\" fill=\"#000\"/></svg>";
    ImportOptions options;
    options.asPicture = true;
    const ImportResult result = importArtworkFile(write(QStringLiteral("flat.svg"), svg), nullptr, options);
    QVERIFY(!result.hasErrors());
    QVERIFY(result.blocks.isEmpty());
    QCOMPARE(result.images.size(), 1);
    const ImportImage &image = result.images.first();
    QCOMPARE(image.image.size(), pixels);
    QCOMPARE(image.dpiX, dpi);
    QVERIFY(image.dpiKnown);
    QCOMPARE(image.name, QStringLiteral("flat.svg"));
    QCOMPARE(image.image.pixelColor(0, 0), QColor(Qt::black));
    QCOMPARE(image.image.pixelColor(pixels.width() - 1, pixels.height() - 1), QColor(Qt::white));
    QCOMPARE(result.details, details);
    // The DPI goes into the note as a plain number, "300" or "127", and this has to be the only
    // information given.
    QCOMPARE(notesOf(result, ImportNote::Info),
             QStringList{QStringLiteral("Imported as a picture (%1 DPI), not as vectors.").arg(dpi)});
}

void TestSvgImport::picturePastTheImportRoom_data()
{
    QTest::addColumn<bool>("asPicture");
    QTest::addColumn<qint64>("room");
    QTest::addColumn<bool>("refused");
    // The picture tells of 8000 x 8000 pixels, 256,000,000 bytes or about 244 MiB at 4 bytes each.
    // That is more than a room of 100 MiB and less than one of 300.
    QTest::newRow("vectors, room taken by earlier files") << false << (qint64(100) << 20) << true;
    QTest::newRow("picture, room taken by earlier files") << true << (qint64(100) << 20) << true;
    QTest::newRow("vectors, room left") << false << (qint64(300) << 20) << false;
    // A room of -1 sets no limit, as for a file imported on its own.
    QTest::newRow("vectors, alone") << false << qint64(-1) << false;
}

// The files imported before this one left less than its picture tells: it
// is refused from the told size, before decoding. The picture has no pixel
// data, so decoding it could only fail.
void TestSvgImport::picturePastTheImportRoom()
{
    QFETCH(bool, asPicture);
    QFETCH(qint64, room);
    QFETCH(bool, refused);
    using namespace PictureContainers;
    // Width and height, then a depth of 8, colour type 6 for RGB with alpha, and zeros for
    // compression, filter and interlacing: 13 bytes that tell the size without any pixels behind
    // them.
    const QByteArray header = bigEndian(8000) + bigEndian(8000) + QByteArray("\x08\x06\x00\x00\x00", 5);
    const QByteArray png = QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) + chunk("IDAT", QByteArray())
        + chunk("IEND", QByteArray());
    const QString path = write(QStringLiteral("room.svg"), svgPlacing(dataLink("image/png", png)));
    ImportOptions options;
    options.asPicture = asPicture;
    options.pictureRoom = room;
    const ImportResult result = importArtworkFile(path, nullptr, options);
    const QString tooMany = QStringLiteral("room.svg holds more pictures than Inkvane can open at once.");
    // Looks for this one message and not for an empty list, because in the rows that are not
    // refused the picture without data may bring an error of its own.
    QCOMPARE(notesOf(result, ImportNote::Error).contains(tooMany), refused);
    // A refusal applies to the file as a whole: neither pictures nor vector blocks come back.
    if (refused) {
        QVERIFY(result.images.isEmpty());
        QVERIFY(result.blocks.isEmpty());
    }
}

void TestSvgImport::pictureDrawsWhatItLinksBesideIt_data()
{
    QTest::addColumn<QString>("link");
    QTest::addColumn<QString>("file"); // where the picture lies, against the SVG's folder
    QTest::newRow("beside it") << "red.png" << "red.png";
    QTest::newRow("in a folder beside it") << "parts/red.png" << "parts/red.png";
    QTest::newRow("a folder up") << "../red.png" << "../red.png";
}

// A page drawn as a picture takes its relative links against its own
// folder, as its import as vectors does, whichever folder the program was
// started in: a red picture beside the SVG, and a blue one of the same
// name in the working folder that must not be drawn in its place.
void TestSvgImport::pictureDrawsWhatItLinksBesideIt()
{
    QFETCH(QString, link);
    QFETCH(QString, file);
    // The page lies one level down in the test's folder, so that "../red.png" still ends up inside
    // the temporary folder.
    const QDir page(folder.filePath(QStringLiteral("page folder")));
    QVERIFY(page.mkpath(QStringLiteral("parts")));
    QImage red(40, 40, QImage::Format_RGB32);
    red.fill(Qt::red);
    // cleanPath takes the ".." out of the joined name, so for the last row the picture goes into
    // the folder above the page's.
    QVERIFY(red.save(QDir::cleanPath(page.filePath(file)), "PNG"));
    QTemporaryDir working;
    QVERIFY(QDir(working.path()).mkpath(QStringLiteral("parts")));
    QImage blue(40, 40, QImage::Format_RGB32);
    blue.fill(Qt::blue);
    // The program is started in working/parts, so from there "red.png" would find this blue
    // picture and "../red.png" the next one. A link taken against the wrong folder therefore shows
    // as blue, not just as a missing picture.
    QVERIFY(blue.save(QDir(working.path()).filePath(QStringLiteral("parts/red.png")), "PNG"));
    QVERIFY(blue.save(QDir(working.path()).filePath(QStringLiteral("red.png")), "PNG"));
    const QString before = QDir::currentPath();
    QVERIFY(QDir::setCurrent(QDir(working.path()).filePath(QStringLiteral("parts"))));
    const QString path = page.filePath(QStringLiteral("linking.svg"));
    QVERIFY(TestSupport::writeFile(path,
                                   "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
                                   "width=\"40\" height=\"40\"><image width=\"40\" height=\"40\" xlink:href=\""
                                       + link.toUtf8() + "\"/></svg>"));
    ImportOptions options;
    options.asPicture = true;
    const ImportResult result = importArtworkFile(path, nullptr, options);
    // Goes back before the checks below, because a failed check returns at once and would leave
    // the later tests in a folder that is removed along with this test.
    QVERIFY(QDir::setCurrent(before));
    QVERIFY2(!result.hasErrors(), qPrintable(notesOf(result, ImportNote::Error).join(QLatin1Char('\n'))));
    QCOMPARE(result.images.size(), 1);
    const QImage &drawn = result.images.first().image;
    QCOMPARE(drawn.pixelColor(drawn.width() / 2, drawn.height() / 2), QColor(Qt::red));
}

void TestSvgImport::stylesAreReadAsViewersReadThem_data()
{
    QTest::addColumn<QByteArray>("body");  // a 10 x 10 square, and the style sheet it needs
    QTest::addColumn<int>("cutLines");     // of the square
    QTest::addColumn<int>("filled");
    QTest::addColumn<QString>("colour");   // of the square's block, where it has one
    // Without attributes the square has SVG's default paint, a black fill and no stroke, and so
    // counts as filled. Once it has a stroke the rows expect a cut line and no filled shape, even
    // where the default fill is still there.
    const auto square = [](const QByteArray &attributes) {
        return "<rect x=\"10\" y=\"10\" width=\"10\" height=\"10\" " + attributes + "/>\n";
    };
    // Puts the declarations into the style attribute and anything else beside it as plain
    // attributes, so a row can set the two against each other.
    const auto styled = [&square](const QByteArray &declarations, const QByteArray &attributes = QByteArray()) {
        return square("style=\"" + declarations + "\" " + attributes);
    };
    // Gives the declarations through a style sheet rule instead. Further attributes may include a
    // style, which then competes with the rule.
    const auto classed = [&square](const QByteArray &rule, const QByteArray &attributes = QByteArray()) {
        return "<style>.a{" + rule + "}</style>\n" + square("class=\"a\" " + attributes);
    };
    // Left empty to say that the colour is not compared in that row.
    const QString any;

    // The last declaration of a property wins, for each property read.
    QTest::newRow("stroke given back after both none") << styled("fill:none;stroke:none;stroke:#000") << 1 << 0
                                                       << "#000000";
    // With the stroke gone only the default black fill is left, hence one filled shape and no cut
    // line.
    QTest::newRow("stroke taken away again") << styled("stroke:#000;stroke:none") << 0 << 1 << any;
    // A fill of none with no word about the stroke still gives a cut line. That differs from
    // "class painting nothing" below, where the stroke is set to none as well and nothing is
    // imported.
    QTest::newRow("fill taken away again") << styled("fill:#ff0000;fill:none") << 1 << 0 << any;
    QTest::newRow("fill given back") << styled("fill:none;fill:#ff0000") << 0 << 1 << "#ff0000";
    QTest::newRow("the last stroke colour") << styled("stroke:#ff0000;stroke:#0000ff;fill:none") << 1 << 0
                                            << "#0000ff";
    QTest::newRow("shown again") << styled("display:none;display:inline;stroke:#000") << 1 << 0 << any;
    QTest::newRow("hidden at last") << styled("display:inline;display:none;stroke:#000") << 0 << 0 << any;
    QTest::newRow("visible again") << styled("visibility:hidden;visibility:visible;stroke:#000") << 1 << 0 << any;
    QTest::newRow("hidden by the last visibility") << styled("visibility:visible;visibility:hidden;stroke:#000")
                                                   << 0 << 0 << any;
    QTest::newRow("opaque again") << styled("opacity:0;opacity:1;stroke:#000") << 1 << 0 << any;
    QTest::newRow("transparent at last") << styled("opacity:1;opacity:0;stroke:#000") << 0 << 0 << any;
    QTest::newRow("an empty declaration is passed over") << styled("stroke:#0000ff;stroke:;fill:none") << 1 << 0
                                                   << "#0000ff";

    // The style attribute wins over the presentation attribute, both ways.
    QTest::newRow("style stroke over attributes of none") << styled("stroke:#000", "fill=\"none\" stroke=\"none\"")
                                                          << 1 << 0 << "#000000";
    QTest::newRow("style none over a stroke attribute")
        << styled("stroke:none", "stroke=\"#ff0000\" fill=\"#0000ff\"") << 0 << 1 << "#0000ff";
    QTest::newRow("style fill over a fill attribute of none") << styled("fill:#ff0000", "fill=\"none\"") << 0 << 1
                                                              << "#ff0000";
    QTest::newRow("style shows what the attribute hides") << styled("display:inline;stroke:#000", "display=\"none\"")
                                                          << 1 << 0 << any;
    QTest::newRow("style hides what the attribute shows") << styled("display:none;stroke:#000", "display=\"inline\"")
                                                          << 0 << 0 << any;
    QTest::newRow("style visibility over the attribute")
        << styled("visibility:visible;stroke:#000", "visibility=\"hidden\"") << 1 << 0 << any;
    QTest::newRow("style opacity over the attribute") << styled("opacity:1;stroke:#000", "opacity=\"0\"") << 1 << 0
                                                      << any;
    // The style says nothing about opacity, so the attribute still holds and hides the square; a
    // style overrules only the properties it names.
    QTest::newRow("attribute opacity under none in the style") << styled("stroke:#000", "opacity=\"0\"") << 0 << 0
                                                               << any;

    // An important declaration wins over later ones, and means what it says.
    QTest::newRow("important stroke before none") << styled("stroke:#ff0000 !important;stroke:none;fill:none") << 1
                                                  << 0 << "#ff0000";
    // The mark has to come off before the value is read, or "none !important" would not be known
    // as none. The next row has no space before the mark.
    QTest::newRow("important fill none") << styled("fill:none !important") << 1 << 0 << any;
    QTest::newRow("important stroke colour") << styled("stroke:#0000ff!important;fill:none") << 1 << 0 << "#0000ff";

    // Class rules: within a rule the same, and below the element's own style.
    QTest::newRow("class stroke taken away again") << classed("stroke:#000;stroke:none") << 0 << 1 << any;
    QTest::newRow("class shown again") << classed("display:none;display:inline;stroke:#000") << 1 << 0 << any;
    QTest::newRow("class painting nothing") << classed("fill:none;stroke:none") << 0 << 0 << any;
    QTest::newRow("class transparent") << classed("opacity:0;stroke:#000") << 0 << 0 << any;
    // The style attribute sets only the stroke, so the display of none from the class stays in
    // force and the square is left out.
    QTest::newRow("a style without display keeps the class display")
        << classed("display:none", "style=\"stroke:#000\"") << 0 << 0 << any;
    QTest::newRow("style display over the class") << classed("display:none", "style=\"display:inline;stroke:#000\"")
                                                  << 1 << 0 << any;
    // A class rule ranks above a presentation attribute and below the style attribute, so the blue
    // stroke wins over the attribute's none, while the fill, which the rule does not name, stays
    // none.
    QTest::newRow("class over the attribute") << classed("stroke:#0000ff", "stroke=\"none\" fill=\"none\"") << 1 << 0
                                              << "#0000ff";

    // Inheritance as before: a group's paint and visibility reach its content.
    QTest::newRow("group stroke given back") << "<g style=\"fill:none;stroke:none;stroke:#000\">"
                                                    + square(QByteArray()) + "</g>"
                                             << 1 << 0 << "#000000";
    QTest::newRow("group shown again") << "<g style=\"display:none;display:inline\">"
                                              + square("stroke=\"#000\" fill=\"none\"") + "</g>"
                                       << 1 << 0 << any;
}

// A drawing whose styles repeat a property, or give it both in the style
// and as an attribute, is cut where a viewer draws it: the shapes it
// paints as lines become cut lines, those it fills filled shapes, and
// what it does not show is left out. Beside the square, a green line that
// is always cut.
void TestSvgImport::stylesAreReadAsViewersReadThem()
{
    QFETCH(QByteArray, body);
    QFETCH(int, cutLines);
    QFETCH(int, filled);
    QFETCH(QString, colour);
    // None of the rows uses green, so this line can be told from the square. It proves that the
    // file was read and imported in the rows that expect neither a cut line nor a filled shape.
    const QString path = write(QStringLiteral("styled.svg"), svgDocument(body + strokedLine("#00ff00", 90)));
    const ImportResult result = importArtworkFile(path, nullptr, ImportOptions());
    QVERIFY2(!result.hasErrors(), qPrintable(notesOf(result, ImportNote::Error).join(QLatin1Char('\n'))));
    int lines = 0;
    int fills = 0;
    bool reference = false;
    QStringList colours;
    for (const ImportBlock &block : result.blocks) {
        // The green line is taken out of the count, which leaves lines and fills with the square's
        // paths alone.
        if (block.colour == QLatin1String("#00ff00") && block.kind == CutLines && block.paths.size() == 1) {
            reference = true;
            continue;
        }
        (block.kind == CutLines ? lines : fills) += block.paths.size();
        // The count above puts anything that is not a cut line under fills, so a block of a third
        // kind has to be stopped here.
        QVERIFY2(block.kind == CutLines || block.kind == FilledShapes, qPrintable(block.name));
        colours << block.colour;
    }
    QVERIFY(reference);
    QCOMPARE(lines, cutLines);
    QCOMPARE(fills, filled);
    // The list holds one entry for each block other than the green line, so this also requires
    // that the square made exactly one.
    if (!colour.isEmpty())
        QCOMPARE(colours, QStringList{colour});
}

// Text outlines take the size the last font-size declaration gives, as a
// viewer draws them.
void TestSvgImport::textTakesItsLastFontSize()
{
    QRectF bounds[2];
    // The same text twice, first with a size of 80 that is overruled and then with 10 alone. If
    // the first declaration won, the outlines of the first file would be eight times as large.
    const QByteArray styles[2] = {"font-size:80px;font-size:10px", "font-size:10px"};
    for (int i = 0; i < 2; ++i) {
        const QString path = write(QStringLiteral("text%1.svg").arg(i),
                                   svgDocument("<text x=\"10\" y=\"50\" style=\"font-family:DejaVu Sans;" + styles[i]
                                               + "\">HX</text>\n"));
        const ImportResult result = importArtworkFile(path, nullptr, ImportOptions());
        QVERIFY(!result.hasErrors());
        // Letters may be spread over several blocks and paths, so their boxes are joined into one
        // for the whole text.
        for (const ImportBlock &block : result.blocks) {
            for (const QPainterPath &shape : block.paths)
                bounds[i] = bounds[i].united(shape.boundingRect());
        }
        // Without this check two imports that gave no outlines at all would compare equal and
        // pass.
        QVERIFY(!bounds[i].isEmpty());
    }
    QCOMPARE(bounds[0], bounds[1]);
}

INKVANE_TEST_MAIN(TestSvgImport)
#include "tst_svgimport.moc"
