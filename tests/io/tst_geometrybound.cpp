/*
 * Checks which shapes and which transforms GeometryBound lets through, and which point it takes as
 * the middle of a drawing. A table function fills the rows and the slot of the same stem fetches
 * one row per run and compares the verdict. A shape is tried for its width, its distance from a
 * frame and its absolute place, measured in mm through the length of one unit. Several rows sit
 * just on either side of a limit, so a shifted limit shows.
 */
#include "common/TestMain.h"

#include "io/GeometryBound.h"

#include <QTest>

#include <cmath>
#include <limits>

// QTest carries column values through the metatype system, so addColumn and QFETCH need this type
// declared there.
Q_DECLARE_METATYPE(QPainterPath)

namespace {

QPainterPath rectangle(double x, double y, double w, double h)
{
    QPainterPath path;
    path.addRect(x, y, w, h);
    return path;
}

// Qt leaves points it finds absurd out of a path; a mapped path keeps them.
QPainterPath mapped(const QPainterPath &path, double scale)
{
    // The squares scaled here start at 1, not 0: a corner at 0 would stay put under 1e36, and 0
    // times infinity is not a number, so the infinite row would no longer test infinity alone.
    return QTransform::fromScale(scale, scale).map(path);
}

} // namespace

class TestGeometryBound : public QObject
{
    Q_OBJECT
private slots:
    void admits_data();
    void admits();
    void middleIgnoresStrayShapes();
    void transforms_data();
    void transforms();
};

void TestGeometryBound::admits_data()
{
    QTest::addColumn<QPainterPath>("shape");
    QTest::addColumn<QRectF>("frame");
    QTest::addColumn<double>("mmPerUnit");
    QTest::addColumn<bool>("admitted");
    const QRectF page(0, 0, 600, 400);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    QTest::newRow("on the page") << rectangle(10, 10, 50, 50) << page << 1.0 << true;
    QTest::newRow("1e7 mm wide") << rectangle(0, 0, 1e7, 10) << page << 1.0 << true;
    QTest::newRow("wider than 1e7 mm") << rectangle(0, 0, 1.0001e7, 10) << page << 1.0 << false;
    // The far side counts: the right edge lies at 600 + 1e7, exactly 1e7 from the page's edge at
    // 600. The next row reaches one unit farther.
    QTest::newRow("1e7 mm off the page's edge") << rectangle(600 + 1e7 - 10, 0, 10, 10) << page << 1.0 << true;
    QTest::newRow("just farther") << rectangle(600 + 1e7 - 9, 0, 10, 10) << page << 1.0 << false;
    QTest::newRow("far in metres") << rectangle(1e4 + 1, 0, 1, 1) << QRectF() << 1000.0 << false;
    QTest::newRow("near in metres") << rectangle(9990, 0, 1, 1) << QRectF() << 1000.0 << true;
    // Map grids lie far from the origin: their frame is where the drawing is.
    QTest::newRow("georeferenced") << rectangle(5.12345e8, 9.801234e9, 3e4, 3e4)
                                   << QRectF(5.12345e8, 9.801234e9, 0, 0) << 1.0 << true;
    // Only 1e5 mm from its frame, well within 1e7, so the absolute limit alone can refuse it.
    QTest::newRow("past 1e12 mm") << rectangle(1.0000001e12, 0, 1, 1) << QRectF(1e12, 0, 0, 0) << 1.0 << false;
    QTest::newRow("not a number") << mapped(rectangle(1, 1, 1, 1), nan) << page << 1.0 << false;
    QTest::newRow("infinite") << mapped(rectangle(1, 1, 1, 1), inf) << page << 1.0 << false;
    QTest::newRow("1e36") << mapped(rectangle(1, 1, 1, 1), 1e36) << page << 1.0 << false;
}

void TestGeometryBound::admits()
{
    QFETCH(QPainterPath, shape);
    QFETCH(QRectF, frame);
    QFETCH(double, mmPerUnit);
    QFETCH(bool, admitted);
    QCOMPARE(GeometryBound(frame, mmPerUnit).admits(shape), admitted);
}

void TestGeometryBound::middleIgnoresStrayShapes()
{
    const QList<QPainterPath> shapes{rectangle(0, 0, 10, 10), rectangle(20, 0, 10, 10), rectangle(1e9, 1e9, 10, 10),
                                     mapped(rectangle(1, 1, 1, 1), 1e36), rectangle(40, 0, 10, 10),
                                     rectangle(60, 0, 10, 10)};
    // The centres lie at x = 5, 25, 45, 65, 1e9 + 5 and 1.5e36. The middle one in order is 45; a
    // mean would be dragged away by the two strays.
    QCOMPARE(GeometryBound::middleOf(shapes), QPointF(45, 5));
    QCOMPARE(GeometryBound::middleOf({}), QPointF());
}

void TestGeometryBound::transforms_data()
{
    QTest::addColumn<QTransform>("transform");
    QTest::addColumn<bool>("admitted");
    QTest::newRow("identity") << QTransform() << true;
    QTest::newRow("rotated and moved") << QTransform().translate(500, -20).rotate(33).scale(2, 0.5) << true;
    // Mapping divides by m33, so this harmless-looking matrix multiplies coordinates by 2^224,
    // about 2.7e67.
    QTest::newRow("m33 = 2^-224") << QTransform(1, 0, 0, 0, 1, 0, 0, 0, std::ldexp(1.0, -224)) << false;
    QTest::newRow("flattened") << QTransform::fromScale(1, 0) << false;
    QTest::newRow("moved 1e300") << QTransform::fromTranslate(1e300, 0) << false;
    QTest::newRow("not a number")
        << QTransform(std::numeric_limits<double>::quiet_NaN(), 0, 0, 1, 0, 0) << false;
}

void TestGeometryBound::transforms()
{
    QFETCH(QTransform, transform);
    QFETCH(bool, admitted);
    QCOMPARE(GeometryBound::admitsTransform(transform), admitted);
}

INKVANE_TEST_MAIN(TestGeometryBound)
#include "tst_geometrybound.moc"
