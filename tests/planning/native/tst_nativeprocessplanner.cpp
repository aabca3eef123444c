#include "common/TestMain.h"

#include "PlannerConfigSupport.h"
#include "PlannerGeometrySupport.h"

#include "planning/native/NativeProcessComposition.h"
#include "planning/native/NativeProcessPlanner.h"
#include "planning/native/QPainterPathNativeAdapter.h"

#include <QPainterPath>

#include <cmath>
#include <functional>

using namespace PlannerGeometryTest;
using namespace PlannerConfigTest;

namespace {

using ProcessEdit = std::function<void(plan::NativeProcessConfig &)>;
using PathMaker = std::function<geo::NativePath()>;

plan::NativeProcessConfig processDefaults(double feed = 100.0)
{
    plan::NativeProcessConfig c;
    c.base = defaultConfig(feed);
    c.combinedSampleLimit = c.base.maxOutputSamples;
    return c;
}

// A circle whose seam lies where the tangent is diagonal, so that the seam
// can be crossed at speed.
geo::NativePath diagonalCircle(double radius = 10.0)
{
    return openPath({geo::NativeCircleArc({0, 0}, radius, kPi / 4, 2 * kPi)}, {}, geo::NativeClosure::Closed);
}

// Its seam tangent is parallel to Y: the default jerk limits leave no axis
// jerk for curvature there, so no nonzero seam speed passes.
geo::NativePath axisCircle()
{
    return openPath({geo::NativeCircleArc({0, 0}, 10, 0, 2 * kPi)}, {}, geo::NativeClosure::Closed);
}

} // namespace

Q_DECLARE_METATYPE(ProcessEdit)
Q_DECLARE_METATYPE(PathMaker)

class TestNativeProcessPlanner : public QObject
{
    Q_OBJECT
private slots:
    void entryChecks_data();
    void entryChecks();
    void cornerSeamThroughAdapter();
    void ladders();
    void threePhaseProcess();
    void fallbackOffReportsNotAttempted();
    void fallbackPlansStoppedSeam();
    void vetoMovesToLowerSpeeds();
};

void TestNativeProcessPlanner::entryChecks_data()
{
    QTest::addColumn<PathMaker>("path");
    QTest::addColumn<ProcessEdit>("edit");
    QTest::addColumn<int>("category");
    QTest::addColumn<int>("code");
    const PathMaker circle = [] { return diagonalCircle(); };
    const PathMaker open = [] { return openPath({geo::NativeCircleArc({0, 0}, 10, 0, 3)}); };
    QTest::newRow("open, bad config") << open << ProcessEdit([](auto &c) { c.base.feed = -1; }) << 2 << 2;
    QTest::newRow("empty") << PathMaker([] { return geo::NativePath(); }) << ProcessEdit([](auto &) {}) << 2 << 1;
    QTest::newRow("periodic base")
        << circle << ProcessEdit([](auto &c) { c.base.boundaryMode = plan::NativeBoundaryMode::Periodic; }) << 1 << 5;
    QTest::newRow("start speed 1e-300") << circle << ProcessEdit([](auto &c) { c.base.startVelocity = 1e-300; }) << 1
                                        << 6;
    QTest::newRow("bad base") << circle << ProcessEdit([](auto &c) { c.base.maxGridPoints = 2; }) << 1 << 8;
    QTest::newRow("min seam above feed") << circle << ProcessEdit([](auto &c) { c.minSeamSpeed = 100.5; }) << 1 << 7;
    QTest::newRow("cancelled") << circle << ProcessEdit([](auto &c) { c.base.cancelRequested = [] { return true; }; })
                               << 7 << 18;
}

void TestNativeProcessPlanner::entryChecks()
{
    QFETCH(PathMaker, path);
    QFETCH(ProcessEdit, edit);
    QFETCH(int, category);
    QFETCH(int, code);
    plan::NativeProcessConfig config = processDefaults();
    edit(config);
    const plan::NativeProcessResult result = plan::planNativeProcess(path(), config);
    QCOMPARE(result.category, category);
    QCOMPARE(result.code, code);
    QVERIFY(result.attempts.empty());
    QVERIFY(result.samples.empty());
}

void TestNativeProcessPlanner::cornerSeamThroughAdapter()
{
    QPainterPath rect;
    rect.addRect(0, 0, 20, 10);
    const auto converted = plan::QPainterPathNativeAdapter::convert(rect, {1e-7, 0.01, 0.1});
    QCOMPARE(converted.paths.size(), std::size_t(1));
    QVERIFY(converted.paths.front().isClosed());
    const plan::NativeProcessResult result = plan::planNativeProcess(converted.paths.front(), processDefaults());
    QCOMPARE(result.category, 2);
    QCOMPARE(result.code, 3);
    QCOMPARE(result.message, std::string("Native process closing seam must support nonzero G2/G3 passage"));
}

void TestNativeProcessPlanner::ladders()
{
    const plan::NativeProcessConfig config = processDefaults();
    const std::vector<double> seam = plan::buildSeamSpeedLadder(config);
    QCOMPARE(seam.size(), std::size_t(32));
    QCOMPARE(seam[0], 100.0);
    QVERIFY(std::abs(seam[1] - 90) < 1e-12);
    QVERIFY(std::abs(seam[2] - 81) < 1e-12);
    QVERIFY(std::abs(seam[3] - 72.9) < 1e-12);
    QVERIFY(std::abs(seam[4] - 65.61) < 1e-12);
    QVERIFY(std::abs(seam[31] - 3.8152) < 1e-4);

    const std::vector<double> rolls = plan::buildRollLengthLadder(100, 300, config);
    const std::vector<double> expected{4.4721, 7.1554, 11.4487, 18.3179, 29.3086,
                                       46.8937, 75.03, 120.048, 192.0768, 300};
    QCOMPARE(rolls.size(), expected.size());
    for (std::size_t i = 0; i < rolls.size(); ++i)
        QVERIFY2(std::abs(rolls[i] - expected[i]) < 1e-3, qPrintable(QString::number(rolls[i])));
    QCOMPARE(plan::buildRollLengthLadder(100, 2, config), std::vector<double>{2.0});
}

void TestNativeProcessPlanner::threePhaseProcess()
{
    const geo::NativePath circle = diagonalCircle();
    const plan::NativeProcessResult result = plan::planNativeProcess(circle, processDefaults());
    QVERIFY2(result.category == 0, result.message.c_str());
    QCOMPARE(result.message, std::string(plan::NativeProcessMessages::kThreePhase));
    QVERIFY(!result.stoppedSeam);
    QVERIFY(result.processSeamSpeed > 0);
    const double length = circle.totalLength;
    const double roll = result.processRollLength;
    const auto &phases = result.phases;
    QCOMPARE(phases[0].firstSample, quint64(0));
    QCOMPARE(phases[1].firstSample, phases[0].sampleCount);
    QCOMPARE(phases[2].firstSample + phases[2].sampleCount, quint64(result.samples.size()));
    for (std::size_t i = 0; i < result.samples.size(); ++i) {
        const plan::NativeProcessSample &s = result.samples[i];
        QCOMPARE(s.time, static_cast<double>(i) * 0.001);
        const int phase = i < phases[1].firstSample ? 0 : i < phases[2].firstSample ? 1 : 2;
        QCOMPARE(s.phase, phase);
        QCOMPARE(s.laserOwned, phase == 1 ? 1 : 0);
        if (phase == 0)
            QVERIFY(s.sourceArcLength >= length - roll - 1e-9 && s.sourceArcLength <= length);
        if (phase == 2)
            QVERIFY(s.sourceArcLength >= 0 && s.sourceArcLength <= roll + 1e-9);
        const geo::NativePathSample on = *circle.sampleAt(s.sourceArcLength);
        QVERIFY(distance(on.position, {s.x, s.y}) <= 1e-7);
    }
    QCOMPARE(result.duration, result.samples.back().time);
    QCOMPARE(result.samples.back().speed, 0.0);
    QCOMPARE(result.samples[phases[1].firstSample].sourceArcLength, 0.0);
}

void TestNativeProcessPlanner::fallbackOffReportsNotAttempted()
{
    plan::NativeProcessConfig config = processDefaults();
    config.allowStoppedSeamFallback = false;
    const plan::NativeProcessResult result = plan::planNativeProcess(axisCircle(), config);
    QCOMPARE(result.category, 3);
    QCOMPARE(result.code, 13);
    const std::string tail = "stopped-seam fallback not attempted";
    QVERIFY2(result.message.size() > tail.size()
                 && result.message.compare(result.message.size() - tail.size(), tail.size(), tail) == 0,
             result.message.c_str());
    QCOMPARE(result.seamCandidatesTried, 32);
    QCOMPARE(result.attempts.size(), std::size_t(32));
    QVERIFY(result.samples.empty());
}

void TestNativeProcessPlanner::fallbackPlansStoppedSeam()
{
    const plan::NativeProcessResult result = plan::planNativeProcess(axisCircle(), processDefaults());
    QCOMPARE(result.category, 0);
    QCOMPARE(result.code, 0);
    QCOMPARE(result.message, std::string(plan::NativeProcessMessages::kStoppedSeam));
    QVERIFY(result.stoppedSeam);
    QCOMPARE(result.processSeamSpeed, 0.0);
    QCOMPARE(result.phases[0].sampleCount, quint64(0));
    QCOMPARE(result.phases[1].sampleCount, quint64(result.samples.size()));
    for (const plan::NativeProcessSample &s : result.samples)
        QCOMPARE(s.laserOwned, 1);
}

void TestNativeProcessPlanner::vetoMovesToLowerSpeeds()
{
    plan::NativeProcessConfig config = processDefaults();
    config.maxSeamSpeedCandidates = 4;
    std::vector<double> offered;
    config.commandStageAcceptance = [&offered](const plan::NativeProcessResult &candidate) {
        offered.push_back(candidate.processSeamSpeed);
        return false;
    };
    const plan::NativeProcessResult result = plan::planNativeProcess(diagonalCircle(), config);
    QCOMPARE(result.category, 3);
    QCOMPARE(result.code, 14);
    QCOMPARE(result.message, std::string("No strictly lower periodic seam speed passed command-stage acceptance"));
    QVERIFY(offered.size() >= 2);
    for (std::size_t i = 1; i < offered.size(); ++i)
        QVERIFY(offered[i] < offered[i - 1]);
    // No fallback plan after a veto: every attempt belongs to a seam rung.
    for (const plan::NativeProcessAttempt &a : result.attempts)
        QVERIFY(a.seamRung >= 1);
}

INKVANE_TEST_MAIN(TestNativeProcessPlanner)
#include "tst_nativeprocessplanner.moc"
