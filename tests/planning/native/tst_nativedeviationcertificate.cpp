/*
 * Checks the sampling of a path at even arc-length steps, the k-d tree that finds the nearest
 * sample, and the certificate that turns both into an upper bound on how far a source path and its
 * blend lie apart. The bound takes the larger of the two directed sample distances and adds a half
 * spacing and the caller's own allowance, since a point between samples lies at most half a step
 * from one of them. Refused input must give a status and zeroed results.
 */
#include "common/TestMain.h"

#include "PlannerGeometrySupport.h"

#include "planning/native/blending/DeviationCertificate.h"
#include "planning/native/blending/PointKdTree.h"

#include <cmath>
#include <limits>
#include <random>

using namespace PlannerGeometryTest;

namespace {

using Status = geo::UniformSampleStatus;

// Returns the squared distance, as the tree does, so the two compare without a root. An empty list
// leaves the starting infinity in place.
double bruteForceNearest(const std::vector<geo::NativeVec2> &points, geo::NativeVec2 q)
{
    double best = std::numeric_limits<double>::infinity();
    for (const geo::NativeVec2 &p : points)
        best = std::min(best, (p.x - q.x) * (p.x - q.x) + (p.y - q.y) * (p.y - q.y));
    return best;
}

} // namespace

class TestNativeDeviationCertificate : public QObject
{
    Q_OBJECT
private slots:
    void uniformSamples();
    void shortPathGetsItsTwoEnds();
    void invalidInput_data();
    void invalidInput();
    void sampleLimit();
    void identicalCurves();
    void parallelLines();
    void treeAgreesWithBruteForce_data();
    void treeAgreesWithBruteForce();
    void emptyTree();
};

void TestNativeDeviationCertificate::uniformSamples()
{
    // Length 1 at spacing 0.3 needs ceil(1 / 0.3) = 4 intervals, hence 5 points. The step shrinks
    // to 0.25 so that both ends are hit, and half of it is 0.125.
    const geo::UniformPathSamples samples = geo::samplePathUniformly(polyline({{0, 0}, {1, 0}}), 0.3, 100);
    QCOMPARE(samples.status, Status::Ok);
    QCOMPARE(samples.points.size(), std::size_t(5));
    for (std::size_t i = 0; i < 5; ++i)
        QVERIFY(distance(samples.points[i], {0.25 * i, 0}) <= 1e-15);
    QCOMPARE(samples.halfSpacing, 0.125);
}

void TestNativeDeviationCertificate::shortPathGetsItsTwoEnds()
{
    // The length 0.1 is far below the spacing 1.0, but one interval is still made, with half
    // spacing 0.05. The limit counts points, so 2 is just enough and 1 is refused.
    const geo::UniformPathSamples samples = geo::samplePathUniformly(polyline({{1, 1}, {1.1, 1}}), 1.0, 2);
    QCOMPARE(samples.status, Status::Ok);
    QCOMPARE(samples.points.size(), std::size_t(2));
    QVERIFY(samples.points.front() == (geo::NativeVec2{1, 1}));
    QVERIFY(samples.points.back() == (geo::NativeVec2{1.1, 1}));
    QVERIFY(std::fabs(samples.halfSpacing - 0.05) <= 1e-15);
    QCOMPARE(geo::samplePathUniformly(polyline({{1, 1}, {1.1, 1}}), 1.0, 1).status, Status::SampleLimit);
}

void TestNativeDeviationCertificate::invalidInput_data()
{
    QTest::addColumn<double>("length");
    QTest::addColumn<double>("spacing");
    QTest::newRow("spacing 0") << 1.0 << 0.0;
    QTest::newRow("negative spacing") << 1.0 << -1.0;
    QTest::newRow("NaN spacing") << 1.0 << std::numeric_limits<double>::quiet_NaN();
    QTest::newRow("zero length") << 0.0 << 0.1;
    QTest::newRow("infinite length") << std::numeric_limits<double>::infinity() << 0.1;
}

void TestNativeDeviationCertificate::invalidInput()
{
    QFETCH(double, length);
    QFETCH(double, spacing);
    geo::NativePath path = polyline({{0, 0}, {1, 0}});
    // Overwriting the stored length feeds the sampler an infinite value over ordinary finite
    // points. The zero row swaps in a path without segments instead.
    path.totalLength = length;
    if (length == 0.0)
        path = openPath({});
    const geo::UniformPathSamples samples = geo::samplePathUniformly(path, spacing, 1000);
    QCOMPARE(samples.status, Status::Invalid);
    QVERIFY(samples.points.empty());
    QCOMPARE(samples.halfSpacing, 0.0);

    // The bad path or spacing must not be hidden by the sound line on the other side: the status
    // passes through, and bound and count stay at 0.
    const geo::DeviationCertificate certificate = geo::certifyDeviation(path, polyline({{0, 0}, {1, 0}}), spacing, 1000, 0.01);
    QCOMPARE(certificate.status, Status::Invalid);
    QCOMPARE(certificate.bound, 0.0);
    QCOMPARE(certificate.sourceSampleCount, std::uint64_t(0));
}

void TestNativeDeviationCertificate::sampleLimit()
{
    // Length 10 at 0.01 makes 1000 intervals and 1001 points, so a limit of 1000 fails by one.
    const geo::NativePath line = polyline({{0, 0}, {10, 0}});
    QCOMPARE(geo::samplePathUniformly(line, 0.01, 1000).status, Status::SampleLimit);
    QCOMPARE(geo::samplePathUniformly(line, 0.01, 1001).points.size(), std::size_t(1001));
    // A sample limit wins over invalid input on the other side.
    const geo::DeviationCertificate certificate = geo::certifyDeviation(line, openPath({}), 0.01, 1000, 0.0);
    QCOMPARE(certificate.status, Status::SampleLimit);
    QCOMPARE(certificate.bound, 0.0);
}

void TestNativeDeviationCertificate::identicalCurves()
{
    // Two separately built but equal curves are sampled at the same points, so both distances are
    // 0. The bound is not: the half spacing and the 0.001 passed in remain.
    const geo::NativePath curve = openPath({geo::NativeCubicBezier({0, 0}, {1, 2}, {3, -2}, {4, 0})});
    const geo::NativePath copy = openPath({geo::NativeCubicBezier({0, 0}, {1, 2}, {3, -2}, {4, 0})});
    const geo::DeviationCertificate certificate = geo::certifyDeviation(curve, copy, 0.05, 10000, 0.001);
    QCOMPARE(certificate.status, Status::Ok);
    QCOMPARE(certificate.blendToSourceDistance, 0.0);
    QCOMPARE(certificate.sourceToBlendDistance, 0.0);
    QCOMPARE(certificate.sourceHalfSpacing, certificate.blendHalfSpacing);
    QCOMPARE(certificate.bound, certificate.sourceHalfSpacing + 0.001);
    QCOMPARE(certificate.sourceSampleCount, std::uint64_t(std::ceil(curve.totalLength / 0.05) + 1));
}

void TestNativeDeviationCertificate::parallelLines()
{
    // Both lines get 4 intervals, with samples facing each other 0.01 apart. The bound adds up to
    // 0.01 + 0.125 + 0.002 = 0.137.
    const geo::DeviationCertificate certificate =
        geo::certifyDeviation(polyline({{0, 0}, {1, 0}}), polyline({{0, 0.01}, {1, 0.01}}), 0.25, 100, 0.002);
    QCOMPARE(certificate.status, Status::Ok);
    QVERIFY(std::fabs(certificate.blendToSourceDistance - 0.01) <= 1e-15);
    QVERIFY(std::fabs(certificate.sourceToBlendDistance - 0.01) <= 1e-15);
    QVERIFY(std::fabs(certificate.bound - (0.01 + 0.125 + 0.002)) <= 1e-15);
    QCOMPARE(certificate.sourceSampleCount, std::uint64_t(5));
    QCOMPARE(certificate.blendSampleCount, std::uint64_t(5));

    // A blend that strays in one direction only: the bound takes the worse side.
    const geo::DeviationCertificate detour = geo::certifyDeviation(
        polyline({{0, 0}, {1, 0}}), polyline({{0, 0}, {0.5, 0.3}, {1, 0}}), 0.01, 100000, 0.0);
    // The blend, about 1.166 long, is cut into 117 intervals, so its peak at height 0.3 falls
    // midway between samples and the sampled distance stays just under 0.3; the half spacing makes
    // up the difference. Seen from the source, the middle point is only about 0.257 from the
    // slanted sides.
    QCOMPARE(detour.status, Status::Ok);
    QVERIFY(detour.blendToSourceDistance > 0.29);
    QVERIFY(detour.sourceToBlendDistance < detour.blendToSourceDistance);
    QVERIFY(detour.bound >= 0.3);
}

void TestNativeDeviationCertificate::treeAgreesWithBruteForce_data()
{
    QTest::addColumn<bool>("sharedX");
    QTest::newRow("scattered") << false;
    QTest::newRow("many points on one x") << true;
}

void TestNativeDeviationCertificate::treeAgreesWithBruteForce()
{
    QFETCH(bool, sharedX);
    std::mt19937 random(sharedX ? 7 : 11);
    std::uniform_real_distribution<double> coordinate(-50, 50);
    std::vector<geo::NativeVec2> points;
    // With sharedX, two of three points get x = 4 and one in five gets y = 1, so 266 points
    // coincide at (4, 1). Splitting by coordinates alone cannot part them.
    for (int i = 0; i < 2000; ++i) {
        const double x = sharedX && i % 3 != 0 ? 4.0 : coordinate(random);
        // Duplicates too: the tree's order still tells them apart by index.
        const double y = sharedX && i % 5 == 0 ? 1.0 : coordinate(random);
        points.push_back({x, y});
    }
    const geo::PointKdTree tree = geo::PointKdTree::build(points);
    QCOMPARE(tree.nodes.size(), points.size());
    QCOMPARE(tree.root, 0);
    for (int i = 0; i < 1000; ++i) {
        const geo::NativeVec2 q{coordinate(random) * 1.2, coordinate(random) * 1.2};
        QCOMPARE(tree.nearestSquaredDistance(q), bruteForceNearest(points, q));
    }
    // Building again gives the same tree.
    const geo::PointKdTree again = geo::PointKdTree::build(points);
    for (std::size_t i = 0; i < tree.nodes.size(); ++i)
        QCOMPARE(again.nodes[i].point, tree.nodes[i].point);
    QCOMPARE(geo::directedSampleDistance({}, tree), 0.0);
}

void TestNativeDeviationCertificate::emptyTree()
{
    const std::vector<geo::NativeVec2> none;
    const geo::PointKdTree tree = geo::PointKdTree::build(none);
    // An index of -1 stands for no root, and the nearest distance is then infinity, the same
    // answer bruteForceNearest gives for an empty list.
    QCOMPARE(tree.root, -1);
    QVERIFY(std::isinf(tree.nearestSquaredDistance({0, 0})));
}

INKVANE_TEST_MAIN(TestNativeDeviationCertificate)
#include "tst_nativedeviationcertificate.moc"
