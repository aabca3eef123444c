/*
 * Drives the picture item through its life on the canvas: small pictures held as a pixmap, large
 * ones drawn from the image and a preview made in the background, and pictures rendered for
 * engraving. Much of this work runs on the thread pool and arrives later, so tests wait with the
 * QTRY macros, which keep the event loop turning; a plain check right after a change sees the
 * state before the result lands. The geometry tests compare positions, sizes and directions in
 * scene coordinates. Helpers build pictures whose pixels are predictable, so a wrong crop, scale
 * or colour shows up as a wrong value.
 */
#include "common/TestMain.h"

#include "DocumentTestSupport.h"
#include "document/HV_ImageItem.h"
#include "engrave/ImageEngraveMode.h"

#include <QGraphicsScene>
#include <QGraphicsView>
#include <QPainter>
#include <QStyleOptionGraphicsItem>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <random>

namespace {

// Noise at every pixel: what a reduction averages away and a picture drawn
// unfiltered shows.
QImage noisePicture(const QSize &size, QImage::Format format)
{
    QImage image(size, QImage::Format_ARGB32);
    // The fixed seed makes repeated runs work on the same noise, so a failure can be reproduced.
    std::mt19937 noise(144);
    std::uniform_int_distribution<int> level(0, 255);
    for (int y = 0; y < size.height(); ++y) {
        auto *row = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            const int v = level(noise);
            // With ARGB32 the alpha runs from 128 to 255, so the picture is translucent but
            // nowhere faint. Other formats get full opacity before the conversion.
            row[x] = qRgba(v, 255 - v, (v * 7) % 256, format == QImage::Format_ARGB32 ? 128 + v / 2 : 255);
        }
    }
    return image.convertToFormat(format);
}

// The largest difference of any channel between two pictures of one size.
int largestDifference(const QImage &a, const QImage &b)
{
    if (a.size() != b.size())
        return 256;
    // Both are brought to 32 bits per pixel first, because the rows are read as QRgb below.
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    int largest = 0;
    for (int row = 0; row < x.height(); ++row) {
        const auto *p = reinterpret_cast<const QRgb *>(x.constScanLine(row));
        const auto *q = reinterpret_cast<const QRgb *>(y.constScanLine(row));
        for (int col = 0; col < x.width(); ++col) {
            largest = std::max({largest, std::abs(qRed(p[col]) - qRed(q[col])),
                                std::abs(qGreen(p[col]) - qGreen(q[col])), std::abs(qBlue(p[col]) - qBlue(q[col]))});
        }
    }
    return largest;
}

// A plain view on white, 480 x 320 pixels, without frame or scroll bars.
struct WhiteView
{
    explicit WhiteView(QGraphicsScene *scene)
        : view(scene)
    {
        view.setFrameShape(QFrame::NoFrame);
        view.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view.setBackgroundBrush(Qt::white);
        // A view can be scrolled only within its scene rectangle. One this large leaves centerOn()
        // room to put the picture in the middle.
        view.setSceneRect(-1000, -1000, 2000, 2000);
        view.resize(480, 320);
        view.show();
    }

    QImage shown() { return view.viewport()->grab().toImage(); }

    // What the item shows at the view's present scale, made here: the
    // picture reduced smoothly to the power of two at or above its width
    // on the screen, and drawn over white as the view draws it.
    QImage expected(const HV_ImageItem &item, const QImage &picture)
    {
        const QTransform toDevice = item.sceneTransform() * view.viewportTransform();
        const QRectF r = item.boundingRect();
        // The level of detail is the number of device pixels per item unit, whatever the rotation.
        // A picture 2400 units wide shown at a sixth gives a target of 400.
        const double lod = QStyleOptionGraphicsItem::levelOfDetailFromTransform(toDevice);
        const int target = std::max(1, int(std::ceil(lod * r.width())));
        // The target comes from the item's width on screen, the limit from the picture being
        // drawn. They differ for an engraving picture: 1200 units wide as an item, 2400 dots as a
        // rendered picture.
        const int width = HV_ImageItem::scaledCacheWidth(target, picture.width());
        const int height = std::max(1, int(std::lround(double(width) * picture.height() / picture.width())));
        const QImage reduced = picture.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        QImage out(view.viewport()->size(), QImage::Format_RGB32);
        out.fill(Qt::white);
        QPainter painter(&out);
        // Using the view's own transform, scroll offset included, puts the reduction on the same
        // device pixels as the view does. A shift of a fraction of a pixel would already exceed
        // the tolerance of one level.
        painter.setTransform(toDevice);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
        painter.drawImage(r, reduced);
        return out;
    }

    QGraphicsView view;
};

// A picture whose every pixel tells where it is.
QImage coordinateImage(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb(x % 256, y % 256, (x / 256) * 16 + y / 256));
    }
    return image;
}

QImage blackWhiteImage(int width, int height)
{
    QImage image(width, height, QImage::Format_Mono);
    image.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    image.fill(1);
    for (int x = 0; x < width / 2; ++x)
        image.setPixel(x, 0, 0);
    return image;
}

QRgb pixelUnder(const HV_ImageItem &item, const QPointF &scenePoint)
{
    // Item coordinates are picture pixels, so the point mapped back and rounded down names the
    // pixel covering it. The point must lie over the picture.
    const QPointF p = item.mapFromScene(scenePoint);
    return item.currentImage().pixel(int(std::floor(p.x())), int(std::floor(p.y())));
}

bool near(double a, double b, double tol = 1e-9)
{
    return std::abs(a - b) <= tol;
}

} // namespace

class TestImageItem : public QObject
{
    Q_OBJECT

private slots:
    void construction();
    void largeModeThreshold_data();
    void largeModeThreshold();
    void largePreviewArrives();
    void alphaPictureOverTheThresholdIsLarge();
    void replacedWhilePreviewRuns();
    void engraveDpi_data();
    void engraveDpi();
    void sceneCornerAnyRotation_data();
    void sceneCornerAnyRotation();
    void sceneOrientation();
    void cropKeepsCanvasPosition();
    void cropRefusals();
    void processingAndEngraveImage();
    void staleProcessedPictureRefreshesLater();
    void scaledCacheWidths_data();
    void scaledCacheWidths();
    void bandedPreviewOfOneBitPicture();
    void smallInAViewDrawnFromThePool_data();
    void smallInAViewDrawnFromThePool();
    void selectedMoveAsksForRefit();
};

void TestImageItem::construction()
{
    const QImage image = coordinateImage(40, 20);
    const QTransform t = QTransform::fromScale(0.25, 0.25);
    HV_ImageItem item(image, QStringLiteral("/pictures/photo.png"), t);
    // QGraphicsItem::UserType (65536) plus 5.
    QCOMPARE(item.type(), 65541);
    QVERIFY(item.isRaster());
    QCOMPARE(item.transform(), t);
    QCOMPARE(item.sourceName, QStringLiteral("/pictures/photo.png"));
    QCOMPARE(item.initialImage, image);
    QCOMPARE(item.engraveSettings.mode, int(EngraveThreshold));
    QVERIFY(!item.isLargeImage());
    QCOMPARE(item.boundingRect(), QRectF(0, 0, 40, 20));
    QVERIFY(item.fillPath().isEmpty());
    QVERIFY(item.outlinePath().isEmpty());
    QCOMPARE(item.transformationMode(), Qt::SmoothTransformation);
    QVERIFY(item.flags() & QGraphicsItem::ItemIsSelectable);

    // An item without a picture must cope with cropping and painting. The painted result is not
    // looked at; the paint only has to return.
    HV_ImageItem empty;
    QVERIFY(empty.boundingRect().isEmpty());
    QVERIFY(!empty.cropToSceneRect(QRectF(0, 0, 10, 10)));
    QCOMPARE(empty.engraveSettings.mode, 0);
    QImage painted(10, 10, QImage::Format_ARGB32);
    QPainter painter(&painted);
    QStyleOptionGraphicsItem option;
    empty.paint(&painter, &option, nullptr);
}

void TestImageItem::largeModeThreshold_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<bool>("large");
    // 1142857 * 7 is 7,999,999, one pixel short of the limit; 4000 * 2000 reaches it exactly and
    // already counts as large.
    QTest::newRow("7,999,999") << 1142857 << 7 << false;
    QTest::newRow("8,000,000") << 4000 << 2000 << true;
}

void TestImageItem::largeModeThreshold()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(bool, large);
    QImage image(width, height, QImage::Format_Grayscale8);
    QVERIFY(!image.isNull());
    image.fill(200);
    HV_ImageItem item(image, QStringLiteral("big.png"), QTransform());
    QCOMPARE(item.isLargeImage(), large);
    QCOMPARE(item.pixmap().isNull(), large);
    // QGraphicsPixmapItem takes its bounds from the pixmap, and a large item has none, so its
    // bounds have to come from the image.
    QCOMPARE(item.boundingRect(), QRectF(0, 0, width, height));
    // Qt fills in an exact exposedRect only for items with this flag. Large mode needs it to draw
    // just the part of the picture in sight.
    QCOMPARE(bool(item.flags() & QGraphicsItem::ItemUsesExtendedStyleOption), large);
    if (large)
        QTRY_VERIFY_WITH_TIMEOUT(!item.canvasPreview().isNull(), 30000);
}

void TestImageItem::largePreviewArrives()
{
    QGraphicsScene scene;
    QImage image(4000, 2000, QImage::Format_RGB32);
    image.fill(qRgb(0, 0, 255));
    auto *item = new HV_ImageItem(image, QStringLiteral("big.png"), QTransform::fromScale(0.01, 0.01));
    scene.addItem(item);
    // The item may claim to cover its area only once it has a preview to draw. Claiming it earlier
    // could let Qt skip what lies beneath and leave a hole. Either order of events is accepted
    // here.
    QVERIFY(item->opaqueArea().isEmpty() || !item->canvasPreview().isNull());
    QTRY_VERIFY_WITH_TIMEOUT(!item->canvasPreview().isNull(), 30000);
    // The width is brought to 2048 and the height follows: 2000 * 2048 / 4000 = 1024.
    QCOMPARE(item->canvasPreview().size(), QSize(2048, 1024));
    QVERIFY(!item->opaqueArea().isEmpty());

    // Far out (0.025 device pixels per picture pixel) the preview is drawn.
    QImage out(100, 50, QImage::Format_RGB32);
    out.fill(Qt::white);
    QPainter painter(&out);
    scene.render(&painter, QRectF(0, 0, 100, 50), QRectF(0, 0, 40, 20));
    painter.end();
    QCOMPARE(out.pixelColor(50, 25), QColor(0, 0, 255));

    // Close in, the exposed part of the picture itself.
    QImage close(100, 100, QImage::Format_RGB32);
    close.fill(Qt::white);
    QPainter closePainter(&close);
    // One scene unit is 100 picture pixels, drawn here onto 100 device pixels: one to one, more
    // detail than the preview holds.
    scene.render(&closePainter, QRectF(0, 0, 100, 100), QRectF(10, 10, 1, 1));
    closePainter.end();
    QCOMPARE(close.pixelColor(50, 50), QColor(0, 0, 255));
}

void TestImageItem::alphaPictureOverTheThresholdIsLarge()
{
    // Below the threshold a picture with alpha keeps its pixmap and mask.
    QImage small(100, 80, QImage::Format_ARGB32);
    small.fill(Qt::transparent);
    HV_ImageItem smallItem(small, QStringLiteral("mask.png"), QTransform());
    QVERIFY(!smallItem.isLargeImage());
    QVERIFY(!smallItem.pixmap().isNull());
    QCOMPARE(smallItem.shapeMode(), QGraphicsPixmapItem::MaskShape);

    // Above it, a pixmap would be a second, converted copy: the picture is
    // drawn from itself, shaped by its rectangle, and covers nothing.
    QImage image(5000, 4000, QImage::Format_ARGB32);
    QVERIFY(!image.isNull());
    // The transparent part carries a blue that must never be seen. Any blue in the results would
    // mean that the alpha was dropped along the way.
    image.fill(qRgba(0, 0, 255, 0));
    for (int y = 0; y < 2000; ++y) {
        QRgb *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        // Only the upper left quarter, 2500 by 2000 pixels, is opaque red.
        std::fill(line, line + 2500, qRgba(255, 0, 0, 255));
    }
    QGraphicsScene scene;
    auto *item = new HV_ImageItem(image, QStringLiteral("mask.png"), QTransform::fromScale(0.01, 0.01));
    scene.addItem(item);
    QVERIFY(item->isLargeImage());
    QVERIFY(item->pixmap().isNull());
    // Equal addresses prove that the item shares the pixel data. Writing to the image after
    // handing it over would detach it and break this check.
    QCOMPARE(item->currentImage().constBits(), image.constBits()); // the one copy
    QCOMPARE(item->shapeMode(), QGraphicsPixmapItem::BoundingRectShape);
    QCOMPARE(item->shape().boundingRect(), QRectF(0, 0, 5000, 4000));
    QTRY_VERIFY_WITH_TIMEOUT(!item->canvasPreview().isNull(), 60000);
    QCOMPARE(item->canvasPreview().size(), QSize(2048, 1638));
    QVERIFY(item->canvasPreview().hasAlphaChannel());
    // The preview is scaled by 2048 / 5000 = 0.4096, so red reaches to about (1024, 819). This
    // sample lies well outside it, the next one inside.
    QCOMPARE(qAlpha(item->canvasPreview().pixel(2000, 1500)), 0);
    QCOMPARE(item->canvasPreview().pixelColor(10, 10), QColor(255, 0, 0));
    // Stays empty even with the preview at hand: a picture with alpha must not tell Qt that it
    // hides the items below.
    QVERIFY(item->opaqueArea().isEmpty());

    const auto rendered = [&scene](const QSize &size, const QRectF &area) {
        QImage out(size, QImage::Format_RGB32);
        out.fill(Qt::white);
        QPainter painter(&out);
        scene.render(&painter, QRectF(QPointF(), size), area);
        return out;
    };
    // Far out the preview is drawn, and what lies under the transparent part shows.
    const QImage out = rendered(QSize(100, 80), QRectF(0, 0, 50, 40));
    QCOMPARE(out.pixelColor(10, 10), QColor(255, 0, 0));
    QCOMPARE(out.pixelColor(90, 70), QColor(Qt::white));
    // Close in, the exposed part of the picture itself.
    const QImage close = rendered(QSize(100, 100), QRectF(24.5, 19.5, 1, 1));
    QCOMPARE(close.pixelColor(20, 20), QColor(255, 0, 0));
    QCOMPARE(close.pixelColor(80, 80), QColor(Qt::white));
}

void TestImageItem::replacedWhilePreviewRuns()
{
    QImage first(4000, 2000, QImage::Format_RGB32);
    first.fill(qRgb(255, 0, 0));
    QImage second(3000, 3000, QImage::Format_RGB32);
    second.fill(qRgb(0, 255, 0));
    HV_ImageItem item(first, QStringLiteral("a.png"), QTransform());
    // Replaces the picture straight away, so the task for the first one may still be running or
    // have its result under way.
    item.setImage(second);
    QVERIFY(item.canvasPreview().isNull());
    // Whatever the first task delivers is dropped: the preview shows the
    // second picture.
    QTRY_VERIFY_WITH_TIMEOUT(!item.canvasPreview().isNull(), 30000);
    // The size tells the two apart as well as the colour: the first picture would give 2048 by
    // 1024.
    QCOMPARE(item.canvasPreview().size(), QSize(2048, 2048));
    QCOMPARE(item.canvasPreview().pixelColor(5, 5), QColor(0, 255, 0));

    // Leaving large mode makes a pixmap again.
    item.setImage(coordinateImage(10, 10));
    QVERIFY(!item.isLargeImage());
    QVERIFY(!item.pixmap().isNull());
    QVERIFY(item.canvasPreview().isNull());
}

void TestImageItem::engraveDpi_data()
{
    QTest::addColumn<int>("lines");
    QTest::addColumn<int>("dpi");
    // Values from 50 to 1200 are taken as they are, both ends included. Outside that range, or
    // without a record, 254 lines an inch applies, which is 10 per millimetre.
    QTest::newRow("49") << 49 << 254;
    QTest::newRow("50") << 50 << 50;
    QTest::newRow("1200") << 1200 << 1200;
    QTest::newRow("1201") << 1201 << 254;
    QTest::newRow("no record") << -1 << 254;
}

void TestImageItem::engraveDpi()
{
    QFETCH(int, lines);
    QFETCH(int, dpi);
    HV_ImageItem item(coordinateImage(4, 4), QString(), QTransform());
    // A negative count in the table stands for an item whose plot properties have been removed.
    if (lines < 0)
        item.clearPlotProperties();
    else
        item.plotProperties()->infill.scanlinesPerInch = lines;
    QCOMPARE(item.engraveDpi(), dpi);
}

void TestImageItem::sceneCornerAnyRotation_data()
{
    QTest::addColumn<double>("degrees");
    QTest::addColumn<bool>("mirrored");
    for (double d : {0.0, 30.0, 90.0, 137.0, 270.0})
        QTest::newRow(qPrintable(QStringLiteral("%1 deg").arg(d))) << d << false;
    QTest::newRow("mirrored 45") << 45.0 << true;
}

void TestImageItem::sceneCornerAnyRotation()
{
    QFETCH(double, degrees);
    QFETCH(bool, mirrored);
    QGraphicsScene scene;
    QTransform t;
    t.rotate(degrees);
    // Scaling is called last and therefore acts first, along the picture's own axes. Rotation then
    // leaves the lengths alone.
    t.scale(mirrored ? -0.1 : 0.1, 0.1);
    auto *item = new HV_ImageItem(coordinateImage(1000, 500), QString(), t);
    scene.addItem(item);
    item->setPos(12, 34);
    const QSizeF corner = item->sceneCorner();
    // 1000 and 500 pixels at 0.1 give 100 by 50 at any angle. The bounding box would swap the two
    // at 90 degrees, and a signed result would be -100 when mirrored. The position must not count
    // either.
    QVERIFY2(near(corner.width(), 100) && near(corner.height(), 50),
             qPrintable(QStringLiteral("%1 x %2").arg(corner.width()).arg(corner.height())));
}

void TestImageItem::sceneOrientation()
{
    HV_ImageItem item(coordinateImage(10, 10), QString(), QTransform());
    QTransform scaledTurned;
    scaledTurned.rotate(90);
    scaledTurned.scale(2, 2);
    item.setTransform(scaledTurned);
    item.setPos(5, 5);
    QTransform o = item.sceneOrientation();
    // The factor 2 and the position are gone and the quarter turn is left: m11 and m22 are its
    // cosine, m12 its sine, m21 the negative sine.
    QVERIFY(near(o.m11(), 0) && near(o.m12(), 1) && near(o.m21(), -1) && near(o.m22(), 0));
    QVERIFY(near(o.dx(), 0) && near(o.dy(), 0));

    item.setTransform(QTransform::fromScale(-3, 1));
    o = item.sceneOrientation();
    // Each axis is divided by its own length, so -3 becomes -1 and 1 stays 1. The mirroring
    // survives, the stretch does not.
    QVERIFY(near(o.m11(), -1) && near(o.m22(), 1));

    // With both axes collapsed there is no length to divide by and no direction left; the identity
    // stands in.
    item.setTransform(QTransform::fromScale(0, 0));
    QVERIFY(item.sceneOrientation().isIdentity());
}

void TestImageItem::cropKeepsCanvasPosition()
{
    QGraphicsScene scene;
    QTransform t;
    t.rotate(20);
    t.scale(0.5, 0.5);
    const QImage image = coordinateImage(100, 60);
    auto *item = new HV_ImageItem(image, QString(), t);
    scene.addItem(item);
    item->setPos(10, 10);
    // The centre of pixel (40, 30). Half a pixel of margin keeps rounding in the transforms from
    // picking a neighbour.
    const QPointF probe = item->mapToScene(QPointF(40.5, 30.5));
    const QRgb before = pixelUnder(*item, probe);
    const QRectF cropRect(item->mapToScene(QPointF(30, 20)), QSizeF(12, 8));
    // The scene rectangle is tilted in picture coordinates, so the crop keeps the whole pixels of
    // the upright box around it: about 30 to 58 across and 12 to 35 down, with the probe inside.
    const QRect kept = item->mapRectFromScene(cropRect).toAlignedRect().intersected(image.rect());
    const QPointF corner = item->mapToScene(QPointF(kept.topLeft()));

    QVERIFY(item->cropToSceneRect(cropRect));
    QCOMPARE(item->currentImage().size(), kept.size());
    QCOMPARE(pixelUnder(*item, probe), before);
    // The new picture starts at pixel (0, 0), so the item has to move to where the first kept
    // pixel lay. Without that the remaining part would jump on the canvas.
    QCOMPARE(item->mapToScene(QPointF(0, 0)), corner);
    // Cropping must leave initialImage alone, because revertToOriginal() restores from it.
    QCOMPARE(item->initialImage, image);

    // Reverting brings back the whole picture where the crop left it.
    item->revertToOriginal();
    QCOMPARE(item->currentImage(), image);
    QCOMPARE(item->mapToScene(QPointF(0, 0)), corner);
}

void TestImageItem::cropRefusals()
{
    HV_ImageItem item(coordinateImage(20, 10), QString(), QTransform());
    // The picture now covers 100 to 120 across and 100 to 110 down in the scene.
    item.setPos(100, 100);
    QVERIFY(!item.cropToSceneRect(QRectF(90, 90, 50, 50)));  // covers all of it
    QVERIFY(!item.cropToSceneRect(QRectF(0, 0, 10, 10)));    // misses it
    QCOMPARE(item.currentImage().size(), QSize(20, 10));
    QCOMPARE(item.pos(), QPointF(100, 100));
}

void TestImageItem::processingAndEngraveImage()
{
    HV_ImageItem photo(coordinateImage(50, 50), QStringLiteral("photo.png"), QTransform::fromScale(0.2, 0.2));
    photo.plotProperties()->infill.scanlinesPerInch = 254;
    QVERIFY(!photo.processingApplies());
    // As long as no processing applies, the engraver gets the source picture itself rather than a
    // rendered copy.
    QCOMPARE(photo.engraveImage(), photo.currentImage());
    ImageEngraveSettings threshold = photo.engraveSettings;
    threshold.adjusted = true;
    photo.setEngraveSettings(threshold);
    QVERIFY(photo.processingApplies());
    // Rendered on the thread pool; whoever engraves it takes it rendered now.
    QVERIFY(photo.processedImage().isNull());
    QTRY_VERIFY(!photo.processedImage().isNull());
    // The render must not have taken place on the thread of the user interface, where it would
    // block the canvas.
    QVERIFY(photo.processedRenderThread() != QThread::currentThreadId());
    QCOMPARE(photo.processedImage().format(), QImage::Format_Grayscale8);
    // 10 mm at 254 dpi is 100 engraving pixels.
    QCOMPARE(photo.processedImage().size(), QSize(100, 100));
    QCOMPARE(photo.engraveImage(), photo.processedImage());
    // The key holds the dot size and the resolution, so a picture rendered for another size or dpi
    // is not mistaken for a current one.
    QVERIFY(photo.processedImageKey().contains(QStringLiteral("|100x100|254|")));

    // Pass-Through of a pure black-and-white picture, adjusted or not.
    const QImage bw = blackWhiteImage(64, 8);
    HV_ImageItem scan(bw, QStringLiteral("scan.TIFF"), QTransform());
    QCOMPARE(scan.engraveSettings.mode, int(EngravePassThrough));
    ImageEngraveSettings passThrough = scan.engraveSettings;
    passThrough.adjusted = true;
    scan.setEngraveSettings(passThrough);
    // Marking the settings as adjusted is not enough in this mode. Nothing would change in a
    // black-and-white picture, so no render is made.
    QVERIFY(!scan.processingApplies());
    QVERIFY(scan.processedImage().isNull());
    QCOMPARE(scan.engraveImage(), scan.currentImage());
    passThrough.invert = true;
    scan.setEngraveSettings(passThrough);
    QVERIFY(scan.processingApplies());
    // Pixel (0, 0) is black in the source and white once inverted. This call comes before the
    // pool's result can be relied on, so engraveImage() renders at once, on the calling thread, as
    // the check of the thread below confirms.
    QCOMPARE(scan.engraveImage().pixelColor(0, 0), QColor(Qt::white));
    QVERIFY(!scan.processedImage().isNull());
    QCOMPARE(scan.processedRenderThread(), QThread::currentThreadId());
}

void TestImageItem::staleProcessedPictureRefreshesLater()
{
    QGraphicsScene scene;
    auto *item = new HV_ImageItem(coordinateImage(50, 50), QStringLiteral("photo.png"), QTransform::fromScale(0.2, 0.2));
    item->plotProperties()->infill.scanlinesPerInch = 254;
    scene.addItem(item);
    ImageEngraveSettings s = item->engraveSettings;
    s.adjusted = true;
    item->setEngraveSettings(s);
    QTRY_VERIFY(!item->processedImage().isNull());
    const QSize first = item->processedImage().size();
    // The doubled scale makes the picture 20 mm wide, 200 dots at 10 per millimetre, while the one
    // rendered before has 100.
    item->setTransform(QTransform::fromScale(0.4, 0.4));
    QImage out(50, 50, QImage::Format_RGB32);
    QPainter painter(&out);
    // Drawn for the sake of the item's paint; the resulting image is not examined.
    scene.render(&painter);
    painter.end();
    // The old picture is shown stretched until the 150 ms wait has passed.
    QCOMPARE(item->processedImage().size(), first);
    QTRY_COMPARE_WITH_TIMEOUT(item->processedImage().size(), QSize(200, 200), 10000);
}

void TestImageItem::scaledCacheWidths_data()
{
    QTest::addColumn<int>("target");
    QTest::addColumn<int>("source");
    QTest::addColumn<int>("width");
    // In these rows the width is the first power of two at or above twice the target: 200 gives
    // 256, 80 gives 128, 60 gives 64.
    QTest::newRow("100 of 5000") << 100 << 5000 << 256;
    QTest::newRow("40 of 5000") << 40 << 5000 << 128;
    QTest::newRow("30 of 5000") << 30 << 5000 << 64;
    // A reduction is never wider than its source: the last two rows stop at 300 and 50, though 30
    // would otherwise ask for 64.
    QTest::newRow("1000 of 300") << 1000 << 300 << 300;
    QTest::newRow("30 of 50") << 30 << 50 << 50;
}

void TestImageItem::scaledCacheWidths()
{
    QFETCH(int, target);
    QFETCH(int, source);
    QFETCH(int, width);
    QCOMPARE(HV_ImageItem::scaledCacheWidth(target, source), width);
}

void TestImageItem::bandedPreviewOfOneBitPicture()
{
    QImage mono(5000, 3000, QImage::Format_Mono);
    mono.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    mono.fill(1);
    for (int y = 0; y < 1500; ++y) {
        for (int x = 0; x < 5000; ++x)
            mono.setPixel(x, y, 0);
    }
    const QImage preview = HV_ImageItem::makeCanvasPreview(mono);
    // 3000 * 2048 / 5000 is 1228.8, and the fraction is cut off, not rounded. Black then ends near
    // row 614, well between the two samples.
    QCOMPARE(preview.size(), QSize(2048, 1228));
    // A one-bit format could not hold the greys that averaging produces, so the preview has full
    // colour.
    QCOMPARE(preview.format(), QImage::Format_RGB32);
    QCOMPARE(preview.pixelColor(100, 100), QColor(Qt::black));
    QCOMPARE(preview.pixelColor(100, 1100), QColor(Qt::white));
    QVERIFY(HV_ImageItem::makeCanvasPreview(QImage()).isNull());
}

void TestImageItem::smallInAViewDrawnFromThePool_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("format");
    QTest::addColumn<bool>("engraved");
    // Engraved: 240 mm at 254 lines an inch, 2400 dots across, dithered.
    QTest::newRow("engraving picture") << QSize(1200, 800) << int(QImage::Format_RGB32) << true;
    QTest::newRow("photo") << QSize(2400, 1600) << int(QImage::Format_RGB32) << false;
    QTest::newRow("grey photo") << QSize(2400, 1600) << int(QImage::Format_Grayscale8) << false;
    QTest::newRow("photo with alpha") << QSize(2400, 1600) << int(QImage::Format_ARGB32) << false;
}

// A picture drawn at under half its size in a view is drawn from a
// reduction that the pool makes: the view's paint draws the picture
// unfiltered until it lands, then what a smooth reduction of the picture
// draws, within one level; the same again after a zoom step that asks for
// another reduction. A scene drawn without a view (an export) is drawn
// reduced at once.
void TestImageItem::smallInAViewDrawnFromThePool()
{
    QFETCH(QSize, size);
    QFETCH(int, format);
    QFETCH(bool, engraved);
    QGraphicsScene scene;
    // Makes every row 240 mm wide on the canvas, at 0.2 or 0.1 mm per pixel, so that the same view
    // scales suit them all.
    const double mmPerPixel = 240.0 / size.width();
    auto *item = new HV_ImageItem(noisePicture(size, QImage::Format(format)), QStringLiteral("photo.png"),
                                  QTransform::fromScale(mmPerPixel, mmPerPixel));
    item->plotProperties()->infill.scanlinesPerInch = 254;
    scene.addItem(item);
    if (engraved) {
        ImageEngraveSettings settings = item->engraveSettings;
        settings.adjusted = true;
        settings.mode = EngraveFloydSteinberg;
        item->setEngraveSettings(settings);
        QTRY_VERIFY_WITH_TIMEOUT(!item->processedImage().isNull(), 60000);
        // The dithered picture has 2400 dots across where the source has 1200 pixels. The
        // reduction has to be made from these dots.
        QCOMPARE(item->processedImage().width(), 2400);
    }
    const auto picture = [&] { return engraved ? item->processedImage() : item->currentImage(); };

    WhiteView white(&scene);
    // 240 mm shown 400 pixels wide: a sixth of the picture's width.
    white.view.setTransform(QTransform::fromScale(400.0 / 240, 400.0 / 240));
    white.view.centerOn(item->sceneBoundingRect().center());
    for (double zoom : {1.0, 1.5}) {
        // scale() multiplies onto the present transform: the first pass leaves it as it is, the
        // second shows the picture 600 pixels wide.
        white.view.scale(zoom, zoom);
        const QImage expected = white.expected(*item, picture());
        const QImage first = white.shown();
        // Proves that the paint did not wait for the pool. A match on the first drawing would mean
        // that the reduction had been made on the thread of the user interface.
        QVERIFY2(largestDifference(first, expected) > 1, "the reduction was made by the paint");
        // Each attempt grabs the view again and so repaints it, until the reduction has landed and
        // is used.
        QTRY_VERIFY_WITH_TIMEOUT(largestDifference(white.shown(), expected) <= 1, 60000);
    }
    QVERIFY(item->reductionBytes() > 0);

    // 400 pixels wide ask for a reduction 512 pixels wide: a new one.
    white.view.setTransform(QTransform::fromScale(400.0 / 240, 400.0 / 240));
    white.view.centerOn(item->sceneBoundingRect().center());
    const QImage expected = white.expected(*item, picture());
    QImage exported(white.view.viewport()->size(), QImage::Format_RGB32);
    exported.fill(Qt::white);
    QPainter painter(&exported);
    painter.setTransform(white.view.viewportTransform());
    // Source and target are the same rectangle, so render() adds no scaling of its own and the
    // painter's transform alone places the picture, just as in the view.
    scene.render(&painter, scene.sceneRect(), scene.sceneRect());
    painter.end();
    // Checked once, without waiting: an export has no later repaint that could put a coarse first
    // drawing right.
    QVERIFY(largestDifference(exported, expected) <= 1);
}

void TestImageItem::selectedMoveAsksForRefit()
{
    RefitCountingScene scene;
    auto *item = new HV_ImageItem(coordinateImage(4, 4), QString(), QTransform());
    scene.addItem(item);
    item->moveBy(1, 0);
    QCOMPARE(scene.refitRequests, 0);
    item->setSelected(true);
    item->moveBy(1, 0);
    // Selecting and moving together make a single request, and the move before the selection made
    // none.
    QCOMPARE(scene.refitRequests, 1);
}

// Both moc outputs are included below: one for the test class declared here, one for the shared
// test support header.
INKVANE_TEST_MAIN(TestImageItem)
#include "tst_imageitem.moc"
#include "moc_DocumentTestSupport.cpp"
