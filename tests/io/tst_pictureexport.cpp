/*
 * Checks how the controller exports artwork as TIFF, PNG or BMP pictures, and when it hands over
 * to the vector writers or refuses. The tests enter by two doors: exportDocument(), which goes
 * through the file window, and exportPicture(), which is given its path and opens no window. A
 * fixture stages the window's answer before the call and afterwards gives back the windows and
 * boxes shown, in order, and the files left in its folder. Written pictures are read back from
 * disk and compared by size, resolution and single pixels, with expected places worked out from
 * the same scale the exporter uses.
 */
#include "common/TestMain.h"

#include "ExportTestSupport.h"
#include "document/LayerPalette.h"
#include "io/PictureExport.h"

#include <QImageReader>

#include <cmath>

namespace {

const QString tiffFilter = QStringLiteral("TIFF Image (*.tif *.tiff)");
const QString pngFilter = QStringLiteral("PNG Image (*.png)");
const QString bmpFilter = QStringLiteral("Bitmap Image (*.bmp)");
const QString dxfFilter = QStringLiteral("DXF File (*.dxf)");
const QString svgFilter = QStringLiteral("SVG File (*.svg)");

// A picture whose every pixel differs from its neighbours.
QImage patternImage(int width, int height)
{
    // For the 5 x 3 picture the channels stay in range: red reaches 160, green 120, and blue falls
    // to 135. Larger pictures wrap, since qRgb keeps the low eight bits of each channel, so there
    // the pattern repeats.
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb(40 * x, 60 * y, 255 - 20 * (x + y)));
    }
    return image;
}

QImage readBack(const QString &path, QByteArray *format = nullptr)
{
    QImageReader reader(path);
    // Asked before read(), while the device still stands at the picture's start. The format is
    // that of the handler that accepts the content, so a PNG stored under a .bmp name would show
    // up as png.
    if (format)
        *format = reader.format();
    return reader.read();
}

// The pixel under a scene point of a picture rendered from the bounds' top-left.
QRgb pixelAt(const QImage &picture, const QRectF &bounds, const QPointF &scenePoint)
{
    // Two pixels at 300 dpi, the white border left on each side. With bounds at (30, 40), the
    // scene point (31, 41) lies 1.169 mm into the picture and lands on pixel (13, 13).
    const double margin = 2 * 25.4 / 300;
    const QPointF p = (scenePoint - bounds.topLeft() + QPointF(margin, margin)) * exportPicturePixelsPerMm;
    // The mask drops the alpha byte, so expected colours must be masked the same way before they
    // are compared.
    return picture.pixel(int(p.x()), int(p.y())) & 0xffffff;
}

int renderedSide(double millimetres)
{
    // Two border pixels on both sides make four, and a started pixel counts as a whole one: 100 mm
    // gives 1181.1 + 4, so 1186 pixels, and 10 mm gives 123.
    return int(std::ceil((millimetres + 4 * 25.4 / 300) * exportPicturePixelsPerMm));
}

} // namespace

class TestPictureExport : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void filtersFollowTheArtwork_data();
    void filtersFollowTheArtwork();
    void nameAndFilterChooseTheWriter_data();
    void nameAndFilterChooseTheWriter();
    void svgFilterRunsTheSvgExport();
    void vectorFormatRefusedForImages();
    void nothingVisibleToExport();
    void rectangleInItsLayerColour();
    void upperObjectCoversLowerOne();
    void quarterTurnedImageKeepsItsPixels_data();
    void quarterTurnedImageKeepsItsPixels();
    void freelyTurnedImageIsRendered();
    void oversizedArtworkIsRefused();
    void selectedGroupMembersArePictured();
    void failedWriteKeepsTheOldFile_data();
    void failedWriteKeepsTheOldFile();

private:
    // Rebuilt by init() for each data row, so log, boxes and folder start empty and no row sees
    // another's files.
    std::unique_ptr<ExportFixture> f;
};

void TestPictureExport::init()
{
    f = std::make_unique<ExportFixture>();
    // A failure here makes Qt Test skip the test function, so no test runs without its folder.
    QVERIFY(f->dir.isValid());
}

void TestPictureExport::cleanup()
{
    f.reset();
}

void TestPictureExport::filtersFollowTheArtwork_data()
{
    QTest::addColumn<int>("content");
    QTest::addColumn<QStringList>("filters");
    const QStringList pictures{tiffFilter, pngFilter, bmpFilter};
    // The number picks what joins the rectangle in the test: 0 nothing, 1 an image, 2 a text. A
    // single image or text among vectors is enough to take DXF and SVG off the list.
    QTest::newRow("vectors") << 0 << (pictures + QStringList{dxfFilter, svgFilter});
    QTest::newRow("an image") << 1 << pictures;
    QTest::newRow("a text") << 2 << pictures;
}

void TestPictureExport::filtersFollowTheArtwork()
{
    QFETCH(int, content);
    QFETCH(QStringList, filters);
    f->addRect(QRectF(0, 0, 10, 10), 0);
    if (content == 1)
        f->add(new HV_ImageItem(filledImage(4, 4, Qt::gray), QStringLiteral("p.png"), QTransform()), 5, CutLayerFill);
    if (content == 2) {
        auto *text = new HV_TextItem(QPointF(20, 0));
        text->setHtml(QStringLiteral("<p>Tag</p>"));
        f->add(text, 0);
    }
    // Answered with no name, the window ends the export: the log stops at the dialog, no box
    // follows and nothing is written. The filters it was offered are still recorded.
    f->answerFileWindow(QString());
    f->controller.exportDocument();
    QCOMPARE(f->log, QStringList(QStringLiteral("dialog: Export")));
    QCOMPARE(f->dialogFilters, filters);
    QVERIFY(f->filesInFolder().isEmpty());
}

void TestPictureExport::nameAndFilterChooseTheWriter_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("written");
    QTest::addColumn<QByteArray>("format");
    // Qt Test stores a bare literal as a QString, so the format column needs its QByteArray
    // spelled out to match the declared type.
    QTest::newRow("PNG filter") << "drawing" << pngFilter << "drawing.png" << QByteArray("png");
    QTest::newRow("BMP filter") << "drawing" << bmpFilter << "drawing.bmp" << QByteArray("bmp");
    // A suffix that is none of the offered formats counts as part of the name, and the filter's
    // own suffix is added after it. A known suffix stays, and in the last row even wins over the
    // chosen filter.
    QTest::newRow("other suffix") << "drawing.jpg" << tiffFilter << "drawing.jpg.tif" << QByteArray("tiff");
    QTest::newRow("tiff kept") << "drawing.tiff" << tiffFilter << "drawing.tiff" << QByteArray("tiff");
    QTest::newRow("suffix over filter") << "drawing.bmp" << pngFilter << "drawing.bmp" << QByteArray("bmp");
}

void TestPictureExport::nameAndFilterChooseTheWriter()
{
    QFETCH(QString, typed);
    QFETCH(QString, filter);
    QFETCH(QString, written);
    QFETCH(QByteArray, format);
    f->addRect(QRectF(0, 0, 10, 10), 0);
    f->answerFileWindow(typed, filter);
    f->controller.exportDocument();
    // A picture that was written is not announced by a box, unlike the SVG export, which reports
    // its outline count.
    QCOMPARE(f->log, QStringList(QStringLiteral("dialog: Export")));
    QCOMPARE(f->filesInFolder(), QStringList(written));
    QByteArray readFormat;
    QVERIFY(!readBack(f->path(written), &readFormat).isNull());
    QCOMPARE(readFormat, format);
}

void TestPictureExport::svgFilterRunsTheSvgExport()
{
    f->addRect(QRectF(0, 0, 10, 10), 0);
    f->answerFileWindow(QStringLiteral("drawing"), svgFilter);
    f->controller.exportDocument();
    QCOMPARE(f->log, QStringList({QStringLiteral("dialog: Export"), QStringLiteral("box: Export Complete")}));
    QCOMPARE(f->boxes[0].text, QStringLiteral("Exported 1 outline(s) to drawing.svg."));
    QCOMPARE(f->filesInFolder(), QStringList(QStringLiteral("drawing.svg")));
    // The path chosen in the window is handed to the vector writer through this value. Left set,
    // it could be taken by a later export that should ask for itself.
    QVERIFY(f->controller.pendingExportPath().isEmpty());

    // The writer asks for its own path again when it runs on its own.
    f->log.clear();
    f->answerFileWindow(QStringLiteral("again"));
    f->controller.saveDocumentAsDXF();
    QCOMPARE(f->log.first(), QStringLiteral("dialog: Export DXF"));
    QVERIFY(QFileInfo::exists(f->path(QStringLiteral("again.dxf"))));
    // Only the log was cleared, so boxes still holds the SVG report first; the DXF report is the
    // last one.
    verifyDxfReadsStrictly(f->path(QStringLiteral("again.dxf")), f->boxes.last().text);
}

void TestPictureExport::vectorFormatRefusedForImages()
{
    f->addRect(QRectF(0, 0, 10, 10), 0);
    f->add(new HV_ImageItem(filledImage(4, 4, Qt::gray), QStringLiteral("p.png"), QTransform()), 5, CutLayerFill);
    // The window does not offer DXF for this artwork, but a typed suffix can still ask for it, so
    // the refusal has to come after the window.
    f->answerFileWindow(QStringLiteral("drawing.dxf"));
    f->controller.exportDocument();
    QCOMPARE(f->log, QStringList({QStringLiteral("dialog: Export"), QStringLiteral("box: Export Failed")}));
    QCOMPARE(f->boxes[0].icon, QMessageBox::Warning);
    QCOMPARE(f->boxes[0].text,
             QStringLiteral("This artwork can be exported as TIFF, PNG, or BMP. Choose one of those formats."));
    QVERIFY(f->filesInFolder().isEmpty());
    QVERIFY(f->controller.pendingExportPath().isEmpty());
}

void TestPictureExport::nothingVisibleToExport()
{
    HV_PathItem *hidden = f->addRect(QRectF(0, 0, 10, 10), 0);
    hidden->setVisible(false);
    f->controller.exportDocument();
    f->controller.exportPicture(f->path(QStringLiteral("x.png")));
    // Two boxes and no dialog: exportDocument() finds nothing visible before it opens the file
    // window, and exportPicture() makes the same check.
    QCOMPARE(f->log, QStringList({QStringLiteral("box: Nothing to Export"), QStringLiteral("box: Nothing to Export")}));
    QCOMPARE(f->boxes[0].text, QStringLiteral("There is no visible artwork to export."));
    QVERIFY(f->filesInFolder().isEmpty());
}

void TestPictureExport::rectangleInItsLayerColour()
{
    // Placed away from the origin, so the size also shows that the picture starts at the artwork
    // and not at the scene's corner.
    f->addRect(QRectF(30, 40, 100, 50), 3, CutLayerFill);
    f->controller.exportPicture(f->path(QStringLiteral("rect.png")));
    QVERIFY(f->boxes.isEmpty());
    const QImage picture = readBack(f->path(QStringLiteral("rect.png")));
    QCOMPARE(picture.size(), QSize(1186, 595));
    // 300 dpi in dots per metre: 300 / 0.0254 = 11811.02, stored as a whole number.
    QCOMPARE(picture.dotsPerMeterX(), 11811);
    QCOMPARE(picture.dotsPerMeterY(), 11811);
    const QRectF bounds(30, 40, 100, 50);
    QCOMPARE(pixelAt(picture, bounds, QPointF(80, 65)), layerColor(3).rgb() & 0xffffff);
    QCOMPARE(pixelAt(picture, bounds, QPointF(31, 41)), layerColor(3).rgb() & 0xffffff);
    // The first and last pixels lie in the border. The fill ends near column 1183 and row 592, so
    // both corners stay white.
    QCOMPARE(picture.pixel(0, 0) & 0xffffff, 0xffffffu);
    QCOMPARE(picture.pixel(1185, 594) & 0xffffff, 0xffffffu);
}

void TestPictureExport::upperObjectCoversLowerOne()
{
    f->addRect(QRectF(0, 0, 10, 10), 1, CutLayerFill);
    // Added later, so it lies on top. The two share the square from 5 to 10 mm, and the point
    // (7.5, 7.5) tells which was painted last.
    f->addRect(QRectF(5, 5, 10, 10), 2, CutLayerFill);
    f->controller.exportPicture(f->path(QStringLiteral("overlap.png")));
    const QImage picture = readBack(f->path(QStringLiteral("overlap.png")));
    QVERIFY(!picture.isNull());
    const QRectF bounds(0, 0, 15, 15);
    const QRgb lower = layerColor(1).rgb() & 0xffffff;
    const QRgb upper = layerColor(2).rgb() & 0xffffff;
    QVERIFY(lower != upper);
    QCOMPARE(pixelAt(picture, bounds, QPointF(2.5, 2.5)), lower);
    QCOMPARE(pixelAt(picture, bounds, QPointF(7.5, 7.5)), upper);
    QCOMPARE(pixelAt(picture, bounds, QPointF(12.5, 12.5)), upper);
}

void TestPictureExport::quarterTurnedImageKeepsItsPixels_data()
{
    QTest::addColumn<QTransform>("turn");
    QTest::newRow("upright") << QTransform();
    QTest::newRow("quarter turn") << QTransform().rotate(90);
    QTest::newRow("half turn") << QTransform().rotate(180);
    QTest::newRow("three quarters") << QTransform().rotate(270);
    QTest::newRow("mirrored") << QTransform::fromScale(-1, 1);
    // The left factor is applied first: mirrored, then turned. The other order would give a
    // different picture.
    QTest::newRow("mirrored quarter turn") << QTransform::fromScale(-1, 1) * QTransform().rotate(90);
}

void TestPictureExport::quarterTurnedImageKeepsItsPixels()
{
    QFETCH(QTransform, turn);
    const QImage source = patternImage(5, 3);
    // Half a millimetre per pixel, then the turn. At right angles the exporter can pass the pixels
    // on unscaled, so the picture has the image's own pixel count and no border.
    auto *image = new HV_ImageItem(source, QStringLiteral("p.png"), QTransform::fromScale(0.5, 0.5) * turn);
    image->setPos(20, 20);
    f->add(image, 5, CutLayerFill);

    f->controller.exportPicture(f->path(QStringLiteral("image.png")));
    QVERIFY(f->boxes.isEmpty());
    const QImage picture = readBack(f->path(QStringLiteral("image.png")));
    // Compared with the item's engraving image, not the source, so whatever the item does to its
    // pixels is part of what is expected. The fast transformation only moves pixels and blends
    // none; a quarter turn of 5 x 3 gives 3 x 5.
    const QImage expected = image->engraveImage().transformed(turn, Qt::FastTransformation);
    QCOMPARE(picture.size(), expected.size());
    for (int y = 0; y < expected.height(); ++y) {
        for (int x = 0; x < expected.width(); ++x)
            QCOMPARE(picture.pixel(x, y) & 0xffffff, expected.pixel(x, y) & 0xffffff);
    }
    // Two pixels per millimetre on the bed.
    QCOMPARE(picture.dotsPerMeterX(), 2000);
    QCOMPARE(picture.dotsPerMeterY(), 2000);
}

void TestPictureExport::freelyTurnedImageIsRendered()
{
    auto *image = new HV_ImageItem(patternImage(50, 30), QStringLiteral("p.png"),
                                   QTransform::fromScale(0.5, 0.5) * QTransform().rotate(30));
    f->add(image, 5, CutLayerFill);
    f->controller.exportPicture(f->path(QStringLiteral("turned.png")));
    const QImage picture = readBack(f->path(QStringLiteral("turned.png")));
    // At 30 degrees the pixel grid no longer fits, so the artwork is drawn at 300 dpi with its
    // border. The 25 x 15 mm image spans about 29.2 x 25.5 mm once turned, which is why the size
    // comes from the scene bounds.
    const QRectF bounds = f->scene.itemSceneBounds(image);
    QCOMPARE(picture.dotsPerMeterX(), 11811);
    QCOMPARE(picture.size(), QSize(renderedSide(bounds.width()), renderedSide(bounds.height())));
}

void TestPictureExport::oversizedArtworkIsRefused()
{
    // 800 mm a side would need 9453 x 9453 pixels, about 89 million.
    f->addRect(QRectF(0, 0, 800, 800), 0);
    f->controller.exportPicture(f->path(QStringLiteral("huge.png")));
    QCOMPARE(f->boxes.size(), 1);
    QCOMPARE(f->boxes[0].title, QStringLiteral("Export Failed"));
    QCOMPARE(f->boxes[0].text, QStringLiteral("The artwork could not be rendered. Try exporting a smaller selection."));
    QVERIFY(f->filesInFolder().isEmpty());
}

void TestPictureExport::selectedGroupMembersArePictured()
{
    QPainterPath left;
    left.addRect(QRectF(0, 0, 10, 10));
    QPainterPath right;
    right.addRect(QRectF(50, 0, 10, 10));
    auto *a = new HV_PathItem(left);
    auto *b = new HV_PathItem(right);
    auto *group = new HV_GroupItem;
    group->addMembers({a, b});
    f->add(group, 1, CutLayerFill);
    // As the layer panel selects the objects of a layer.
    QCOMPARE(f->scene.selectItems({a}), 1);
    QVERIFY(!group->isSelected());

    f->controller.exportPicture(f->path(QStringLiteral("member.png")));
    QVERIFY(f->boxes.isEmpty());
    const QImage picture = readBack(f->path(QStringLiteral("member.png")));
    QCOMPARE(picture.size(), QSize(renderedSide(10), renderedSide(10)));
    QCOMPARE(pixelAt(picture, QRectF(0, 0, 10, 10), QPointF(5, 5)), layerColor(1).rgb() & 0xffffff);
}

void TestPictureExport::failedWriteKeepsTheOldFile_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("TIFF") << "kept.tif";
    QTest::newRow("PNG") << "kept.png";
    QTest::newRow("BMP") << "kept.bmp";
}

void TestPictureExport::failedWriteKeepsTheOldFile()
{
    QFETCH(QString, name);
    f->addRect(QRectF(0, 0, 40, 30), 3, CutLayerFill);
    const QByteArray old("old picture");
    QVERIFY(TestSupport::writeFile(f->path(name), old));
    {
        const FileSizeLimit limit(256);
        QVERIFY(limit.isActive());
        f->controller.exportPicture(f->path(name));
    }
    QCOMPARE(f->boxes.size(), 1);
    QCOMPARE(f->boxes[0].title, QStringLiteral("Export Failed"));
    QVERIFY(!f->boxes[0].text.isEmpty());
    QCOMPARE(TestSupport::readFile(f->path(name)), old);
    // The old file must be the only one: a partly written picture left beside it would show up
    // here.
    QCOMPARE(f->filesInFolder(), QStringList(name));
}

// The Q_OBJECT class is defined in this source file, so its generated moc code is included after
// it; without that the class's meta-object would be missing at link time.
INKVANE_TEST_MAIN(TestPictureExport)
#include "tst_pictureexport.moc"
