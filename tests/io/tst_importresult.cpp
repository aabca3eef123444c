/*
 * Checks the plain data types of an import: the defaults of results, options and images, and the
 * values derived from them. The result tests fill blocks, images or notes and then ask for
 * content, path count, extent or errors. The last test checks how optionsForFile combines the
 * shared options of a request with the choices stored for one file.
 */
#include "common/TestMain.h"

#include "io/ImportRequest.h"
#include "io/ImportResult.h"

class TestImportResult : public QObject
{
    Q_OBJECT
private slots:
    void defaults();
    void content();
    void pictureExtent();
    void transformedPicture();
    void errors();
    void perFileOptions();
};

void TestImportResult::defaults()
{
    const ImportResult result;
    QCOMPARE(result.pageCount, 1);
    QCOMPARE(result.pages, QList<int>{1});
    QCOMPARE(int(result.format), int(ImportFormat::Unknown));
    QVERIFY(!result.hasContent());
    QVERIFY(!result.hasErrors());
    QCOMPARE(result.pathCount(), 0);
    QVERIFY(result.boundingRect().isNull());
    // isNull looks only at width and height, so this also pins the origin to (0, 0).
    QCOMPARE(result.boundingRect(), QRectF(0, 0, 0, 0));

    const ImportOptions options;
    QCOMPARE(options.svgPixelsPerInch, 96.0);
    QVERIFY(options.cleanup);
    const ImportRequest request;
    QCOMPARE(request.placement, BedTopLeft);
    const ImportImage image;
    QCOMPARE(image.dpiX, 96.0);
    QVERIFY(!image.hasTransform);
}

void TestImportResult::content()
{
    ImportResult onlyPicture;
    // A block without paths is not content; the picture beside it is what makes hasContent true.
    onlyPicture.blocks.append(ImportBlock());
    onlyPicture.images.append(ImportImage());
    QVERIFY(onlyPicture.hasContent());
    QCOMPARE(onlyPicture.pathCount(), 0);

    ImportResult onePath;
    ImportBlock block;
    block.paths.append(QPainterPath()); // even an empty path counts
    onePath.blocks.append(block);
    QVERIFY(onePath.hasContent());
    QCOMPARE(onePath.pathCount(), 1);
}

void TestImportResult::pictureExtent()
{
    ImportResult result;
    ImportImage image;
    // At the default 96 dpi, 960 pixels are 10 inches or 254 mm and 480 pixels are 127 mm. Placed
    // at (10, 20), the far corner is (264, 147).
    image.image = QImage(960, 480, QImage::Format_RGB32);
    image.positionMm = QPointF(10, 20);
    result.images.append(image);
    QCOMPARE(result.boundingRect(), QRectF(QPointF(10, 20), QPointF(264, 147)));

    // Paths and pictures unite; a degenerate path adds nothing.
    ImportBlock block;
    QPainterPath square;
    square.addRect(-5, 0, 10, 10);
    block.paths << square << QPainterPath();
    result.blocks.append(block);
    QCOMPARE(result.boundingRect(), QRectF(QPointF(-5, 0), QPointF(264, 147)));
}

void TestImportResult::transformedPicture()
{
    ImportImage image;
    image.image = QImage(100, 50, QImage::Format_RGB32);
    image.hasTransform = true;
    // QTransform products apply the left factor first: 100 x 50 pixels shrink to 50 x 25 and then
    // move by (3, 4). In the other order the shift would be halved. If the resolution below were
    // used, the picture would be 2,540 mm wide.
    image.transform = QTransform::fromScale(0.5, 0.5) * QTransform::fromTranslate(3, 4);
    image.dpiX = 1; // ignored while the transform applies
    ImportResult result;
    result.images.append(image);
    QCOMPARE(result.boundingRect(), QRectF(3, 4, 50, 25));
}

void TestImportResult::errors()
{
    ImportResult result;
    // Warnings and information leave hasErrors false; a single error turns it true. The notes keep
    // the order in which they were added.
    result.addWarning(QStringLiteral("A warning."));
    result.addInfo(QStringLiteral("Some information."));
    QVERIFY(!result.hasErrors());
    result.addError(QStringLiteral("It failed."));
    QVERIFY(result.hasErrors());
    QCOMPARE(result.notes.size(), 3);
    QCOMPARE(result.notes.at(0).severity, int(ImportNote::Warning));
    QCOMPARE(result.notes.at(1).severity, int(ImportNote::Info));
    QCOMPARE(result.notes.at(2).text, QStringLiteral("It failed."));
}

void TestImportResult::perFileOptions()
{
    ImportRequest request;
    request.files = QStringList{QStringLiteral("/a/one.pdf"), QStringLiteral("/a/two.svg")};
    // These shared switches are set on purpose to show that they do not reach a file: the per-file
    // choices replace them, and only the SVG resolution is taken from here.
    request.options.asPicture = true;
    request.options.outlinesOnly = true;
    request.options.keepGradientPieces = true;
    request.options.layerPerColour = true;
    request.options.pages = {2, 3};
    request.options.svgPixelsPerInch = 72;
    ImportFileOptions chosen;
    chosen.pages = {4};
    chosen.outlinesOnly = true;
    request.fileOptions.insert(QStringLiteral("/a/one.pdf"), chosen);

    const ImportOptions one = request.optionsForFile(QStringLiteral("/a/one.pdf"));
    QCOMPARE(one.pages, QList<int>{4});
    QVERIFY(one.outlinesOnly);
    // The entry for this file leaves asPicture at its default, and the true value of the shared
    // options must not show through.
    QVERIFY(!one.asPicture);
    QCOMPARE(one.svgPixelsPerInch, 72.0);

    // No entry exists for this file, so it gets default choices, not the shared ones: the switches
    // are off and the page list is empty, while 72 pixels per inch still applies.
    const ImportOptions two = request.optionsForFile(QStringLiteral("/a/two.svg"));
    QVERIFY(!two.asPicture);
    QVERIFY(!two.outlinesOnly);
    QVERIFY(!two.keepGradientPieces);
    QVERIFY(!two.layerPerColour);
    QVERIFY(two.pages.isEmpty());
    QCOMPARE(two.svgPixelsPerInch, 72.0);
}

INKVANE_TEST_MAIN(TestImportResult)
#include "tst_importresult.moc"
