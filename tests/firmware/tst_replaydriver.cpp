#include "common/ChildPeak.h"
#include "common/TestMain.h"

#include "ReplayTestSupport.h"

#include "firmware/FirmwareJob.h"
#include "firmware/FirmwareReplay.h"
#include "firmware/NativeOutlineReplay.h"
#include "firmware/OutlineBlock.h"
#include "firmware/PreviewReplay.h"
#include "firmware/ReplayMachine.h"
#include "firmware/ReplayResult.h"
#include "firmware/StepGrid.h"
#include "machine/AdvanceConfigProperties.h"
#include "machine/FirmwareSettingsBlock.h"

#include <QRandomGenerator>
#include <QSemaphore>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>

using FirmwareReplay::Firmware;
using FirmwareReplay::Machine;
using FirmwareReplay::Progress;
using FirmwareReplay::Result;
using FirmwareReplay::replay;
using FirmwareReplay::Internal::nativeOutlineTestHook;
using FirmwareReplay::Internal::OutlineBlock;
using ReplayTest::FillRow;

Q_DECLARE_METATYPE(FirmwareReplay::Firmware)

namespace {

constexpr unsigned long long kSimulationSamples = 2000000;

const QString kFallbackSummary2 =
    QStringLiteral("2 cut(s) handed to the Legacy planner by the machine (Native could not plan them)");
const QString kTestStop = QStringLiteral("Native stops the job at a cut it cannot plan (test)");

QString outsideBlocksNote(int n)
{
    return QStringLiteral("%1 block(s) lie outside the bed from any start position: the machine refuses them "
                          "(fault light)")
        .arg(n);
}

QString farCutsNote(int n)
{
    return QStringLiteral("%1 cut(s) lie more than 10 mm left of or above the origin: Run cannot send them and "
                          "they arrive about 21 m away")
        .arg(n);
}

QString floorNote(const QString &limit, const QString &value, const QString &floor)
{
    return QStringLiteral("The machine's settings hold an implausible %1 (%2); Preview and Simulation use %3.")
        .arg(limit, value, floor);
}

QString stopNote(int n)
{
    return QStringLiteral("The machine stops the job at that cut (fault light): %1 later cut(s) and fill(s) do "
                          "not run, and the head does not return to the start.")
        .arg(n);
}

Machine bedMachine(double width = 600, double height = 400)
{
    Machine machine;
    machine.bedWidth = width;
    machine.bedHeight = height;
    return machine;
}

QPolygonF polyline(std::initializer_list<QPointF> points) { return QPolygonF(QVector<QPointF>(points)); }

QString cutText(const QVector<QPolygonF> &contours, double cutSpeed = 60)
{
    return ReplayTest::cutBlockText(contours, ReplayTest::outlineSettings(cutSpeed, 300, 10, 60));
}

QString fillText(const QRectF &bounds, int rows = 1, double rowLength = -1, double speed = 500)
{
    QVector<FillRow> fill;
    const double length = rowLength < 0 ? bounds.width() : rowLength;
    for (int i = 0; i < rows; ++i) {
        FillRow row;
        row.y = i * 0.1;
        row.xTo = length;
        fill.append(row);
    }
    return ReplayTest::fillBlockText(bounds, ReplayTest::infillSettings(speed, 300, 30, 0, 0, false), fill);
}

// Five squares side by side, each a contour of its own.
QVector<QPolygonF> fiveSquares()
{
    QVector<QPolygonF> squares;
    for (int i = 0; i < 5; ++i) {
        const double x = 10 + 15 * i;
        squares.append(polyline({{x, 10}, {x + 10, 10}, {x + 10, 20}, {x, 20}, {x, 10}}));
    }
    return squares;
}

Result simulate(const FirmwareJob::Job &job, const Machine &machine = Machine(),
                Firmware firmware = FirmwareReplay::LegacyFirmware, Progress *progress = nullptr,
                unsigned long long limit = kSimulationSamples)
{
    return replay(job, machine, firmware, progress, limit, true, false);
}

// The first field in which two results differ, or an empty text.
QString resultDifference(const Result &a, const Result &b)
{
    if (a.samples.size() != b.samples.size())
        return QStringLiteral("sample count %1 against %2").arg(a.samples.size()).arg(b.samples.size());
    for (int i = 0; i < a.samples.size(); ++i) {
        if (!ReplayTest::sameSample(a.samples.at(i), b.samples.at(i)))
            return QStringLiteral("sample %1").arg(i);
    }
    if (a.markedPaths.size() != b.markedPaths.size())
        return QStringLiteral("marked path count");
    for (int i = 0; i < a.markedPaths.size(); ++i) {
        const FirmwareReplay::MarkedPath &p = a.markedPaths.at(i);
        const FirmwareReplay::MarkedPath &q = b.markedPaths.at(i);
        if (p.points != q.points || p.kind != q.kind || p.firstSample != q.firstSample
            || p.blockIndex != q.blockIndex || p.itemIndex != q.itemIndex)
            return QStringLiteral("marked path %1").arg(i);
    }
    if (a.passes.size() != b.passes.size())
        return QStringLiteral("pass count %1 against %2").arg(a.passes.size()).arg(b.passes.size());
    for (int i = 0; i < a.passes.size(); ++i) {
        const FirmwareReplay::Pass &p = a.passes.at(i);
        const FirmwareReplay::Pass &q = b.passes.at(i);
        if (p.isTravel != q.isTravel || p.markIndex != q.markIndex || p.startTime != q.startTime
            || p.endTime != q.endTime || p.startX != q.startX || p.startY != q.startY || p.endX != q.endX
            || p.endY != q.endY || p.length != q.length || p.maxSpeed != q.maxSpeed || p.maxPower != q.maxPower
            || p.points != q.points || p.times != q.times)
            return QStringLiteral("pass %1").arg(i);
    }
    if (a.contourError != b.contourError)
        return QStringLiteral("contour errors");
    if (a.stride != b.stride || a.samplePeriod != b.samplePeriod || a.tickCount != b.tickCount)
        return QStringLiteral("stride or ticks");
    if (a.totalTime != b.totalTime || a.travelTime != b.travelTime)
        return QStringLiteral("times %1 %2 against %3 %4").arg(a.totalTime).arg(a.travelTime).arg(b.totalTime).arg(b.travelTime);
    if (a.maxCutSpeed != b.maxCutSpeed || a.maxCutAccel != b.maxCutAccel || a.maxCutJerk != b.maxCutJerk
        || a.maxTravelSpeed != b.maxTravelSpeed || a.minPower != b.minPower || a.maxPower != b.maxPower)
        return QStringLiteral("totals");
    if (a.notes != b.notes)
        return QStringLiteral("notes:\n%1\nagainst\n%2").arg(a.notes.join('\n'), b.notes.join('\n'));
    if (a.error != b.error || a.cancelled != b.cancelled)
        return QStringLiteral("error or cancel");
    return QString();
}

// Jobs that reach every way the driver can run an item.
class RandomJobs
{
public:
    explicit RandomJobs(quint32 seed) : m_random(seed) {}

    double uniform(double from, double to) { return from + m_random.bounded(to - from); }
    int count(int from, int to) { return from + int(m_random.bounded(quint32(to - from + 1))); }
    bool chance(int percent) { return int(m_random.bounded(100u)) < percent; }

    QPolygonF contour(double originX, double originY)
    {
        QPolygonF points;
        if (chance(8))
            return points;
        QPointF at(originX + uniform(-15, 15), originY + uniform(-15, 15));
        const int n = chance(8) ? 1 : count(2, 30);
        double heading = uniform(0, 6.28);
        for (int i = 0; i < n; ++i) {
            points.append(at);
            heading += uniform(-1.5, 1.5);
            const double step = uniform(0.2, 6.0);
            at += QPointF(std::cos(heading) * step, std::sin(heading) * step);
        }
        if (n > 3 && chance(40))
            points.append(points.first());
        return points;
    }

    QString cutBlock(int contours)
    {
        const double x = uniform(-20, 320);
        const double y = uniform(-20, 220);
        QVector<QPolygonF> all;
        for (int i = 0; i < contours; ++i)
            all.append(contour(x, y));
        return ReplayTest::cutBlockText(
            all, ReplayTest::outlineSettings(uniform(10, 120), uniform(80, 400), uniform(0, 20), uniform(20, 80)));
    }

    QString fillBlock()
    {
        const QRectF bounds(uniform(-10, 260), uniform(-10, 180), uniform(5, 50), uniform(2, 10));
        QVector<FillRow> rows;
        const int n = count(1, 12);
        for (int i = 0; i < n; ++i) {
            FillRow row;
            row.y = i * bounds.height() / n;
            row.xTo = bounds.width();
            for (double from = bounds.left() + uniform(0, 5); from < bounds.right(); from += uniform(2, 9))
                row.spans.append(QPointF(from, std::min(bounds.right(), from + uniform(0.5, 4))));
            rows.append(row);
        }
        const auto infill = ReplayTest::infillSettings(uniform(50, 900), uniform(150, 400), uniform(5, 60), count(0, 2),
                                                       uniform(-0.5, 0.5), chance(50));
        return ReplayTest::fillBlockText(bounds, infill, rows);
    }

    QString imageBlock()
    {
        const int width = count(6, 30);
        const int height = count(2, 6);
        QVector<QVector<uchar>> grey(height, QVector<uchar>(width, 255));
        for (QVector<uchar> &row : grey) {
            for (uchar &pixel : row)
                pixel = chance(45) ? 0 : 255;
        }
        const QRectF rect(uniform(0, 250), uniform(0, 180), width * 0.1, height * 0.1);
        const auto infill =
            ReplayTest::infillSettings(uniform(100, 700), 300, uniform(10, 50), count(0, 2), 0.2, chance(30));
        return ReplayTest::imageBlockText(rect, infill, grey);
    }

    // Six thousand empty outlines cost 900 s of estimate and take no time:
    // an item that always runs in place.
    QString heavyCutBlock()
    {
        QVector<QPolygonF> contours{polyline({{uniform(-30, -5), 50}, {20, 60}, {25, 40}})};
        contours.insert(contours.size(), 6000, QPolygonF());
        return ReplayTest::cutBlockText(contours, ReplayTest::outlineSettings(80, 300, 10, 60));
    }

    // Short rows cost a quarter second each in the estimate.
    QString heavyFillBlock() { return fillText(QRectF(uniform(-20, 50), 30, 5, 400), 3700, 0.05, 800); }

    // More small items than a batch holds.
    QStringList manySmallCuts(bool finalFirmware)
    {
        QVector<QPolygonF> contours;
        for (int i = 0; i < 560; ++i) {
            const double x = 5 + (i % 40) * 7.0;
            const double y = 5 + (i / 40) * 7.0;
            contours.append(polyline({{x, y}, {x + 0.6, y + 0.3}}));
        }
        if (finalFirmware)
            return {ReplayTest::cutBlockText(contours, ReplayTest::outlineSettings(100, 400, 0, 40))};
        QStringList blocks;
        for (const QPolygonF &c : qAsConst(contours))
            blocks.append(ReplayTest::cutBlockText({c}, ReplayTest::outlineSettings(100, 400, 0, 40)));
        return blocks;
    }

    // Outlines that are all empty: an item with a body and no move first.
    QString emptyCutBlock() { return cutText({QPolygonF(), QPolygonF()}); }

private:
    QRandomGenerator m_random;
};

// The global pool at one thread, where every item runs in place, and at
// eight, where batches run in parallel.
void addThreadRows()
{
    QTest::addColumn<int>("threads");
    QTest::newRow("one thread") << 1;
    QTest::newRow("eight threads") << 8;
}

// The final firmware's head refuses the job's last cut block.
void stopAtLastCut(const FirmwareJob::Job &job)
{
    int lastCut = -1;
    for (int b = 0; b < job.blocks.size(); ++b) {
        if (job.blocks.at(b).kind == FirmwareJob::Block::Cut)
            lastCut = b;
    }
    nativeOutlineTestHook() = [lastCut](const OutlineBlock &block, int) { return block.blockIndex == lastCut; };
}

// A job of every kind of block and item, on a machine with a bed; with
// `stop`, the machine refuses its last cut block.
FirmwareJob::Job randomJob(quint32 seed, bool finalFirmware, bool stop, Machine &machine)
{
    RandomJobs random(seed);
    QStringList blocks;
    // Right after the start: an item that does not move first heads a batch.
    if (!finalFirmware)
        blocks.append(random.emptyCutBlock());
    const int count = random.count(5, 10);
    for (int i = 0; i < count; ++i) {
        const int kind = random.count(0, 5);
        if (kind <= 2)
            blocks.append(random.cutBlock(random.count(1, 25)));
        else if (kind <= 3)
            blocks.append(random.fillBlock());
        else if (kind <= 4)
            blocks.append(random.imageBlock());
        else if (!finalFirmware)
            blocks.append(random.emptyCutBlock());
    }
    blocks.insert(random.count(0, blocks.size()), finalFirmware ? random.heavyFillBlock() : random.heavyCutBlock());
    const QStringList small = random.manySmallCuts(finalFirmware);
    const int at = random.count(0, blocks.size());
    for (int i = small.size() - 1; i >= 0; --i)
        blocks.insert(at, small.at(i));
    const FirmwareJob::Job job = ReplayTest::parsedJob(blocks, random.chance(50), random.chance(50));
    machine = bedMachine(300, 200);
    machine.originX = random.uniform(0, 10);
    if (stop)
        stopAtLastCut(job);
    return job;
}

struct ThreadCount
{
    explicit ThreadCount(int threads) : m_saved(QThreadPool::globalInstance()->maxThreadCount())
    {
        QThreadPool::globalInstance()->setMaxThreadCount(threads);
    }
    ~ThreadCount() { QThreadPool::globalInstance()->setMaxThreadCount(m_saved); }

private:
    int m_saved;
};

// What the preview window's replay, Simulate or the job preview, gave.
struct WindowReplay
{
    double totalTime = 0.0;
    int passes = 0;
    QStringList notes;
};

// The replay the preview window runs for `mode`, "simulate" or "preview",
// on `firmware`, "legacy" or "final".
WindowReplay windowReplay(const QString &mode, const QString &firmware, const FirmwareJob::Job &job,
                          const Machine &machine = Machine())
{
    // Batches form only on a pool of several threads, whatever this machine has.
    const ThreadCount pool(std::max(4, QThreadPool::globalInstance()->maxThreadCount()));
    const Firmware which =
        firmware == QLatin1String("final") ? FirmwareReplay::FinalFirmware : FirmwareReplay::LegacyFirmware;
    WindowReplay run;
    if (mode == QLatin1String("simulate")) {
        const Result result = simulate(job, machine, which);
        run.totalTime = result.totalTime;
        run.passes = result.passes.size();
        run.notes = result.notes;
    } else {
        const FirmwareReplay::PreviewResult result =
            FirmwareReplay::previewReplay(job, QList<int>(), machine, which, nullptr, true);
        run.totalTime = result.totalTime;
        run.passes = result.passes.size();
        run.notes = result.replayNotes;
    }
    return run;
}

// The machine whose limits a firmware settings block holds, read the way the
// program reads it from a machine.
Machine machineOfBlock(const QByteArray &block)
{
    return Machine(FirmwareReplay::MachineLimits(AdvanceConfigProperties::fromFirmwareBlock(block)));
}

} // namespace

class TestReplayDriver : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();

    void startDwellOnly_data();
    void startDwellOnly();
    void bedCheck_data();
    void bedCheck();
    void farCutsCountedPerContour();
    void firstOutsideMoveInJobOrder_data();
    void firstOutsideMoveInJobOrder();
    void finalFirmwareStopsAtRefusedCut_data();
    void finalFirmwareStopsAtRefusedCut();
    void userNotes_data();
    void userNotes();
    void strideFromEstimate_data();
    void strideFromEstimate();
    void strideOfJobs_data();
    void strideOfJobs();
    void cancelBeforeRun();
    void cancelFromAnotherThread_data();
    void cancelFromAnotherThread();
    void progressOnlyRises_data();
    void progressOnlyRises();
    void threadCountDoesNotChangeResult_data();
    void threadCountDoesNotChangeResult();
    void rowsKilometresApartReplayInBoundedMemory_data();
    void rowsKilometresApartReplayInBoundedMemory();
    void limitsBelowFloorsReplayAtFloors_data();
    void limitsBelowFloorsReplayAtFloors();
    void spentBatchRoomDoesNotChangeResult_data();
    void spentBatchRoomDoesNotChangeResult();
    void implausibleSettingsReplayInBoundedTimeAndMemory_data();
    void implausibleSettingsReplayInBoundedTimeAndMemory();
    void cutsFarSlowerThanPricedStayWithinBatchRoom();
    void shortCutsOfFullBatchPlanOnce_data();
    void shortCutsOfFullBatchPlanOnce();
};

void TestReplayDriver::cleanup() { nativeOutlineTestHook() = nullptr; }

void TestReplayDriver::startDwellOnly_data()
{
    QTest::addColumn<bool>("home");
    QTest::addColumn<double>("seconds");
    QTest::newRow("unhomed") << false << 0.61;
    QTest::newRow("homed") << true << 0.71;
}

void TestReplayDriver::startDwellOnly()
{
    QFETCH(bool, home);
    QFETCH(double, seconds);
    for (const bool returning : {false, true}) {
        const Result result = simulate(ReplayTest::parsedJob({}, home, returning), bedMachine());
        QVERIFY(std::fabs(result.totalTime - seconds) < 1e-6);
        QVERIFY(std::fabs(result.travelTime - seconds) < 1e-6);
        // The standstill's time is held in single precision.
        QVERIFY(std::llabs(qint64(result.tickCount) - std::llround(seconds * 1000)) <= 1);
        QVERIFY(result.passes.isEmpty());
        QVERIFY(result.notes.isEmpty());
        QVERIFY(!result.cancelled);
    }
}

void TestReplayDriver::bedCheck_data()
{
    QTest::addColumn<double>("bed");
    QTest::addColumn<bool>("home");
    QTest::addColumn<QRectF>("bounds");
    QTest::addColumn<bool>("outside");
    QTest::newRow("no bed") << 0.0 << false << QRectF(-5, 10, 20, 10) << false;
    QTest::newRow("homed, left of the origin") << 600.0 << true << QRectF(-5, 10, 20, 10) << false;
    QTest::newRow("unhomed, left of the origin") << 600.0 << false << QRectF(-5, 10, 20, 10) << true;
    QTest::newRow("unhomed, inside") << 600.0 << false << QRectF(5, 10, 20, 10) << false;
    QTest::newRow("homed, past the far edge") << 600.0 << true << QRectF(590, 10, 20, 10) << true;
    QTest::newRow("homed, wider than the bed") << 600.0 << true << QRectF(-100, 10, 650, 10) << true;
    QTest::newRow("homed, far above") << 600.0 << true << QRectF(5, -401, 20, 10) << true;
}

void TestReplayDriver::bedCheck()
{
    QFETCH(double, bed);
    QFETCH(bool, home);
    QFETCH(QRectF, bounds);
    QFETCH(bool, outside);
    const Result result = simulate(ReplayTest::parsedJob({fillText(bounds)}, home), bedMachine(bed, 2 * bed / 3));
    QCOMPARE(result.notes.contains(outsideBlocksNote(1)), outside);
    if (bed == 0.0)
        QVERIFY(result.notes.isEmpty());
}

void TestReplayDriver::farCutsCountedPerContour()
{
    const QVector<QPolygonF> contours{polyline({{20000.5, 5}, {20000.5, 8}, {20003, 8}}),
                                      polyline({{10, 10}, {20, 10}}),
                                      polyline({{30, 10}, {30, 20000.5}})};
    const FirmwareJob::Job job = ReplayTest::parsedJob({cutText(contours, 150)});
    QCOMPARE(job.blocks.first().contours.first().first().x(), 20000.5);
    const Result result = replay(job, Machine(), FirmwareReplay::LegacyFirmware, nullptr, 0, false, true);
    QCOMPARE(result.notes, QStringList{farCutsNote(2)});
}

void TestReplayDriver::firstOutsideMoveInJobOrder_data() { addThreadRows(); }

void TestReplayDriver::firstOutsideMoveInJobOrder()
{
    QFETCH(int, threads);
    const ThreadCount pool(threads);
    // The first block always runs in place; the second, on eight threads,
    // in a parallel batch.
    QVector<QPolygonF> heavy{polyline({{-7.5, 50}, {20, 60}})};
    heavy.insert(1, 6000, QPolygonF());
    const FirmwareJob::Job job =
        ReplayTest::parsedJob({cutText(heavy), cutText({polyline({{350, 40}, {360, 40}})})});
    Machine machine = bedMachine(300, 200);
    machine.originX = 2;
    const Result result = simulate(job, machine);
    QCOMPARE(result.notes,
             (QStringList{outsideBlocksNote(2),
                          QStringLiteral("2 move(s) go to a point outside the bed (first at X -7.5, Y 50.0, from a "
                                         "head start at X 2.0, Y 0.0): the machine refuses such a move and stays "
                                         "where it is. The simulation still draws them.")}));
}

void TestReplayDriver::finalFirmwareStopsAtRefusedCut_data() { addThreadRows(); }

void TestReplayDriver::finalFirmwareStopsAtRefusedCut()
{
    QFETCH(int, threads);
    const ThreadCount pool(threads);
    nativeOutlineTestHook() = [](const OutlineBlock &, int contour) { return contour == 2; };
    const QVector<QPolygonF> squares = fiveSquares();
    const FirmwareJob::Job job = ReplayTest::parsedJob({cutText(squares)}, true, true);
    QVERIFY(job.returnToOrigin);
    const Result result = simulate(job, bedMachine(), FirmwareReplay::FinalFirmware);

    // The two squares before it are cut by the native planner: no fallback.
    QCOMPARE(result.notes, (QStringList{kTestStop, stopNote(2)}));
    QCOMPARE(result.markedPaths.size(), 3);
    QCOMPARE(result.markedPaths.last().itemIndex, 2);
    // The job ends where the refused cut starts: no cut and no way home.
    const FirmwareReplay::Pass &last = result.passes.last();
    QVERIFY(last.isTravel);
    QCOMPARE(last.endX, FirmwareMotion::onStepGrid(squares.at(2).first().x()));
    QCOMPARE(last.endY, FirmwareMotion::onStepGrid(squares.at(2).first().y()));
    QVERIFY(std::fabs(result.totalTime - last.endTime) < 1e-9);
    for (const FirmwareReplay::Pass &pass : result.passes)
        QVERIFY(pass.markIndex < 2);
}

void TestReplayDriver::userNotes_data()
{
    QTest::addColumn<QStringList>("notes");
    QTest::addColumn<QStringList>("shown");
    QTest::newRow("none") << QStringList() << QStringList();
    QTest::newRow("repeats") << QStringList{"a", "b", "a", "A", "b"} << QStringList{"a", "b", "A"};
    QTest::newRow("fallbacks") << QStringList{"fallback", "a", "fallback", "a"} << QStringList{kFallbackSummary2, "a"};
    QTest::newRow("one fallback")
        << QStringList{"fallback"}
        << QStringList{QStringLiteral("1 cut(s) handed to the Legacy planner by the machine (Native could not plan "
                                      "them)")};
}

void TestReplayDriver::userNotes()
{
    QFETCH(QStringList, notes);
    QTEST(FirmwareReplay::Internal::userNotes(notes), "shown");
}

void TestReplayDriver::strideFromEstimate_data()
{
    QTest::addColumn<double>("estimate");
    QTest::addColumn<qulonglong>("limit");
    QTest::newRow("no limit") << 5000.0 << qulonglong(0);
    QTest::newRow("fits") << 1.0 << qulonglong(1300);
    QTest::newRow("just over") << 1.0 << qulonglong(1299);
    QTest::newRow("an hour, simulation") << 3600.0 << qulonglong(kSimulationSamples);
    QTest::newRow("a day, simulation") << 86400.0 << qulonglong(kSimulationSamples);
    QTest::newRow("at the largest stride") << 1e9 << qulonglong(1);
    QTest::newRow("beyond the largest stride") << 1e12 << qulonglong(1);
}

void TestReplayDriver::strideFromEstimate()
{
    QFETCH(double, estimate);
    QFETCH(qulonglong, limit);
    qint64 expected = 1;
    if (limit > 0) {
        while (expected < (qint64(1) << 30) && 1.3 * estimate / (expected * 0.001) > double(limit))
            expected *= 2;
    }
    QCOMPARE(qint64(FirmwareReplay::Internal::sampleStride(estimate, limit)), expected);
}

void TestReplayDriver::strideOfJobs_data()
{
    QTest::addColumn<double>("rowLength"); // one fill row at 1 mm/s, -1 for no block
    QTest::addColumn<qulonglong>("limit");
    QTest::addColumn<bool>("run");
    // Without blocks the estimate is 1 s (at least), with one fill row
    // 0.61 + 0.2 + length + 0.25.
    QTest::newRow("no blocks, limit 1000") << -1.0 << qulonglong(1000) << true;
    QTest::newRow("no blocks, limit 0") << -1.0 << qulonglong(0) << true;
    QTest::newRow("row of 20 mm, limit 1000") << 20.0 << qulonglong(1000) << true;
    QTest::newRow("row of 5 m, simulation") << 5000.0 << qulonglong(kSimulationSamples) << false;
    QTest::newRow("row of 2000 km, simulation") << 2e6 << qulonglong(kSimulationSamples) << false;
    QTest::newRow("row of 2000 km, one sample") << 2e6 << qulonglong(1) << false;
}

void TestReplayDriver::strideOfJobs()
{
    QFETCH(double, rowLength);
    QFETCH(qulonglong, limit);
    QFETCH(bool, run);
    QStringList blocks;
    double estimate = 1.0;
    if (rowLength >= 0) {
        blocks.append(fillText(QRectF(0, 0, rowLength, 1), 1, rowLength, 1));
        estimate = 0.61 + 0.2 + rowLength + 0.25;
    }
    qint64 expected = 1;
    while (limit > 0 && expected < (qint64(1) << 30) && 1.3 * estimate / (expected * 0.001) > double(limit))
        expected *= 2;
    // Long jobs are only set up: a cancel before the run keeps the stride.
    Progress progress;
    progress.cancel = !run;
    const Result result = simulate(ReplayTest::parsedJob(blocks), Machine(), FirmwareReplay::LegacyFirmware,
                                   &progress, limit);
    QCOMPARE(qint64(result.stride), expected);
    QCOMPARE(result.cancelled, !run);
    if (!run)
        return;
    QCOMPARE(quint64(result.samples.size()), limit == 0 ? 0 : result.tickCount / quint64(expected));
}

void TestReplayDriver::cancelBeforeRun()
{
    const FirmwareJob::Job job = ReplayTest::parsedJob({fillText(QRectF(-5, 10, 20, 10), 5), cutText(fiveSquares())});
    const Result whole = simulate(job, bedMachine());
    QVERIFY(!whole.notes.isEmpty());
    Progress progress;
    progress.cancel = true;
    const Result result = simulate(job, bedMachine(), FirmwareReplay::LegacyFirmware, &progress);
    QVERIFY(result.cancelled);
    QVERIFY(result.samples.isEmpty());
    QVERIFY(result.markedPaths.isEmpty());
    QVERIFY(result.notes.isEmpty());
    QVERIFY(result.contourError.isEmpty());
    QVERIFY(progress.permille < 1000);
}

void TestReplayDriver::cancelFromAnotherThread_data() { addThreadRows(); }

void TestReplayDriver::cancelFromAnotherThread()
{
    QFETCH(int, threads);
    const ThreadCount pool(threads);
    QVector<QPolygonF> contours;
    for (int i = 0; i < 40; ++i)
        contours += fiveSquares();
    const FirmwareJob::Job job = ReplayTest::parsedJob({cutText(contours)}, true, true);
    // The replay waits at the fourth contour until this thread has cancelled.
    QSemaphore reached;
    QSemaphore resume;
    nativeOutlineTestHook() = [&](const OutlineBlock &, int contour) {
        if (contour == 3) {
            reached.release();
            resume.tryAcquire(1, 60000);
        }
        return false;
    };
    Progress progress;
    Result result;
    std::unique_ptr<QThread> worker(QThread::create([&] {
        result = simulate(job, bedMachine(), FirmwareReplay::FinalFirmware, &progress);
    }));
    worker->start();
    QVERIFY(reached.tryAcquire(1, 60000));
    progress.cancel = true;
    resume.release();
    QVERIFY(worker->wait(120000));

    QVERIFY(result.cancelled);
    QVERIFY(result.samples.isEmpty());
    QVERIFY(result.markedPaths.isEmpty());
    QVERIFY(result.notes.isEmpty());
    QVERIFY(progress.permille < 1000);
}

void TestReplayDriver::progressOnlyRises_data()
{
    QTest::addColumn<int>("threads");
    QTest::addColumn<Firmware>("firmware");
    QTest::newRow("legacy, one thread") << 1 << FirmwareReplay::LegacyFirmware;
    QTest::newRow("final, one thread") << 1 << FirmwareReplay::FinalFirmware;
    QTest::newRow("final, eight threads") << 8 << FirmwareReplay::FinalFirmware;
}

void TestReplayDriver::progressOnlyRises()
{
    QFETCH(int, threads);
    QFETCH(Firmware, firmware);
    const ThreadCount pool(threads);
    QStringList blocks;
    for (int i = 0; i < 30; ++i)
        blocks.append(cutText(fiveSquares()));
    const FirmwareJob::Job job = ReplayTest::parsedJob(blocks);
    Progress progress;
    // What the work items see while they run (the final firmware's cuts
    // pass the hook): the run is not finished yet, so never 1000.
    std::atomic<int> highestWhileCutting{0};
    nativeOutlineTestHook() = [&](const OutlineBlock &, int) {
        const int now = progress.permille;
        int seen = highestWhileCutting;
        while (now > seen && !highestWhileCutting.compare_exchange_weak(seen, now)) {
        }
        return false;
    };
    Result result;
    std::unique_ptr<QThread> worker(QThread::create([&] { result = simulate(job, Machine(), firmware, &progress); }));
    worker->start();
    // The replay stores 1000 before it returns and frees its buffers, so the
    // last value may be read while the thread still runs; what matters from
    // out here is that no read ever falls or passes 1000.
    int last = 0;
    while (!worker->wait(1)) {
        const int now = progress.permille;
        QVERIFY2(now >= last, qPrintable(QStringLiteral("%1 after %2").arg(now).arg(last)));
        QVERIFY(now <= 1000);
        last = now;
    }
    QCOMPARE(progress.permille.load(), 1000);
    QVERIFY(!result.cancelled);
    QCOMPARE(result.markedPaths.size(), 150);
    QVERIFY(highestWhileCutting <= 999);
    // In place, every cut follows the progress of the one before.
    if (firmware == FirmwareReplay::FinalFirmware && threads == 1)
        QVERIFY(highestWhileCutting > 0);
}

void TestReplayDriver::threadCountDoesNotChangeResult_data()
{
    QTest::addColumn<quint32>("seed");
    QTest::addColumn<Firmware>("firmware");
    QTest::addColumn<qulonglong>("limit");
    QTest::addColumn<bool>("preview");
    QTest::addColumn<bool>("stop"); // the machine refuses a cut late in the job
    const auto legacy = FirmwareReplay::LegacyFirmware;
    const auto final = FirmwareReplay::FinalFirmware;
    QTest::newRow("legacy") << 1u << legacy << qulonglong(kSimulationSamples) << false << false;
    QTest::newRow("final") << 2u << final << qulonglong(kSimulationSamples) << false << false;
    QTest::newRow("legacy, raised stride") << 3u << legacy << qulonglong(4000) << false << false;
    QTest::newRow("final, raised stride") << 4u << final << qulonglong(20000) << false << false;
    QTest::newRow("legacy, preview") << 5u << legacy << qulonglong(0) << true << false;
    QTest::newRow("final, preview") << 6u << final << qulonglong(0) << true << false;
    QTest::newRow("final, stopped") << 7u << final << qulonglong(kSimulationSamples) << false << true;
}

void TestReplayDriver::threadCountDoesNotChangeResult()
{
    QFETCH(quint32, seed);
    QFETCH(Firmware, firmware);
    QFETCH(qulonglong, limit);
    QFETCH(bool, preview);
    QFETCH(bool, stop);
    Machine machine;
    const FirmwareJob::Job job = randomJob(seed, firmware == FirmwareReplay::FinalFirmware, stop, machine);
    QVERIFY(job.error.isEmpty());

    Result results[2];
    const int threadCounts[2] = {1, 8};
    for (int i = 0; i < 2; ++i) {
        const ThreadCount pool(threadCounts[i]);
        results[i] = replay(job, machine, firmware, nullptr, limit, !preview, preview);
    }
    const Result &one = results[0];
    QVERIFY(!one.passes.isEmpty());
    QVERIFY(one.notes.size() >= 2);
    QCOMPARE(one.notes.contains(kTestStop), stop);
    if (limit > 0 && limit < kSimulationSamples)
        QVERIFY(one.stride > 1);
    const QString difference = resultDifference(one, results[1]);
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
}

void TestReplayDriver::rowsKilometresApartReplayInBoundedMemory_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("firmware");
    // Each row replays seven hours in milliseconds. The suite takes each mode
    // once, each with another firmware; scripts/replay-sweep.sh takes all.
    const bool all = qEnvironmentVariableIntValue("INKVANE_SWEEP_STRIDE") == 1;
    QTest::newRow("simulate, legacy") << "simulate" << "legacy";
    if (all)
        QTest::newRow("simulate, final") << "simulate" << "final";
    if (all)
        QTest::newRow("preview, legacy") << "preview" << "legacy";
    QTest::newRow("preview, final") << "preview" << "final";
}

// A fill block whose two rows lie 10 km apart, followed by a small cut: a
// few hundred bytes of job text, and seven hours of travel inside the
// block. Its output must stream into the result, never be held whole for
// a batch, so the run's peak memory stays far from what 25 million
// buffered milliseconds would take.
void TestReplayDriver::rowsKilometresApartReplayInBoundedMemory()
{
    QFETCH(QString, mode);
    QFETCH(QString, firmware);
    INKVANE_MEASURE_PEAK_IN_CHILD(qint64(1) << 30);
    QVector<FillRow> rows(2);
    rows[0].xTo = 20;
    rows[0].spans = {QPointF(12, 20)};
    rows[1].y = 1e7;
    rows[1].xTo = 20;
    rows[1].spans = {QPointF(12, 20)};
    const QString text =
        ReplayTest::fillBlockText(QRectF(10, 10, 20, 1e7), ReplayTest::infillSettings(500, 300, 30, 0, 0, false), rows)
        + cutText(fiveSquares());
    QVERIFY(text.size() < 1000);
    const FirmwareJob::Job job = FirmwareJob::parse(text);
    QVERIFY2(job.error.isEmpty(), qPrintable(job.error));

    const WindowReplay run = windowReplay(mode, firmware, job);
    // The travel between the rows alone, at the 400 mm/s the head allows.
    QVERIFY2(run.totalTime > 1e7 / 400, qPrintable(QString::number(run.totalTime)));
    if (mode == QLatin1String("preview"))
        QCOMPARE(run.passes, 2); // one pass a block
}

void TestReplayDriver::limitsBelowFloorsReplayAtFloors_data()
{
    QTest::addColumn<Firmware>("firmware");
    QTest::addColumn<bool>("preview");
    QTest::newRow("legacy") << FirmwareReplay::LegacyFirmware << false;
    QTest::newRow("final") << FirmwareReplay::FinalFirmware << false;
    QTest::newRow("legacy, preview") << FirmwareReplay::LegacyFirmware << true;
    QTest::newRow("final, preview") << FirmwareReplay::FinalFirmware << true;
}

// A limit below its floor is replayed exactly as the floor itself would be,
// and says so once, however many moves it slowed.
void TestReplayDriver::limitsBelowFloorsReplayAtFloors()
{
    QFETCH(Firmware, firmware);
    QFETCH(bool, preview);
    QVector<FillRow> rows(3);
    for (int i = 0; i < rows.size(); ++i) {
        rows[i].y = i * 0.5;
        rows[i].xTo = 3;
        rows[i].spans = {QPointF(1.5, 3.5)};
    }
    const FirmwareJob::Job job = ReplayTest::parsedJob(
        {cutText({polyline({{1, 1}, {3, 1}}), polyline({{4, 1}, {6, 1}, {6, 2}})}),
         ReplayTest::fillBlockText(QRectF(1, 5, 3, 1), ReplayTest::infillSettings(500, 300, 30, 0, 0, false), rows)},
        false, true);
    QVERIFY(job.error.isEmpty());

    // Close below the floors: taken as they are, they give a slower job,
    // not an endless one.
    Machine below = bedMachine();
    below.travelSpeed = 0.05;
    below.fillJerk = 0.5;
    below.cutAccel = 0.5;
    Machine atFloors = below;
    atFloors.travelSpeed = 0.1;
    atFloors.fillJerk = 1;
    atFloors.cutAccel = 1;
    const Result floored = replay(job, below, firmware, nullptr, preview ? 0 : kSimulationSamples, !preview, preview);
    const Result expected =
        replay(job, atFloors, firmware, nullptr, preview ? 0 : kSimulationSamples, !preview, preview);
    // Slow enough to show the floors were used, not the limits given.
    QVERIFY(expected.totalTime > 100);

    Result sameNotes = floored;
    sameNotes.notes = expected.notes;
    const QString difference = resultDifference(sameNotes, expected);
    QVERIFY2(difference.isEmpty(), qPrintable(difference));

    QStringList rest = floored.notes;
    QCOMPARE(rest.removeAll(floorNote("travel speed", "0.05 mm/s", "0.1 mm/s")), 1);
    QCOMPARE(rest.removeAll(floorNote("fill / image jerk", "0.5 mm/s³", "1 mm/s³")), 1);
    QCOMPARE(rest.removeAll(floorNote("cutting acceleration", "0.5 mm/s²", "1 mm/s²")), 1);
    QCOMPARE(rest, expected.notes);
}

void TestReplayDriver::spentBatchRoomDoesNotChangeResult_data()
{
    QTest::addColumn<quint32>("seed");
    QTest::addColumn<Firmware>("firmware");
    QTest::addColumn<bool>("preview");
    QTest::addColumn<qlonglong>("room"); // segments every batch may buffer
    QTest::addColumn<bool>("stop");
    const auto legacy = FirmwareReplay::LegacyFirmware;
    const auto final = FirmwareReplay::FinalFirmware;
    QTest::newRow("legacy, no room") << 11u << legacy << false << 0ll << false;
    QTest::newRow("final, no room") << 12u << final << false << 0ll << false;
    QTest::newRow("final, a few thousand segments") << 14u << final << false << 12000ll << false;
    QTest::newRow("final, preview, no room") << 15u << final << true << 0ll << false;
    QTest::newRow("final, stopped, no room") << 16u << final << false << 0ll << true;
}

// Items whose output outgrew their batch's room run again in place: the
// result is the one a single thread gives.
void TestReplayDriver::spentBatchRoomDoesNotChangeResult()
{
    QFETCH(quint32, seed);
    QFETCH(Firmware, firmware);
    QFETCH(bool, preview);
    QFETCH(qlonglong, room);
    QFETCH(bool, stop);
    Machine machine;
    const FirmwareJob::Job job = randomJob(seed, firmware == FirmwareReplay::FinalFirmware, stop, machine);
    QVERIFY(job.error.isEmpty());
    const unsigned long long limit = preview ? 0 : kSimulationSamples;

    Result inPlace;
    {
        const ThreadCount pool(1);
        inPlace = replay(job, machine, firmware, nullptr, limit, !preview, preview);
    }
    const ThreadCount pool(8);
    const Result spent = FirmwareReplay::Internal::replayWithBatchRoom(job, machine, firmware, nullptr, limit,
                                                                       !preview, preview, room);
    QVERIFY(!inPlace.passes.isEmpty());
    QCOMPARE(inPlace.notes.contains(kTestStop), stop);
    const QString difference = resultDifference(inPlace, spent);
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
}

void TestReplayDriver::implausibleSettingsReplayInBoundedTimeAndMemory_data()
{
    rowsKilometresApartReplayInBoundedMemory_data();
}

// A settings block as a machine could send it, with a travel speed of
// 2.9e-11 mm/s and a travel jerk of 1.1e-38 mm/s³, and a job of two cut
// blocks and a fill: taken as they are, the travel between the cuts would
// last for millennia, and a parallel batch would buffer it. The second
// block's long edges make the final firmware hand its cuts to the
// combined planner part way, which travels to where the native motion
// ended.
void TestReplayDriver::implausibleSettingsReplayInBoundedTimeAndMemory()
{
    QFETCH(QString, mode);
    QFETCH(QString, firmware);
    INKVANE_MEASURE_PEAK_IN_CHILD_WITHIN(qint64(1) << 30, 30000);
    AdvanceConfigProperties config = defaultAdvanceConfig(1);
    config.travel.speed = 2.9e-11;
    config.travel.jerk = 1.1e-38;
    const QByteArray settings = config.toFirmwareBlock().toByteArray();
    QCOMPARE(settings.size(), 116);

    QVector<QPolygonF> longEdges;
    for (int i = 0; i < 3; ++i) {
        const double x = 10 + 12 * i;
        longEdges.append(polyline({{x, 30}, {x + 10, 30}, {x + 10, 136.26}}));
    }
    QVector<FillRow> rows(4);
    for (int i = 0; i < rows.size(); ++i) {
        rows[i].y = i * 0.5;
        rows[i].xTo = 20;
        rows[i].spans = {QPointF(102, 108), QPointF(112, 118)};
    }
    const auto infill = ReplayTest::infillSettings(500, 300, 30, 0, 0, false);
    const QString text = cutText(fiveSquares()) + cutText(longEdges, 30)
                         + ReplayTest::fillBlockText(QRectF(100, 10, 20, 2), infill, rows);
    const FirmwareJob::Job job = FirmwareJob::parse(text);
    QVERIFY2(job.error.isEmpty(), qPrintable(job.error));

    const WindowReplay run = windowReplay(mode, firmware, job, machineOfBlock(settings));
    // The first travel alone, 14 mm at 0.1 mm/s.
    QVERIFY2(run.totalTime > 140, qPrintable(QString::number(run.totalTime)));
    QCOMPARE(run.notes.count(floorNote("travel speed", "2.9e-11 mm/s", "0.1 mm/s")), 1);
    QCOMPARE(run.notes.count(floorNote("travel jerk", "1.1e-38 mm/s³", "1 mm/s³")), 1);
    if (firmware == QLatin1String("final"))
        QVERIFY2(run.notes.first().contains("handed to the Legacy planner"), qPrintable(run.notes.join('\n')));
}

// A cutting jerk of 100 mm/s³ is above its floor, yet each 10 mm square
// then takes some 550 s where its price says one: sixteen of them in one
// batch would buffer 8,800 s of output (over 500 MiB). The batch's room
// holds 1,800 s, and the squares past it run again, in place.
void TestReplayDriver::cutsFarSlowerThanPricedStayWithinBatchRoom()
{
    INKVANE_MEASURE_PEAK_IN_CHILD(qint64(400) << 20);
    AdvanceConfigProperties config = defaultAdvanceConfig(1);
    config.cutting.jerk = 100;
    QVector<QPolygonF> squares;
    for (int i = 0; i < 16; ++i) {
        const double x = 10 + 15 * (i % 8);
        const double y = 10 + 15 * (i / 8);
        squares.append(polyline({{x, y}, {x + 10, y}, {x + 10, y + 10}, {x, y + 10}, {x, y}}));
    }
    const FirmwareJob::Job job = FirmwareJob::parse(cutText(squares));
    QVERIFY2(job.error.isEmpty(), qPrintable(job.error));

    const WindowReplay run =
        windowReplay("simulate", "final", job, machineOfBlock(config.toFirmwareBlock().toByteArray()));
    QVERIFY2(run.totalTime > 16 * 500, qPrintable(QString::number(run.totalTime)));
}

void TestReplayDriver::shortCutsOfFullBatchPlanOnce_data()
{
    QTest::addColumn<qlonglong>("room"); // segments every batch may buffer; 0: the replay's own
    QTest::addColumn<bool>("again");     // whether cuts past the room are planned a second time
    QTest::newRow("the replay's room") << 0ll << false;
    QTest::newRow("a few thousand segments") << 6000ll << true;
}

// On eight pool threads a batch takes 512 items: 600 cuts of a millimetre
// fill one, and their output is far below the replay's room, so each cut is
// planned once. Past a small room the cuts that overflow are planned again,
// in place, to the same result.
void TestReplayDriver::shortCutsOfFullBatchPlanOnce()
{
    QFETCH(qlonglong, room);
    QFETCH(bool, again);
    QVector<QPolygonF> cuts;
    for (int i = 0; i < 600; ++i) {
        const double x = 10 + 3 * (i % 40);
        const double y = 10 + 3 * (i / 40);
        cuts.append(polyline({{x, y}, {x + 1, y}}));
    }
    const FirmwareJob::Job job = FirmwareJob::parse(cutText(cuts));
    QVERIFY2(job.error.isEmpty(), qPrintable(job.error));
    const Machine machine;

    Result inPlace;
    {
        const ThreadCount pool(1);
        inPlace = simulate(job, machine, FirmwareReplay::FinalFirmware);
    }
    std::atomic<int> plans{0};
    nativeOutlineTestHook() = [&plans](const OutlineBlock &, int) {
        plans.fetch_add(1, std::memory_order_relaxed);
        return false;
    };
    const ThreadCount pool(8);
    const Result batched = room > 0
        ? FirmwareReplay::Internal::replayWithBatchRoom(job, machine, FirmwareReplay::FinalFirmware, nullptr,
                                                        kSimulationSamples, true, false, room)
        : simulate(job, machine, FirmwareReplay::FinalFirmware);
    nativeOutlineTestHook() = nullptr;
    if (again)
        QVERIFY2(plans.load() > cuts.size(), qPrintable(QString::number(plans.load())));
    else
        QCOMPARE(plans.load(), cuts.size());
    const QString difference = resultDifference(inPlace, batched);
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
}

INKVANE_TEST_MAIN(TestReplayDriver)
#include "tst_replaydriver.moc"
