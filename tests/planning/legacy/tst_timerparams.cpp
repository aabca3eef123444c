/*
 * Checks the text that getTimerParams prints when it turns timed positions on one axis into step
 * counts and timer settings. The cases build a few states with timerState, run the call inside
 * timerCapture and compare the captured bytes, down to the column padding. A change to the print
 * format therefore breaks them even if the numbers stay right.
 */
#include "common/TestMain.h"

#include "planning/legacy/trajectory/TimerParams.h"

#include <QObject>
#include <QTemporaryFile>
#include <QtTest>

#include <cstdio>
#include <functional>
#include <stdexcept>
#include <unistd.h>

using trajectoryPlanner::MotionState;
using trajectoryPlanner::Point2D;

namespace {

MotionState timerState(double x, double y, double time)
{
    MotionState s;
    s.P = Point2D(x, y);
    s.time = time;
    return s;
}

// Runs the call with standard output redirected into a private file and
// returns what it printed.
QByteArray timerCapture(const std::function<void()> &call)
{
    QTemporaryFile file;
    if (!file.open())
        return QByteArray("cannot open capture file");
    // Text still buffered from earlier output would otherwise end up in the capture file.
    std::fflush(stdout);
    const int saved = ::dup(STDOUT_FILENO);
    ::dup2(file.handle(), STDOUT_FILENO);
    try {
        call();
    } catch (...) {
        // The buffer is flushed while the descriptor still points at the file, then standard
        // output is restored before the exception goes on. Without that, later test output would
        // vanish into the file.
        std::fflush(stdout);
        ::dup2(saved, STDOUT_FILENO);
        ::close(saved);
        throw;
    }
    std::fflush(stdout);
    ::dup2(saved, STDOUT_FILENO);
    ::close(saved);
    // The writes through the duplicated descriptor moved the shared file offset to the end, so
    // reading starts with a rewind.
    file.seek(0);
    return file.readAll();
}

} // namespace

class TestTimerParams : public QObject
{
    Q_OBJECT

private slots:
    void straightMoveAlongX()
    {
        const std::vector<MotionState> states = {timerState(0, 0, 0), timerState(10, 0, 0.5)};
        const QByteArray out = timerCapture([&] { trajectoryPlanner::getTimerParams(states, 0); });
        // 10 units make 625 steps, 0.016 each, and 625 / 0.5 s = 1250 Hz. One step lasts 0.8 ms,
        // or 240 counts at 300 kHz; ARR is one less, 239. RCR is the step count less one, 624.
        QCOMPARE(out, QByteArray("0:\t totalSteps:   625\tstep:     0\ttime  0.0000   0.5000\tsteps/time:   "
                                 "1250.0000Hz\tARR:   239\tRCR:   624\tDir:   1\n"
                                 "TotalSteps : 625\tminARR:239\t(      0.800000 ms)\tmaxARR:239\n"));
    }

    void noSampleThrowsAndPrintsNothing_data()
    {
        QTest::addColumn<int>("axis");
        QTest::addColumn<bool>("empty");
        QTest::newRow("empty list") << 0 << true;
        QTest::newRow("unknown axis") << 2 << false;
    }

    void noSampleThrowsAndPrintsNothing()
    {
        QFETCH(int, axis);
        QFETCH(bool, empty);
        std::vector<MotionState> states;
        if (!empty)
            states = {timerState(0, 0, 0), timerState(10, 0, 0.5)};
        bool thrown = false;
        // The exception is caught inside the captured call. If it left timerCapture, the printed
        // text would be lost and could not be checked for being empty.
        const QByteArray out = timerCapture([&] {
            try {
                trajectoryPlanner::getTimerParams(states, axis);
            } catch (const std::out_of_range &) {
                thrown = true;
            }
        });
        QVERIFY(thrown);
        QVERIFY(out.isEmpty());
    }

    void standingAxisPrintsOnlySummary()
    {
        const std::vector<MotionState> states = {timerState(0, 0, 0), timerState(0.001, 5, 0.5)};
        const QByteArray out = timerCapture([&] { trajectoryPlanner::getTimerParams(states, 0); });
        // The x move of 0.001 is less than one step of 0.016, so no segment line appears, and the
        // y move does not count. The minimum and maximum keep their start values: (1000000 + 1) /
        // 300000 s = 3333.336667 ms.
        QCOMPARE(out, QByteArray("TotalSteps : 0\tminARR:1000000\t(   3333.336667 ms)\tmaxARR:0\n"));
    }

    void reversalFlipsDirection()
    {
        const std::vector<MotionState> states = {timerState(0, 0, 0), timerState(0, 4, 0.5), timerState(0, 2, 1.0),
                                                 timerState(0, 6, 1.5)};
        const QByteArray out = timerCapture([&] { trajectoryPlanner::getTimerParams(states, 1); });
        const QList<QByteArray> lines = out.split('\n');
        // Three segment lines, the summary and the empty piece after the last newline.
        QCOMPARE(lines.size(), 5);
        QVERIFY(lines.at(0).endsWith("Dir:   1"));
        QVERIFY(lines.at(1).endsWith("Dir:  -1"));
        QVERIFY(lines.at(2).endsWith("Dir:   1"));
        // Step counts add up regardless of direction: 4 + 2 + 4 = 10 units at 125 steps per unit
        // on this axis.
        QVERIFY(lines.at(3).startsWith("TotalSteps : 1250\t"));
    }

    void nearSimultaneousSamplesKeepTheFirst()
    {
        // The third state comes 5e-9 after the second and is skipped, so its jump to x = 20 adds
        // no steps.
        const std::vector<MotionState> states = {timerState(0, 0, 0), timerState(10, 0, 0.5),
                                                 timerState(20, 0, 0.5 + 5e-9)};
        const QByteArray out = timerCapture([&] { trajectoryPlanner::getTimerParams(states, 0); });
        QVERIFY(out.startsWith("0:\t totalSteps:   625\t"));
        QVERIFY(out.endsWith("TotalSteps : 625\tminARR:239\t(      0.800000 ms)\tmaxARR:239\n"));
    }

    void tooSlowSegmentReportsArrOverflow()
    {
        const std::vector<MotionState> states = {timerState(0, 0, 0), timerState(0.016, 0, 10)};
        const QByteArray out = timerCapture([&] { trajectoryPlanner::getTimerParams(states, 0); });
        // One step in 10 s needs 300000 * 10 - 1 = 2999999. The error is printed first, and the
        // normal segment line still follows.
        QVERIFY(out.startsWith("\n\nERROR:: getTimerParams: ARR value exceeded for x axis! ARR:2999999\n"));
        QVERIFY(out.contains("ARR:2999999\tRCR:     0\tDir:   1\n"));
    }
};

INKVANE_TEST_MAIN(TestTimerParams)
#include "tst_timerparams.moc"
