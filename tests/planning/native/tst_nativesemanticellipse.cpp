/*
 * Checks how an ellipse given by a centre, two radii and a scene transform becomes a native path.
 * The outcome of preserveSemanticEllipse is read from a code, a message and an optional path:
 * these tests expect code 0 to come with a path of one arc, and a nonzero code to come with no
 * path. Classification and refusal are driven by data tables, while the remaining tests compare
 * the arc with points, vectors and a perimeter worked out separately. The tests share no state, so
 * they can run singly or in another order.
 */
#include "common/TestMain.h"

#include "PlannerGeometrySupport.h"

#include "planning/native/blending/SemanticEllipse.h"

#include <QTransform>

#include <cmath>
#include <limits>

using namespace PlannerGeometryTest;

namespace {

// NaN makes ordered comparisons false, so a test such as radius <= 0 would let it through;
// refusing it takes an explicit finiteness check.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Infinity is greater than zero, so a positivity check alone would accept it as a radius.
constexpr double kInf = std::numeric_limits<double>::infinity();

} // namespace

class TestNativeSemanticEllipse : public QObject
{
    Q_OBJECT
private slots:
    void shapes_data();
    void shapes();
    void refusals_data();
    void refusals();
    void circleUnderNonUniformScale();
    void sceneTransformMapsLikeQTransform();
    void axisAlignedEllipseThroughItsVertices();
};

void TestNativeSemanticEllipse::shapes_data()
{
    QTest::addColumn<double>("radiusX");
    QTest::addColumn<double>("radiusY");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("kind");
    QTest::newRow("5 and 5") << 5.0 << 5.0 << "Exact semantic circle preserved" << int(geo::NativePrimitiveKind::CircleArc);
    // 1e-14 is about eleven steps of a double near 5, so the two radii really differ as stored.
    // The row shows that circles are recognised within a small tolerance and not by strict
    // equality.
    QTest::newRow("5 and 5 + 1e-14") << 5.0 << 5.0 + 1e-14 << "Exact semantic circle preserved"
                                     << int(geo::NativePrimitiveKind::CircleArc);
    QTest::newRow("5 and 5.001") << 5.0 << 5.001 << "Exact semantic ellipse preserved"
                                 << int(geo::NativePrimitiveKind::EllipseArc);
}

void TestNativeSemanticEllipse::shapes()
{
    QFETCH(double, radiusX);
    QFETCH(double, radiusY);
    QFETCH(QString, message);
    QFETCH(int, kind);
    const geo::SemanticEllipseResult result = geo::preserveSemanticEllipse({3, -2}, radiusX, radiusY, QTransform(), 42);
    QCOMPARE(result.code, 0);
    QCOMPARE(QString::fromStdString(result.message), message);
    // A failed check leaves the test function, so the dereference below is reached only when a
    // path exists.
    QVERIFY(result.path);
    const geo::NativePath &path = *result.path;
    QCOMPARE(path.segments.size(), std::size_t(1));
    QCOMPARE(int(geo::primitiveKind(path.segments[0].primitive)), kind);
    QCOMPARE(path.closure, geo::NativeClosure::Closed);
    // The arc makes a full turn and meets itself at the seam, so the seam is required to be smooth
    // instead of being left to classification.
    QCOMPARE(path.seamJoin.intent, geo::NativeJoinIntent::RequireSmooth);
    QCOMPARE(int(path.statusCode), 0);
    const geo::NativeSegmentProvenance &provenance = path.segments[0].provenance;
    QCOMPARE(provenance.sourceId, std::uint64_t(42));
    QVERIFY(provenance.hasSourceRange);
    QCOMPARE(provenance.sourceEnd, 1.0);
    // Parameter 0 corresponds to angle 0, the end of the X radius: for the first row that is (3 +
    // 5, -2) = (8, -2).
    QVERIFY(distance(path.sampleAt(0)->position, {3 + radiusX, -2}) <= 1e-12);
}

void TestNativeSemanticEllipse::refusals_data()
{
    QTest::addColumn<double>("centerX");
    QTest::addColumn<double>("radiusX");
    QTest::addColumn<QTransform>("transform");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("message");
    const QString bad = "Semantic ellipse center/radii must be finite and radii positive";
    QTest::newRow("radius 0") << 0.0 << 0.0 << QTransform() << 1 << bad;
    QTest::newRow("negative radius") << 0.0 << -1.0 << QTransform() << 1 << bad;
    QTest::newRow("NaN centre") << kNaN << 2.0 << QTransform() << 1 << bad;
    // This matrix is the one the perspective row refuses with code 2. Getting code 1 here pins the
    // order of the checks: centre and radii come before the transform.
    QTest::newRow("infinite radius before a bad transform") << 0.0 << kInf << QTransform(1, 0, 0.01, 0, 1, 0, 0, 0, 1)
                                                            << 1 << bad;
    // The 0.01 sits in the projective column, so the homogeneous divisor varies with x and the
    // image is no longer an affine copy of the ellipse.
    QTest::newRow("perspective") << 0.0 << 2.0 << QTransform(1, 0, 0.01, 0, 1, 0, 0, 0, 1) << 2
                                 << "Semantic ellipse requires an affine scene transform";
    // An infinite offset leaves the matrix affine, so it passes the perspective check and is
    // refused by the finiteness check with code 3.
    QTest::newRow("infinite translation") << 0.0 << 2.0 << QTransform::fromTranslate(kInf, 0) << 3
                                          << "Semantic ellipse scene transform must be finite";
    // Radius and scale are both finite, so the input checks pass, but 1e300 * 1e300 exceeds the
    // range of a double. The failure appears only once the geometry is built, hence the separate
    // code 4.
    QTest::newRow("scale overflows the radius") << 0.0 << 1e300 << QTransform::fromScale(1e300, 1e300) << 4
                                                << "Native geometry rejected the semantic ellipse";
}

void TestNativeSemanticEllipse::refusals()
{
    QFETCH(double, centerX);
    QFETCH(double, radiusX);
    QFETCH(QTransform, transform);
    QFETCH(int, code);
    QFETCH(QString, message);
    const geo::SemanticEllipseResult result = geo::preserveSemanticEllipse({centerX, 0}, radiusX, 2.0, transform, 1);
    QCOMPARE(result.code, code);
    QCOMPARE(QString::fromStdString(result.message), message);
    QVERIFY(!result.path);
}

void TestNativeSemanticEllipse::circleUnderNonUniformScale()
{
    const geo::SemanticEllipseResult result = geo::preserveSemanticEllipse({1, 1}, 3, 3, QTransform::fromScale(2, 1), 0);
    QCOMPARE(result.code, 0);
    // The message follows the radii as given, 3 and 3, while the primitive kind follows the shape
    // after the transform. A circle stretched in one direction therefore reports a circle but is
    // stored as an ellipse arc.
    QCOMPARE(QString::fromStdString(result.message), QString("Exact semantic circle preserved"));
    QCOMPARE(result.path->segments.size(), std::size_t(1));
    QCOMPARE(geo::primitiveKind(result.path->segments[0].primitive), geo::NativePrimitiveKind::EllipseArc);
    const auto &arc = std::get<geo::NativeEllipseArc>(result.path->segments[0].primitive);
    QVERIFY(arc.center == (geo::NativeVec2{2, 1}));
    // Scaling by (2, 1) takes the centre (1, 1) to (2, 1), the X radius vector (3, 0) to (6, 0)
    // and leaves the Y radius vector (0, 3) alone. These products are exact in doubles, so plain
    // equality is enough.
    QVERIFY(arc.cosineVector == (geo::NativeVec2{6, 0}));
    QVERIFY(arc.sineVector == (geo::NativeVec2{0, 3}));
    QCOMPARE(int(result.path->statusCode), 0);
}

void TestNativeSemanticEllipse::sceneTransformMapsLikeQTransform()
{
    QTransform transform;
    // QTransform puts later calls in front, so a point is sheared first, then rotated, then
    // translated. The shear leaves the two radius vectors no longer perpendicular, which a centre,
    // two radii and a rotation angle taken straight from the input would not describe.
    transform.translate(5, -3);
    transform.rotate(30);
    transform.shear(0.2, 0.1);
    const geo::SemanticEllipseResult result = geo::preserveSemanticEllipse({1, 2}, 4, 1.5, transform, 0);
    QCOMPARE(result.code, 0);
    const geo::NativePrimitive &primitive = result.path->segments[0].primitive;
    for (double t : {0.0, 0.125, 0.4, 0.75}) {
        // The arc parameter runs from 0 to 1 over a full turn; 0.125, for example, stands for 45
        // degrees.
        const double theta = 2 * kPi * t;
        const QPointF expected = transform.map(QPointF(1 + 4 * std::cos(theta), 2 + 1.5 * std::sin(theta)));
        const geo::NativeVec2 got = geo::evaluatePrimitive(primitive, t).position;
        QVERIFY(distance(got, {expected.x(), expected.y()}) <= 1e-12);
    }
}

void TestNativeSemanticEllipse::axisAlignedEllipseThroughItsVertices()
{
    const geo::SemanticEllipseResult result = geo::preserveSemanticEllipse({0, 0}, 10, 20, QTransform(), 0);
    QCOMPARE(result.code, 0);
    const geo::NativePath &path = *result.path;
    const geo::NativePrimitive &primitive = path.segments[0].primitive;
    // Quarter steps of the parameter land on the vertices in this order, +X, +Y, -X, -Y, so the
    // check fixes the direction of travel as well as the shape.
    const geo::NativeVec2 vertices[4] = {{10, 0}, {0, 20}, {-10, 0}, {0, -20}};
    for (int i = 0; i < 4; ++i)
        QVERIFY(distance(geo::evaluatePrimitive(primitive, i / 4.0).position, vertices[i]) <= 1e-12);
    // Ramanujan's second approximation is good to far below a micrometre here.
    const double h = std::pow(10.0 - 20.0, 2) / std::pow(10.0 + 20.0, 2);
    // Here h = 100 / 900 = 1/9, which gives a perimeter of about 96.88.
    const double perimeter = kPi * 30 * (1 + 3 * h / (10 + std::sqrt(4 - 3 * h)));
    QVERIFY(std::fabs(path.totalLength - perimeter) <= 1e-6);
    const geo::NativeSeamState seam = path.seamState(geo::NativeJoinTolerances{});
    QCOMPARE(seam, geo::NativeSeamState::Smooth);
}

INKVANE_TEST_MAIN(TestNativeSemanticEllipse)
#include "tst_nativesemanticellipse.moc"
