/*
 * Checks the snapshot of scene objects that a job works from, and the mapping of such a snapshot
 * by a further transform. The scene tests add items and adjust layers before taking the snapshot,
 * because visibility, output, mode and settings are read at that moment. An entry holds either
 * paths in scene coordinates or an image with its placement, and the two kinds fill different
 * fields. The mapping tests build their entries by hand and need no scene.
 */
#include "common/TestMain.h"

#include "document/HV_GroupItem.h"
#include "document/HV_ImageItem.h"
#include "document/HV_PathItem.h"
#include "document/HV_QGraphicsScene.h"
#include "document/SceneTestItems.h"
#include "job/JobItem.h"

#include <QImage>
#include <QTransform>

#include <cmath>

namespace {

// Changes a copy and hands it back through setCutLayer, so the layer's other settings survive. The
// scene must have a layer for the index, as the result of cutLayer is dereferenced at once. Calls
// that give just a mode also turn output and show on.
void setLayer(HV_QGraphicsScene &scene, int paletteIndex, int mode, bool output = true, bool show = true)
{
    CutLayer layer = *scene.cutLayer(paletteIndex);
    layer.mode = mode;
    layer.output = output;
    layer.show = show;
    scene.setCutLayer(paletteIndex, layer);
}

QImage picture(int width, int height)
{
    QImage image(width, height, QImage::Format_Grayscale8);
    // A new QImage has undefined pixels, so filling it keeps image comparisons repeatable.
    image.fill(0);
    return image;
}

// Reduces each entry to one rectangle, in snapshot order. Raster entries have theirs in
// imageSceneRect, the others in sceneBounds.
QList<QRectF> outlineBounds(const QList<JobItem> &snapshot)
{
    QList<QRectF> bounds;
    for (const JobItem &entry : snapshot)
        bounds.append(entry.isRaster ? entry.imageSceneRect : entry.sceneBounds);
    return bounds;
}

} // namespace

class TestJobItem : public QObject
{
    Q_OBJECT

private slots:
    void snapshotTakesVisibleOutputObjects();
    void snapshotMapsPathsToTheScene();
    void snapshotOfAnImage();
    void mapping_data();
    void mapping();
    void mappingPathsAndBounds();
};

// The rectangles and the image sit at different x from 0 to 6, so a rectangle in the result
// identifies its object. Each object that is left out has one reason for it.
void TestJobItem::snapshotTakesVisibleOutputObjects()
{
    HV_QGraphicsScene scene;
    auto *first = makeRectItem(QRectF(0, 0, 1, 1), 1);
    auto *hidden = makeRectItem(QRectF(1, 0, 1, 1), 1);
    auto *plain = makeRectItem(QRectF(2, 0, 1, 1), 3);
    auto *member = makeRectItem(QRectF(3, 0, 1, 1), 3);
    auto *notOutput = makeRectItem(QRectF(4, 0, 1, 1), 4);
    auto *notShown = makeRectItem(QRectF(5, 0, 1, 1), 6);
    // Shares layer 2 with the image below, so the absent picture is what keeps it out.
    auto *noPicture = new HV_ImageItem;
    noPicture->paletteIndex = 2;
    auto *image = new HV_ImageItem(picture(2, 2), QString(), QTransform::fromTranslate(6, 0));
    image->paletteIndex = 2;
    // member lies two groups deep, which lets the test tell the outermost group from the direct
    // parent.
    auto *inner = new HV_GroupItem;
    auto *outer = new HV_GroupItem;
    scene.addItem(outer);
    scene.addItem(inner);
    inner->addMembers({member});
    outer->addMembers({inner});
    addToScene(scene, {first, hidden, plain, outer, notOutput, notShown, noPicture, image});
    scene.setMembersHidden({hidden}, true);
    setLayer(scene, 3, CutLayerFill);
    // Layer 4 fails by output alone and layer 6 by show alone, so either switch is enough to drop
    // a layer's objects.
    setLayer(scene, 4, CutLayerOutline, false, true);
    setLayer(scene, 6, CutLayerOutline, true, false);
    // The layer list decides the order, not the palette index.
    scene.moveCutLayer(scene.cutLayers().indexOf(scene.cutLayer(3)), 0);

    const QList<JobItem> snapshot = takeJobSnapshot(scene);
    // Layer 3 was moved to the front, so its objects at x = 2 and 3 come before those of layers 1
    // and 2. The 2 x 2 pixel image, moved by 6, closes the list.
    QCOMPARE(outlineBounds(snapshot),
             QList<QRectF>({QRectF(2, 0, 1, 1), QRectF(3, 0, 1, 1), QRectF(0, 0, 1, 1), QRectF(6, 0, 2, 2)}));
    QCOMPARE(snapshot.at(0).paletteIndex, 3);
    QCOMPARE(snapshot.at(0).topGroup, nullptr);
    QCOMPARE(snapshot.at(1).topGroup, static_cast<const QGraphicsItem *>(outer));
    QCOMPARE(snapshot.at(2).paletteIndex, 1);
    QCOMPARE(snapshot.at(3).paletteIndex, 2);

    // The layer's mode decides fill and outline.
    QVERIFY(snapshot.at(0).hasFill && !snapshot.at(0).hasOutline);
    QCOMPARE(snapshot.at(0).fillPath, rectPath(QRectF(2, 0, 1, 1)));
    QVERIFY(snapshot.at(0).outlinePath.isEmpty());
    // The test sets no mode for layer 1; the one it starts with gives an outline and no fill.
    QVERIFY(!snapshot.at(2).hasFill && snapshot.at(2).hasOutline);
    QVERIFY(snapshot.at(2).fillPath.isEmpty());
    QVERIFY(snapshot.at(3).isRaster && snapshot.at(3).hasFill && !snapshot.at(3).hasOutline);

    // An object of its own invisible is left out like a hidden layer.
    plain->setVisible(false);
    // Of the four entries only plain goes. member is on the same layer and stays.
    QCOMPARE(takeJobSnapshot(scene).size(), 3);
}

// The quarter turn sends (x, y) to (-y, x), so the 10 x 4 rectangle covers x -4 to 0 and y 0 to
// 10. The position (100, 50) is added afterwards, which gives x 96 to 100 and y 50 to 60.
void TestJobItem::snapshotMapsPathsToTheScene()
{
    HV_QGraphicsScene scene;
    auto *item = makeRectItem(QRectF(0, 0, 10, 4), 0);
    item->setTransform(QTransform().rotate(90));
    item->setPos(100, 50);
    addToScene(scene, {item});
    setLayer(scene, 0, CutLayerFillOutline);
    // Copied after setLayer; an earlier copy would write the old mode back.
    CutLayer layer = *scene.cutLayer(0);
    layer.infill.engraveSpeed = 123;
    layer.outline.cutSpeed = 45;
    scene.setCutLayer(0, layer);

    const QList<JobItem> snapshot = takeJobSnapshot(scene);
    QCOMPARE(snapshot.size(), 1);
    const JobItem &entry = snapshot.first();
    QVERIFY(entry.hasFill && entry.hasOutline && !entry.isRaster);
    QCOMPARE(entry.outlinePath.boundingRect(), QRectF(96, 50, 4, 10));
    QCOMPARE(entry.fillPath.boundingRect(), QRectF(96, 50, 4, 10));
    QCOMPARE(entry.sceneBounds, QRectF(96, 50, 4, 10));
    QCOMPARE(entry.infill.engraveSpeed, 123.0);
    QCOMPARE(entry.outlineSettings.cutSpeed, 45.0);
    QVERIFY(entry.image.isNull());
    // This is what a default QSizeF holds, so an entry made of paths has no image size.
    QCOMPARE(entry.imageSize, QSizeF(-1, -1));
}

void TestJobItem::snapshotOfAnImage()
{
    HV_QGraphicsScene scene;
    // QTransform applies the later rotate(90) to the pixels first and the scale second. The 40 x
    // 20 picture becomes x -20 to 0 and y 0 to 40, then x -10 to 0 and y 0 to 10. The position
    // (10, 20) moves it to x 0 to 10 and y 20 to 30.
    QTransform placement = QTransform::fromScale(0.5, 0.25);
    placement.rotate(90);
    auto *image = new HV_ImageItem(picture(40, 20), QString(), placement);
    image->setPos(10, 20);
    image->paletteIndex = 5;
    ImageEngraveSettings engrave = image->engraveSettings;
    engrave.threshold = 77;
    image->setEngraveSettings(engrave);
    addToScene(scene, {image});

    const QList<JobItem> snapshot = takeJobSnapshot(scene);
    QCOMPARE(snapshot.size(), 1);
    const JobItem &entry = snapshot.first();
    QVERIFY(entry.isRaster && entry.hasFill && !entry.hasOutline);
    QCOMPARE(entry.image, image->currentImage());
    QCOMPARE(entry.orientation, image->sceneOrientation());
    // This rectangle is in pixels, while imageSize below is the extent in the scene.
    QCOMPARE(entry.imageLocalRect, QRectF(0, 0, 40, 20));
    QCOMPARE(entry.sceneTransform, image->sceneTransform());
    // Turned first, then scaled: 20 x 40 pixels become 10 x 10 mm.
    QCOMPARE(entry.imageSceneRect, QRectF(0, 20, 10, 10));
    QCOMPARE(entry.imageSize, QSizeF(10, 10));
    QCOMPARE(entry.engrave.threshold, 77);
}

// The expected values belong to a local rectangle of 40 x 20. The orientation keeps turn and
// mirroring but drops scale and offset.
void TestJobItem::mapping_data()
{
    QTest::addColumn<QTransform>("transform");
    QTest::addColumn<QRectF>("sceneRect");
    QTest::addColumn<QTransform>("orientation");

    QTest::newRow("quarter turn") << QTransform().rotate(90) << QRectF(-20, 0, 20, 40)
                                  << QTransform(0, 1, -1, 0, 0, 0);
    // x becomes -2x + 5, so 0 to 40 turns into 5 to -75; y becomes 3y + 7, so 0 to 20 turns into 7
    // to 67. Of the scale, the orientation keeps just the minus sign in x.
    QTest::newRow("mirrored and scaled") << QTransform(-2, 0, 0, 3, 5, 7) << QRectF(-75, 7, 80, 60)
                                         << QTransform(-1, 0, 0, 1, 0, 0);
    // Every x collapses to 0, which leaves no direction along x, and the orientation is the
    // identity.
    QTest::newRow("degenerate") << QTransform(0, 0, 0, 1, 0, 0) << QRectF(0, 0, 0, 20) << QTransform();
}

void TestJobItem::mapping()
{
    QFETCH(QTransform, transform);
    QFETCH(QRectF, sceneRect);
    QFETCH(QTransform, orientation);

    JobItem entry;
    entry.isRaster = true;
    entry.hasFill = true;
    // The pixel size differs from the local rectangle, so a result computed from the image instead
    // would fail.
    entry.image = picture(4, 2);
    entry.imageLocalRect = QRectF(0, 0, 40, 20);
    entry.sceneTransform = QTransform();
    entry.imageSceneRect = entry.imageLocalRect;
    entry.imageSize = entry.imageLocalRect.size();
    entry.orientation = QTransform();

    const JobItem mapped = mapJobSnapshot({entry}, transform).first();
    QCOMPARE(mapped.imageSceneRect, sceneRect);
    QCOMPARE(mapped.imageSize, sceneRect.size());
    QCOMPARE(mapped.orientation, orientation);
    // The mapping shows in rectangle, size and orientation, while sceneTransform stays as given.
    QCOMPARE(mapped.sceneTransform, QTransform());
    QCOMPARE(mapped.image, entry.image);
}

void TestJobItem::mappingPathsAndBounds()
{
    JobItem shape;
    shape.hasFill = true;
    shape.hasOutline = true;
    shape.fillPath = rectPath(QRectF(0, 0, 10, 5));
    shape.outlinePath = rectPath(QRectF(1, 1, 2, 2));
    shape.sceneBounds = QRectF(0, 0, 10, 5);
    // The transform below would take (3, 4) to (96, 3), so finding (3, 4) in the result shows that
    // the point was not mapped.
    JobItem point;
    point.hasOutline = true;
    point.outlinePath.moveTo(3, 4);
    point.outlinePath.lineTo(3, 4);
    point.sceneBounds = QRectF(3, 4, 0, 0);

    // Turned first, then moved: the 10 x 5 rectangle becomes x -5 to 0 and y 0 to 10, and adding
    // 100 gives x 95 to 100.
    const QTransform turn = QTransform::fromTranslate(100, 0).rotate(90);
    const QList<JobItem> mapped = mapJobSnapshot({shape, point}, turn);
    QCOMPARE(mapped.size(), 2);
    QCOMPARE(mapped.at(0).fillPath.boundingRect(), QRectF(95, 0, 5, 10));
    QCOMPARE(mapped.at(0).outlinePath.boundingRect(), QRectF(97, 1, 2, 2));
    QCOMPARE(mapped.at(0).sceneBounds, QRectF(95, 0, 5, 10));
    // A single point is an empty path and bounds without extent: both stay.
    QCOMPARE(mapped.at(1).sceneBounds, QRectF(3, 4, 0, 0));
    QCOMPARE(mapped.at(1).outlinePath.boundingRect().topLeft(), QPointF(3, 4));
    // Nothing else changes, and the given snapshot stays as it was.
    QCOMPARE(mapped.at(0).imageSize, QSizeF(-1, -1));
    QCOMPARE(shape.fillPath, rectPath(QRectF(0, 0, 10, 5)));
}

INKVANE_TEST_MAIN(TestJobItem)

#include "tst_jobitem.moc"
