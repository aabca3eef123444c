/*
 * Holds offsetPolygonsRaster to the exact polygon offset that HV_Clipper computes, and
 * squaredDistanceTransform to a brute-force search. Shapes go in as integer Clipper paths at 1000
 * units per millimetre and come back as QPolygonF outlines in millimetres. Because a raster
 * outline cannot match point for point, the tests compare areas, the area of the difference,
 * bounding boxes and outline counts. Other tests fix what a declined, empty or cancelled call
 * returns and leaves in the output list.
 */
#include "common/GeometryClipperSupport.h"
#include "common/TestMain.h"

#include "geometry/HV_Clipper.h"
#include "geometry/RasterOffset.h"

#include <QRectF>

#include <cmath>
#include <limits>
#include <random>

using ClipperLib::Path;
using ClipperLib::Paths;

namespace {

// The square extends from its lowest corner (x, y), so squarePath(5, 5, 30) covers 5000 to 35000
// units on both axes.
Path squarePath(double x, double y, double side)
{
    const auto u = [](double mm) { return ClipperLib::cInt(std::llround(mm * 1000)); };
    return Path{{u(x), u(y)}, {u(x + side), u(y)}, {u(x + side), u(y + side)}, {u(x), u(y + side)}};
}

QRectF bounds(const QList<QPolygonF> &polygons)
{
    QRectF box;
    for (const QPolygonF &p : polygons)
        box = box.united(p.boundingRect());
    return box;
}

// What the exact polygon offset gives for the same shapes.
QList<QPolygonF> exactOffset(HV_Clipper::OffsetContours contours, double distance, bool outerOnly)
{
    // The contours were passed by value, so grouping them leaves the caller's copy as it was.
    contours.groupShapes();
    return HV_Clipper().offset(contours, float(distance), HV_Clipper::RoundCorners, outerOnly, 3.0, -1.0);
}

HV_Clipper::OffsetContours tenMillimetreSquare()
{
    HV_Clipper::OffsetContours contours;
    contours.closed = {squarePath(0, 0, 10)};
    return contours;
}

} // namespace

// addColumn and QFETCH need the type registered with Qt's meta-type system, and the macro has to
// stand outside any namespace.
Q_DECLARE_METATYPE(HV_Clipper::OffsetContours)

class TestRasterOffset : public QObject
{
    Q_OBJECT
private slots:
    void declines_data();
    void declines();
    void emptyInput();
    void roundedSquare();
    void matchesExactOffset_data();
    void matchesExactOffset();
    void ringHole();
    void cancellation_data();
    void cancellation();
    void distanceTransformIsExact_data();
    void distanceTransformIsExact();
};

void TestRasterOffset::declines_data()
{
    QTest::addColumn<HV_Clipper::OffsetContours>("contours");
    QTest::addColumn<double>("distance");
    QTest::newRow("zero") << tenMillimetreSquare() << 0.0;
    QTest::newRow("negative") << tenMillimetreSquare() << -2.0;
    QTest::newRow("NaN") << tenMillimetreSquare() << std::numeric_limits<double>::quiet_NaN();
    QTest::newRow("infinite") << tenMillimetreSquare() << std::numeric_limits<double>::infinity();
    // 1e16 mm is 1e19 units, more than the 9.2e18 a signed 64-bit integer holds.
    QTest::newRow("beyond Clipper's range") << tenMillimetreSquare() << 1e16;
    HV_Clipper::OffsetContours large;
    large.closed = {squarePath(0, 0, 1000)};
    // 19.8 pixels per millimetre over 1002 mm is about 394 million pixels.
    QTest::newRow("1000 mm at 1 mm") << large << 1.0;
    HV_Clipper::OffsetContours wide;
    // 40 000 000 units are 40 000 mm. At the 19.8 pixels per millimetre above, that is about 792
    // 000 pixels across but only about 40 high, so this row tests length rather than area.
    wide.open = {Path{{0, 0}, {40000000, 0}}};
    QTest::newRow("40 m line at 1 mm") << wide << 1.0;
}

void TestRasterOffset::declines()
{
    QFETCH(HV_Clipper::OffsetContours, contours);
    QFETCH(double, distance);
    // The list starts with a stale polygon, so the check below shows that a declined call also
    // clears it.
    QList<QPolygonF> out{QPolygonF({QPointF(1, 1)})};
    QVERIFY(!offsetPolygonsRaster(contours, distance, false, out, {}));
    QVERIFY(out.isEmpty());
}

void TestRasterOffset::emptyInput()
{
    QList<QPolygonF> out{QPolygonF({QPointF(1, 1)})};
    // No shapes counts as success with an empty result, unlike a declined call, which returns
    // false.
    QVERIFY(offsetPolygonsRaster(HV_Clipper::OffsetContours(), 2.0, false, out, {}));
    QVERIFY(out.isEmpty());

    HV_Clipper::OffsetContours onlyEmptyPaths;
    onlyEmptyPaths.closed = {Path()};
    onlyEmptyPaths.open = {Path()};
    out = {QPolygonF({QPointF(1, 1)})};
    QVERIFY(offsetPolygonsRaster(onlyEmptyPaths, 2.0, true, out, {}));
    QVERIFY(out.isEmpty());
}

void TestRasterOffset::roundedSquare()
{
    QList<QPolygonF> out;
    QVERIFY(offsetPolygonsRaster(tenMillimetreSquare(), 5.0, false, out, {}));
    QCOMPARE(out.size(), 1);
    QCOMPARE(out[0].last(), out[0].first());
    // The square, a 10 by 5 strip along each side, and four quarter discs of radius 5 that add up
    // to one whole disc.
    const double expected = 100 + 4 * 50 + 25 * M_PI; // 378.54
    QVERIFY2(qAbs(regionArea(out) - expected) < 0.005 * expected, qPrintable(QString::number(regionArea(out))));
    const QRectF box = bounds(out);
    QVERIFY(qAbs(box.left() + 5) < 0.01 && qAbs(box.top() + 5) < 0.01);
    QVERIFY(qAbs(box.width() - 20) < 0.02 && qAbs(box.height() - 20) < 0.02);
    // Every edge reaches the boundary, so the outline is the exact offset.
    QVERIFY(differenceArea(out, exactOffset(tenMillimetreSquare(), 5.0, false)) < 0.01);
}

void TestRasterOffset::matchesExactOffset_data()
{
    QTest::addColumn<HV_Clipper::OffsetContours>("contours");
    QTest::addColumn<double>("distance");
    QTest::addColumn<bool>("outerOnly");
    QTest::addColumn<int>("outlines");

    // Neighbouring squares stand 2 mm apart and the distance is 3 mm, so the gaps close completely
    // and 400 squares give one outline.
    HV_Clipper::OffsetContours grid;
    for (int i = 0; i < 20; ++i) {
        for (int j = 0; j < 20; ++j)
            grid.closed.push_back(squarePath(i * 3, j * 3, 1));
    }
    QTest::newRow("20 x 20 grid merges") << grid << 3.0 << false << 1;

    HV_Clipper::OffsetContours strokes;
    // The three shapes stay separate: at a distance of 2 mm two of them merge only when less than
    // 4 mm apart, and the nearest pair here is 20 mm apart.
    strokes.open = {Path{{0, 0}, {40000, 0}, {40000, 25000}}, Path{{0, 60000}, {20000, 60000}}};
    strokes.closed = {squarePath(60, 0, 5)};
    QTest::newRow("open polylines are stroked") << strokes << 2.0 << false << 3;

    HV_Clipper::OffsetContours dense;
    for (int k = 0; k < 4000; ++k) {
        // k stops at 3999, so the first point is not repeated; a closed Clipper path closes
        // itself. The radius swings between 26 and 34 mm in 37 waves.
        const double t = k * 2 * M_PI / 4000;
        const double radius = 30 + 4 * std::sin(t * 37);
        const auto u = [](double mm) { return ClipperLib::cInt(std::llround(mm * 1000)); };
        if (dense.closed.empty())
            dense.closed.emplace_back();
        dense.closed[0].emplace_back(u(radius * std::cos(t)), u(radius * std::sin(t)));
    }
    QTest::newRow("wavy outline, outer only") << dense << 1.5 << true << 1;
}

void TestRasterOffset::matchesExactOffset()
{
    QFETCH(HV_Clipper::OffsetContours, contours);
    QFETCH(double, distance);
    QFETCH(bool, outerOnly);
    QFETCH(int, outlines);
    QList<QPolygonF> out;
    QVERIFY(offsetPolygonsRaster(contours, distance, outerOnly, out, {}));
    QCOMPARE(out.size(), outlines);
    for (const QPolygonF &p : out)
        QCOMPARE(p.last(), p.first());
    const QList<QPolygonF> exact = exactOffset(contours, distance, outerOnly);
    const double area = regionArea(exact);
    const double difference = differenceArea(out, exact);
    QVERIFY2(difference < 0.002 * area,
             qPrintable(QStringLiteral("%1 of %2").arg(difference).arg(area)));
}

void TestRasterOffset::ringHole()
{
    // A 30 mm hole is larger than twice the distance.
    HV_Clipper::OffsetContours ring;
    // Both squares run the same way round, so direction does not tell the hole from the outer
    // edge.
    ring.closed = {squarePath(0, 0, 40), squarePath(5, 5, 30)};

    QList<QPolygonF> filled;
    QVERIFY(offsetPolygonsRaster(ring, 3.0, true, filled, {}));
    QCOMPARE(filled.size(), 1);
    QVERIFY(qAbs(regionArea(filled) - (1600 + 4 * 120 + 9 * M_PI)) < 0.5);

    QList<QPolygonF> withHole;
    QVERIFY(offsetPolygonsRaster(ring, 3.0, false, withHole, {}));
    QCOMPARE(withHole.size(), 2);
    // The hole shrinks by 3 mm on each side, from 30 to 24 mm, and is taken off the filled area.
    QVERIFY(qAbs(regionArea(withHole) - (1600 + 4 * 120 + 9 * M_PI - 24 * 24)) < 0.5);
    const QList<QPolygonF> exact = exactOffset(ring, 3.0, false);
    QVERIFY(differenceArea(withHole, exact) < 0.5);
}

void TestRasterOffset::cancellation_data()
{
    QTest::addColumn<int>("cancelAt");
    QTest::addColumn<bool>("result");
    QTest::newRow("after the first transform") << 1 << false;
    QTest::newRow("after the second transform") << 2 << false;
    QTest::newRow("after tracing") << 3 << false;
    QTest::newRow("after the batch") << 4 << false;
    QTest::newRow("at the end") << 5 << false;
    QTest::newRow("never") << 0 << true;
}

// The square gives one run, so one batch: five polls in all.
void TestRasterOffset::cancellation()
{
    QFETCH(int, cancelAt);
    QFETCH(bool, result);
    int calls = 0;
    // Polls count from 1, so cancelAt 0 never matches and the call runs to its end.
    const std::function<bool()> cancelled = [&] { return ++calls == cancelAt; };
    QList<QPolygonF> out;
    QCOMPARE(offsetPolygonsRaster(tenMillimetreSquare(), 5.0, false, out, cancelled), result);
    QCOMPARE(out.isEmpty(), !result);
    // After a poll answers true there must be no further one.
    QCOMPARE(calls, result ? 5 : cancelAt);
}

void TestRasterOffset::distanceTransformIsExact_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("features");
    QTest::newRow("37 x 23, 5 features") << 37 << 23 << 5;
    QTest::newRow("50 x 50, 1 feature") << 50 << 50 << 1;
    QTest::newRow("1 x 40, 2 features") << 1 << 40 << 2;
    QTest::newRow("64 x 17, 60 features") << 64 << 17 << 60;
    QTest::newRow("9 x 9, none") << 9 << 9 << 0;
}

void TestRasterOffset::distanceTransformIsExact()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, features);
    // The seed depends on the size alone, for example 37023 for 37 x 23, so a failing row repeats
    // with the same points.
    std::mt19937 random(uint(width * 1000 + height));
    // 1e20 marks a cell without a feature. It is far above any real squared distance here, at most
    // 49 * 49 + 49 * 49 = 4802.
    std::vector<float> field(std::size_t(width * height), 1e20f);
    std::vector<QPoint> points;
    for (int i = 0; i < features; ++i) {
        const QPoint p(int(random() % uint(width)), int(random() % uint(height)));
        points.push_back(p);
        field[std::size_t(p.y() * width + p.x())] = 0;
    }
    squaredDistanceTransform(field.data(), width, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const float value = field[std::size_t(y * width + x)];
            if (points.empty()) {
                QVERIFY(value >= 1e20f);
                continue;
            }
            int best = std::numeric_limits<int>::max();
            for (const QPoint &p : points)
                best = std::min(best, (p.x() - x) * (p.x() - x) + (p.y() - y) * (p.y() - y));
            // QCOMPARE lets floats differ by one part in 100 000. At 4802 that is under 0.05, so a
            // result off by 1 still fails.
            QCOMPARE(value, float(best));
        }
    }
}

INKVANE_TEST_MAIN(TestRasterOffset)
#include "tst_rasteroffset.moc"
