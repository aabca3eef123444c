/*
 * Checks how a path item joins, simplifies, paints and caches its outline. The cases build small
 * QPainterPaths whose result can be worked out by hand, pass them to the item or to the free
 * functions beside it, and compare elements, pens or rendered pixels. Slots ending in _data supply
 * rows to the slot of the same name. Thin outlines and the ants phase are set through free
 * functions and outlast a single item, so the case that changes them puts them back before it
 * ends.
 */
#include "common/TestMain.h"

#include "DocumentTestSupport.h"
#include "SceneTestItems.h"
#include "document/CanvasDisplayState.h"
#include "document/HV_PathItem.h"
#include "document/PathDisplay.h"

#include <QImage>
#include <QPainter>

#include <cmath>

namespace {

// Qt measures arc angles counterclockwise from the right. The upper half runs from (10, dy) over
// the top to (-10, dy) and the lower one from (-10, dy) round the bottom to (10, dy), so an upper
// half followed by a lower one meets end to start.
QPainterPath halfCircle(bool upper, double dy)
{
    QPainterPath path;
    const QRectF circle(-10, -10 + dy, 20, 20);
    path.arcMoveTo(circle, upper ? 0 : 180);
    path.arcTo(circle, upper ? 0 : 180, 180);
    return path;
}

int subpathCount(const QPainterPath &path)
{
    int count = 0;
    for (int i = 0; i < path.elementCount(); ++i)
        count += path.elementAt(i).type == QPainterPath::MoveToElement;
    return count;
}

QPointF pointAt(const QPainterPath &path, int i)
{
    return QPointF(path.elementAt(i).x, path.elementAt(i).y);
}

// A zig-zag polyline of lines 0.1 apart.
QPainterPath finePolyline(int elements)
{
    return zigZagPath(elements, 0.1, 0.01);
}

} // namespace

class TestPathItem : public QObject
{
    Q_OBJECT

private slots:
    void defaults();
    void closedSquareUnchanged();
    void halvesJoin_data();
    void halvesJoin();
    void reversedPieceAppended();
    void tolerance_data();
    void tolerance();
    void shortPathsNeverSimplified();
    void displayCacheFollowsPowersOfTwo();
    void appearancePens_data();
    void appearancePens();
    void thinOutlinesAndSelectionPen();
    void fillStateKeyTracksMoves();
    void networkInForce();
    void fillOnlyDrawsNoOutline();
    void selectedMoveAsksForRefit();
    void heavyItemSwitchesToDeviceCache();
};

void TestPathItem::defaults()
{
    QPainterPath rect;
    rect.addRect(0, 0, 5, 5);
    HV_PathItem item(rect);
    QCOMPARE(item.type(), 65545);
    QCOMPARE(item.paletteIndex, -1);
    QCOMPARE(item.renderFlags, 2);
    QVERIFY(!item.hiddenIndividually);
    QVERIFY(!item.lockedIndividually);
    QVERIFY(!item.restoreTransformSet);
    QCOMPARE(item.plotProperties()->name, QStringLiteral("Default"));
    QVERIFY(*item.plotProperties() == *defaultPlotProperties);
    // The line above compares values, this one pointers: the item must hold properties of its own
    // that merely equal the shared defaults.
    QVERIFY(item.plotProperties() != defaultPlotProperties);
    QVERIFY(item.pen().isCosmetic());
    QCOMPARE(item.pen().widthF(), 1.0);
    QCOMPARE(item.pen().color(), QColor(0xD7, 0x4B, 0x41));
    QCOMPARE(item.pen().capStyle(), Qt::SquareCap);
    QCOMPARE(item.pen().joinStyle(), Qt::BevelJoin);
    QCOMPARE(item.brush().style(), Qt::NoBrush);
    QVERIFY(item.flags() & QGraphicsItem::ItemIsSelectable);
    QVERIFY(item.flags() & QGraphicsItem::ItemSendsGeometryChanges);
    QVERIFY(item.shape() == rect);
    // The 5 by 5 rectangle grows by 1 on each side, to a corner at -1 and a size of 5 + 2 = 7. An
    // item without a path gets no such margin, as the next check shows.
    QCOMPARE(item.boundingRect(), QRectF(-1, -1, 7, 7));
    QVERIFY(HV_PathItem().boundingRect().isNull());
    QVERIFY(!item.syncedVectorNetwork());
}

void TestPathItem::closedSquareUnchanged()
{
    QPainterPath square;
    square.addRect(0, 0, 10, 10);
    // Starting from -1 tells a count of 0 that was written from one that was never set.
    int count = -1;
    QVERIFY(HV_PathItem::joinedSubpaths(square, &count) == square);
    QCOMPARE(count, 0);
    QVERIFY(HV_PathItem::joinedClosedSubpaths(square) == square);
    QVERIFY(HV_PathItem::joinedSubpaths(QPainterPath(), &count).isEmpty());
}

void TestPathItem::halvesJoin_data()
{
    QTest::addColumn<double>("gap");
    QTest::addColumn<bool>("joined");
    QTest::newRow("0.05") << 0.05 << true;
    QTest::newRow("0.2") << 0.2 << false;
}

void TestPathItem::halvesJoin()
{
    QFETCH(double, gap);
    QFETCH(bool, joined);
    QPainterPath path = halfCircle(true, 0);
    // addPath keeps the MoveTo of the second half, so the input has two subpaths however small the
    // gap. With a gap of 0.05 the ends to join are (-10, 0) with (-10, 0.05), and (10, 0.05) with
    // (10, 0).
    path.addPath(halfCircle(false, gap));
    int count = -1;
    const QPainterPath result = HV_PathItem::joinedSubpaths(path, &count);
    const QPainterPath kept = HV_PathItem::joinedClosedSubpaths(path);
    if (joined) {
        QCOMPARE(count, 0);
        QCOMPARE(subpathCount(result), 1);
        QCOMPARE(pointAt(result, result.elementCount() - 1), pointAt(result, 0));
        QVERIFY(std::abs(result.boundingRect().width() - 20) < 1e-6);
        QVERIFY(kept == result);
    } else {
        // With pieces left open, joinedSubpaths hands back an empty path and their count, here 2,
        // while joinedClosedSubpaths still returns both halves, unjoined.
        QVERIFY(result.isEmpty());
        QCOMPARE(count, 2);
        QCOMPARE(subpathCount(kept), 2);
        QVERIFY(pointAt(kept, kept.elementCount() - 1) != pointAt(kept, 0));
    }
}

void TestPathItem::reversedPieceAppended()
{
    QPainterPath path;
    path.moveTo(0, 0);
    path.lineTo(10, 0);
    path.moveTo(5, 10); // ends where the chain ends: appended reversed
    path.lineTo(10, 0);
    path.moveTo(5, 10);
    path.lineTo(0, 0);
    const QPainterPath result = HV_PathItem::joinedSubpaths(path);
    QCOMPARE(subpathCount(result), 1);
    QCOMPARE(pointAt(result, 0), QPointF(0, 0));
    QCOMPARE(pointAt(result, 1), QPointF(10, 0));
    // The second piece ran from (5, 10) to (10, 0); turned round, it goes on from (10, 0) to (5,
    // 10). Finding (5, 10) at index 2 also shows that the shared point (10, 0) is stored once.
    QCOMPARE(pointAt(result, 2), QPointF(5, 10));
    QCOMPARE(pointAt(result, result.elementCount() - 1), QPointF(0, 0));
}

void TestPathItem::tolerance_data()
{
    QTest::addColumn<double>("lod");
    QTest::addColumn<double>("tolerance");
    QTest::addColumn<int>("level");
    // The rows fit half a pixel divided by the scale and rounded down to a power of two, with the
    // level as its exponent: 0.5 / 4.1 = 0.122 gives 0.0625, or 2 to the -4, and 0.5 / 3 = 0.167
    // gives 0.125, or 2 to the -3.
    QTest::newRow("4 px/mm") << 4.0 << 0.125 << -3;
    QTest::newRow("4.1 px/mm") << 4.1 << 0.0625 << -4;
    QTest::newRow("3 px/mm") << 3.0 << 0.125 << -3;
    QTest::newRow("3.9 px/mm") << 3.9 << 0.125 << -3;
    QTest::newRow("0.5 px/mm") << 0.5 << 1.0 << 0;
    // Without a positive scale the tolerance is 0, which turns simplification off. The level is 0
    // here as well as for a tolerance of 1.0, so the level alone cannot tell the two apart.
    QTest::newRow("zero") << 0.0 << 0.0 << 0;
    QTest::newRow("negative") << -2.0 << 0.0 << 0;
}

void TestPathItem::tolerance()
{
    QFETCH(double, lod);
    QFETCH(double, tolerance);
    QFETCH(int, level);
    QCOMPARE(displayTolerance(lod), tolerance);
    QCOMPARE(displayToleranceLevel(lod), level);
}

void TestPathItem::shortPathsNeverSimplified()
{
    const QPainterPath short255 = finePolyline(255);
    QCOMPARE(short255.elementCount(), 255);
    // A tolerance of 10 dwarfs steps of 0.1, so it is the element count that spares this path. One
    // element more, at 256, and the path is simplified.
    QVERIFY(simplifyForDisplay(short255, 10.0) == short255);
    HV_PathItem item(short255);
    QVERIFY(item.displayPath(0.01) == short255);

    const QPainterPath long256 = finePolyline(256);
    const QPainterPath simplified = simplifyForDisplay(long256, 0.125);
    QVERIFY(simplified.elementCount() < 256);
    QCOMPARE(pointAt(simplified, simplified.elementCount() - 1), pointAt(long256, 255));
    QVERIFY(simplifyForDisplay(long256, 0.0) == long256);
    QCOMPARE(simplified.fillRule(), long256.fillRule());
}

void TestPathItem::displayCacheFollowsPowersOfTwo()
{
    HV_PathItem item(finePolyline(400));
    // 3.0 and 3.9 both come to a tolerance of 0.125, so they show the same simplified path; 4.1
    // crosses into 0.0625 and needs a finer one.
    const QPainterPath at3 = item.displayPath(3.0);
    const QPainterPath at39 = item.displayPath(3.9);
    QVERIFY(at3 == at39);
    // Same tolerance: the cache hands back its own shared copy.
    QCOMPARE(at39.elementCount(), simplifyForDisplay(item.path(), 0.125).elementCount());
    const QPainterPath at41 = item.displayPath(4.1);
    QVERIFY(at41 == simplifyForDisplay(item.path(), 0.0625));
    QVERIFY(at41.elementCount() > at39.elementCount());
}

void TestPathItem::appearancePens_data()
{
    addRenderFlagsLookRows();
}

void TestPathItem::appearancePens()
{
    QFETCH(int, flags);
    QFETCH(double, width);
    QFETCH(bool, brush);
    HV_PathItem item;
    item.applyAppearance(QColor(10, 20, 30), flags);
    QCOMPARE(item.pen().widthF(), width);
    QVERIFY(item.pen().isCosmetic());
    QCOMPARE(item.brush().style() == Qt::SolidPattern, brush);
    QCOMPARE(item.layerColour(), QColor(10, 20, 30));
    QCOMPARE(pathItemPen(&item).color(), QColor(10, 20, 30));
}

void TestPathItem::thinOutlinesAndSelectionPen()
{
    RefitCountingScene scene;
    auto *item = new HV_PathItem(finePolyline(10));
    scene.addItem(item);
    item->applyAppearance(QColor(Qt::blue), 3);
    QCOMPARE(pathItemPen(item).widthF(), 3.0);
    setThinOutlines(true);
    QCOMPARE(pathItemPen(item).widthF(), 1.0);
    // Thin outlines also give a width of 1, so they are switched off before the selected pen is
    // checked for that same width.
    setThinOutlines(false);
    setAntsPhase(3.0);
    item->setSelected(true);
    const QPen selected = pathItemPen(item);
    QCOMPARE(selected.widthF(), 1.0);
    QVERIFY(selected.isCosmetic());
    QCOMPARE(selected.dashPattern(), QVector<qreal>({5.0, 3.0}));
    QCOMPARE(selected.dashOffset(), 3.0);
    QCOMPARE(selected.color(), QColor(Qt::blue));
    setAntsPhase(9.5);
    // The phase wraps at the length of one dash and gap, 5 + 3 = 8: 9.5 - 8 = 1.5.
    QCOMPARE(antsPhase(), 1.5);
    setAntsPhase(0);
}

void TestPathItem::fillStateKeyTracksMoves()
{
    HV_PathItem item(finePolyline(10));
    const quint64 start = fillStateKey(&item);
    // The key takes the position coarsely: a shift of 0.0001 leaves it the same while 0.001
    // changes it, so tiny numerical noise does not count as a move.
    item.setPos(0.0001, 0);
    QCOMPARE(fillStateKey(&item), start);
    item.setPos(0.001, 0);
    const quint64 moved = fillStateKey(&item);
    QVERIFY(moved != start);
    item.applyAppearance(QColor(Qt::red), 1);
    QVERIFY(fillStateKey(&item) != moved);
    // The key is taken again after the change of look, so that the next comparison shows the
    // effect of the rotation alone.
    const quint64 filled = fillStateKey(&item);
    item.setTransform(QTransform().rotate(1));
    QVERIFY(fillStateKey(&item) != filled);
}

void TestPathItem::networkInForce()
{
    QPainterPath square;
    square.addRect(0, 0, 10, 10);
    const VectorNetwork network = VectorNetwork::fromPainterPath(square);
    HV_PathItem item;
    item.setVectorNetwork(network);
    QCOMPARE(item.networkRevision(), quint64(1));
    QVERIFY(item.syncedVectorNetwork());
    QVERIFY(item.path() == network.strokePath());
    QVERIFY(item.fillPath() == network.outlinePath());

    QPainterPath other;
    other.addEllipse(0, 0, 4, 4);
    // A plain path replaces the network, and from then on the fill and the outline both come from
    // that path.
    item.setPath(other);
    QVERIFY(!item.syncedVectorNetwork());
    QVERIFY(item.fillPath() == other);
    QVERIFY(item.outlinePath() == other);
}

void TestPathItem::fillOnlyDrawsNoOutline()
{
    QGraphicsScene scene;
    QPainterPath square;
    square.addRect(10, 10, 80, 80);
    auto *item = new HV_PathItem(square);
    scene.addItem(item);
    item->renderFlags = 1;
    item->applyAppearance(QColor(0, 0, 255), 1);
    QImage image = renderScene(scene);
    QCOMPARE(image.pixelColor(50, 50), QColor(0, 0, 255));
    QCOMPARE(pixelsAroundSquareEdges(image), 0);
    item->setSelected(true);
    image = renderScene(scene);
    QVERIFY(pixelsAroundSquareEdges(image) > 20);

    // With an outline too, the fill is translucent.
    item->setSelected(false);
    item->renderFlags = 3;
    item->applyAppearance(QColor(0, 0, 255), 3);
    image = renderScene(scene);
    // The image itself stays opaque, because the fill is blended over what lies below. The fill
    // colour has no red, so a red above 100 has to come from the background.
    QCOMPARE(image.pixelColor(50, 50).alpha(), 255);
    QVERIFY(image.pixelColor(50, 50).red() > 100);
}

void TestPathItem::selectedMoveAsksForRefit()
{
    RefitCountingScene scene;
    auto *item = new HV_PathItem(finePolyline(10));
    scene.addItem(item);
    item->setPos(5, 5);
    QCOMPARE(scene.refitRequests, 0);
    item->setSelected(true);
    item->setPos(6, 6);
    QCOMPARE(scene.refitRequests, 1);
    item->setTransform(QTransform::fromScale(2, 2));
    QCOMPARE(scene.refitRequests, 2);

    // Outside such a scene nothing is asked and nothing breaks.
    QGraphicsScene plain;
    auto *other = new HV_PathItem(finePolyline(10));
    plain.addItem(other);
    other->setSelected(true);
    other->setPos(1, 1);
    HV_PathItem loose(finePolyline(5));
    loose.setPos(2, 2);
}

void TestPathItem::heavyItemSwitchesToDeviceCache()
{
    QGraphicsScene scene;
    QPainterPath heavy;
    for (int i = 0; i < 10000; ++i) {
        // Puts 10000 separate short lines on a grid of 100 by 100, two elements each. For i = 257
        // the line starts at (57, 2) and ends at (57.5, 2.5).
        heavy.moveTo(i % 100, i / 100);
        heavy.lineTo(i % 100 + 0.5, i / 100 + 0.5);
    }
    auto *item = new HV_PathItem(heavy);
    scene.addItem(item);
    auto *light = new HV_PathItem(finePolyline(50));
    scene.addItem(light);
    renderScene(scene);
    QCOMPARE(item->cacheMode(), QGraphicsItem::NoCache); // not while painting
    // The switch comes only after control returns to the event loop, which this macro keeps
    // running for up to ten seconds. The light item is checked last, once the heavy one has had
    // its change.
    QTRY_COMPARE_WITH_TIMEOUT(item->cacheMode(), QGraphicsItem::DeviceCoordinateCache, 10000);
    QCOMPARE(light->cacheMode(), QGraphicsItem::NoCache);
}

INKVANE_TEST_MAIN(TestPathItem)
#include "tst_pathitem.moc"
#include "moc_DocumentTestSupport.cpp"
