/*
 * Checks the geometry and look of a single drawn shape, without the tool that draws it. An item is
 * made from a kind and a start point, setEndPoint or addFreehandPoint gives it its extent, and the
 * tests then read the resulting path, length, angle and bounds. The settings for sides, radius and
 * angle are tried at their limits, and some also on kinds they have no effect on. Only the fill
 * test puts its item into a scene and renders it.
 */
#include "common/TestMain.h"

#include "DocumentTestSupport.h"
#include "document/HV_DrawingItem.h"

#include <QGraphicsScene>
#include <QImage>
#include <QPainter>

#include <cmath>

namespace {

// Returns one point per path element, so it suits paths made of straight lines; in a curve the
// control points would count as corners. A closed polygon repeats its first corner, which is why n
// sides give n + 1 points.
QList<QPointF> polygonCorners(const QPainterPath &path)
{
    QList<QPointF> points;
    for (int i = 0; i < path.elementCount(); ++i)
        points.append(QPointF(path.elementAt(i).x, path.elementAt(i).y));
    return points;
}

bool near(const QPointF &a, const QPointF &b, double tol = 1e-9)
{
    return std::abs(a.x() - b.x()) <= tol && std::abs(a.y() - b.y()) <= tol;
}

} // namespace

class TestDrawingItem : public QObject
{
    Q_OBJECT

private slots:
    void circleFromCentreAndPoint();
    void hexagonCorners();
    void sidesClampedToMaximum_data();
    void sidesClampedToMaximum();
    void lineAngle_data();
    void lineAngle();
    void cornerRadiusClamp();
    void roundedCornersKeepMillimetres();
    void freehandPoints();
    void fixedPenPath();
    void appearanceWidths_data();
    void appearanceWidths();
    void fillOnlyPaintsNoOutline();
    void namesAndLength();
};

void TestDrawingItem::circleFromCentreAndPoint()
{
    // The start point is the centre and the end point lies on the circle: from (10, 10) to (13,
    // 14) is 5, so the circle is 10 across.
    HV_DrawingItem item(HV_DrawingItem::Ellipse, QPointF(10, 10));
    item.setEndPoint(QPointF(13, 14));
    const QRectF bounds = item.path().boundingRect();
    QVERIFY(std::abs(bounds.width() - 10) < 1e-9);
    QVERIFY(std::abs(bounds.height() - 10) < 1e-9);
    QVERIFY(near(bounds.center(), QPointF(10, 10)));
    QVERIFY(item.fillPath() == item.path());
    QVERIFY(item.outlinePath() == item.path());
}

void TestDrawingItem::hexagonCorners()
{
    HV_DrawingItem item(HV_DrawingItem::Polygon, QPointF(0, 0));
    item.setEndPoint(QPointF(10, 0));
    QList<QPointF> corners = polygonCorners(item.path());
    QCOMPARE(corners.size(), 7);
    QVERIFY(near(corners.first(), QPointF(10, 0)));
    QVERIFY(near(corners.last(), corners.first()));
    for (int i = 0; i < 6; ++i) {
        const double a = i * 60.0 * M_PI / 180.0;
        QVERIFY2(near(corners.at(i), QPointF(10 * std::cos(a), 10 * std::sin(a)), 1e-9), qPrintable(QString::number(i)));
    }
    const QPainterPath before = item.path();
    // Two sides are refused and the old count stays, unlike a count that is too large, which is
    // cut down to the maximum.
    item.setPolygonSides(2);
    QCOMPARE(item.polygonSides(), 6);
    QVERIFY(item.path() == before);
    item.setPolygonSides(3);
    QCOMPARE(polygonCorners(item.path()).size(), 4);
}

void TestDrawingItem::sidesClampedToMaximum_data()
{
    QTest::addColumn<int>("asked");
    QTest::addColumn<int>("kept");
    QTest::newRow("1,000") << 1000 << 1000;
    QTest::newRow("1,001") << 1001 << 1000;
    QTest::newRow("2^31-1") << 0x7FFFFFFF << 1000;
}

// Whoever asks (a file, a field, a clone), a polygon has at most 1,000
// corners, and its path is built with that many.
void TestDrawingItem::sidesClampedToMaximum()
{
    QFETCH(int, asked);
    QFETCH(int, kept);
    HV_DrawingItem item(HV_DrawingItem::Polygon, QPointF(0, 0));
    item.setEndPoint(QPointF(10, 0));
    item.setPolygonSides(asked);
    QCOMPARE(item.polygonSides(), kept);
    QCOMPARE(polygonCorners(item.path()).size(), kept + 1);
}

void TestDrawingItem::lineAngle_data()
{
    QTest::addColumn<QPointF>("end");
    QTest::addColumn<double>("angle");
    QTest::newRow("down is 90") << QPointF(0, 10) << 90.0;
    QTest::newRow("right is 0") << QPointF(10, 0) << 0.0;
    QTest::newRow("up is -90") << QPointF(0, -3) << -90.0;
    QTest::newRow("degenerate") << QPointF(1e-10, 0) << 0.0;
}

void TestDrawingItem::lineAngle()
{
    QFETCH(QPointF, end);
    QFETCH(double, angle);
    HV_DrawingItem item(HV_DrawingItem::Line, QPointF(0, 0));
    item.setEndPoint(end);
    QVERIFY(std::abs(item.lineAngle() - angle) < 1e-9);
}

void TestDrawingItem::cornerRadiusClamp()
{
    HV_DrawingItem line(HV_DrawingItem::Line, QPointF(0, 0));
    line.setEndPoint(QPointF(0, 10));
    // Turns the line about its start and keeps its length, so the end goes from (0, 10) to (10,
    // 0).
    line.setLineAngle(0);
    QVERIFY(near(line.endPoint(), QPointF(10, 0)));
    const QPainterPath linePath = line.path();
    // A line stores the radius, but its path does not change.
    line.setCornerRadius(4);
    QCOMPARE(line.cornerRadius(), 4.0);
    QVERIFY(line.path() == linePath);

    HV_DrawingItem rect(HV_DrawingItem::Rectangle, QPointF(0, 0));
    rect.setEndPoint(QPointF(20, 10));
    rect.setCornerRadius(-3);
    QCOMPARE(rect.cornerRadius(), 0.0);
    QCOMPARE(rect.path().elementCount(), 5); // a plain rectangle
    // Other kinds ignore the angle.
    const QPointF end = rect.endPoint();
    rect.setLineAngle(45);
    QCOMPARE(rect.endPoint(), end);
}

void TestDrawingItem::roundedCornersKeepMillimetres()
{
    HV_DrawingItem rect(HV_DrawingItem::Rectangle, QPointF(0, 0));
    rect.setEndPoint(QPointF(40, 40));
    rect.setCornerRadius(5);
    // The scale comes after the radius, and the path has to allow for it: a plain 5 in item units
    // would show as 10 along x on the canvas, so 2.5 is needed there.
    rect.setTransform(QTransform::fromScale(2, 1));
    // On the canvas the straight top edge starts 5 mm from the left corner.
    const QPainterPath scenePath = rect.sceneTransform().map(rect.path());
    const QRectF bounds = scenePath.boundingRect();
    QVERIFY(std::abs(bounds.width() - 80) < 1e-6);
    // The first element of a rounded rectangle starts the top edge after the corner.
    double minTopX = 1e9;
    for (int i = 0; i < scenePath.elementCount(); ++i) {
        const QPainterPath::Element e = scenePath.elementAt(i);
        // Counts only points the outline passes through: the ends of lines, and the end of each
        // curve, which is stored two elements after its CurveToElement. Control points must be
        // left out, as those of the top corners can also have y = 0 and an x nearer the corner
        // than 5.
        const bool onCurve = e.type == QPainterPath::MoveToElement || e.type == QPainterPath::LineToElement
            || (i >= 2 && scenePath.elementAt(i - 2).type == QPainterPath::CurveToElement);
        if (onCurve && std::abs(e.y) < 1e-9)
            minTopX = std::min(minTopX, e.x);
    }
    QVERIFY2(std::abs(minTopX - 5) < 1e-6, qPrintable(QString::number(minTopX)));
}

void TestDrawingItem::freehandPoints()
{
    HV_DrawingItem pen(HV_DrawingItem::Pen, QPointF(0, 0));
    QCOMPARE(pen.freehandPoints().size(), 1);
    QCOMPARE(pen.shapeLength(), 0.0);
    // These two points lie 0.5 and about 0.42 from the last kept one and are dropped. The next,
    // (3, 4), is 5 away and is kept.
    pen.addFreehandPoint(QPointF(0.5, 0));
    pen.addFreehandPoint(QPointF(0.3, 0.3));
    QCOMPARE(pen.freehandPoints().size(), 1);
    pen.addFreehandPoint(QPointF(3, 4));
    pen.addFreehandPoint(QPointF(6, 8));
    QCOMPARE(pen.freehandPoints().size(), 3);
    QVERIFY(std::abs(pen.shapeLength() - 10) < 1e-9);
    // A Catmull-Rom curve through every point.
    const QPainterPath path = pen.path();
    // One move, then three elements for each of the two curve segments, so the segments end at
    // elements 3 and 6.
    QCOMPARE(path.elementCount(), 1 + 2 * 3);
    QVERIFY(near(QPointF(path.elementAt(3).x, path.elementAt(3).y), QPointF(3, 4)));
    QVERIFY(near(QPointF(path.elementAt(6).x, path.elementAt(6).y), QPointF(6, 8)));

    HV_DrawingItem line(HV_DrawingItem::Line, QPointF());
    line.addFreehandPoint(QPointF(5, 5));
    QVERIFY(line.freehandPoints().isEmpty());
}

void TestDrawingItem::fixedPenPath()
{
    HV_DrawingItem item(HV_DrawingItem::Rectangle, QPointF(0, 0));
    QPainterPath given;
    given.addEllipse(QRectF(0, 0, 7, 3));
    // Hands over a finished outline: the item becomes a Pen without points, and moving the end
    // point no longer shapes it.
    item.setFreehandPath(given);
    QCOMPARE(item.shapeKind(), int(HV_DrawingItem::Pen));
    QCOMPARE(item.shapeName(), QStringLiteral("Pen"));
    QVERIFY(item.freehandPoints().isEmpty());
    item.setEndPoint(QPointF(50, 50));
    item.setEndPoint(QPointF(20, 10));
    QVERIFY(item.path() == given);
    // Changing the kind alone leaves the given outline in place. Only the next setEndPoint builds
    // the rectangle, with its 5 elements.
    item.setShapeKind(HV_DrawingItem::Rectangle);
    QVERIFY(item.path() == given);
    item.setEndPoint(QPointF(2, 2));
    QCOMPARE(item.path().elementCount(), 5);
}

void TestDrawingItem::appearanceWidths_data()
{
    addRenderFlagsLookRows();
}

void TestDrawingItem::appearanceWidths()
{
    QFETCH(int, flags);
    QFETCH(double, width);
    QFETCH(bool, brush);
    HV_DrawingItem item(HV_DrawingItem::Rectangle, QPointF());
    item.applyAppearance(QColor(Qt::blue), flags);
    QCOMPARE(item.pen().widthF(), width);
    QVERIFY(item.pen().isCosmetic());
    QCOMPARE(item.brush().style() == Qt::SolidPattern, brush);
    QCOMPARE(item.effectiveColor(), QColor(Qt::blue));
    QCOMPARE(item.appearanceFlags(), flags);
}

void TestDrawingItem::fillOnlyPaintsNoOutline()
{
    QGraphicsScene scene;
    auto *item = new HV_DrawingItem(HV_DrawingItem::Rectangle, QPointF(10, 10));
    item->setEndPoint(QPointF(90, 90));
    item->renderFlags = 1;
    item->applyAppearance(QColor(0, 0, 255), 1);
    scene.addItem(item);
    QImage image = renderScene(scene);
    QCOMPARE(image.pixelColor(50, 50), QColor(0, 0, 255));
    // Rows just outside the fill stay white: no outline drawn.
    QCOMPARE(pixelsAroundSquareEdges(image), 0);

    // Selecting the item draws an outline even on a fill-only shape, so pixels just outside the
    // fill are no longer white.
    item->setSelected(true);
    image = renderScene(scene);
    QVERIFY(pixelsAroundSquareEdges(image) > 20);
}

void TestDrawingItem::namesAndLength()
{
    // The position in this list is the kind number, so the order matters. Number 5 comes after Pen
    // and gets the general name.
    const QStringList names = {"Line", "Rectangle", "Ellipse", "Polygon", "Pen", "Shape"};
    for (int kind = 0; kind < names.size(); ++kind) {
        HV_DrawingItem item(kind, QPointF());
        QCOMPARE(item.shapeName(), names.at(kind));
    }
    HV_DrawingItem odd(9, QPointF());
    QVERIFY(odd.path().isEmpty());
    QVERIFY(odd.boundingRect().isNull());
    HV_DrawingItem line(HV_DrawingItem::Line, QPointF(1, 1));
    // The line spans 3 by 4, so its length is 5 and its rectangle is (1, 1, 3, 4) before the pen
    // width is added.
    line.setEndPoint(QPointF(4, 5));
    QCOMPARE(line.shapeLength(), 5.0);
    // Pen width 1 grows the control-point rectangle by 1 on every side.
    QCOMPARE(line.boundingRect(), QRectF(0, 0, 5, 6));
}

INKVANE_TEST_MAIN(TestDrawingItem)
#include "tst_drawingitem.moc"
