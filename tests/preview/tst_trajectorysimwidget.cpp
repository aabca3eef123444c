/*
 * Drives a trajectory simulation widget through its buttons, slider, settings and public calls,
 * then reads back labels, enabled states, signals and canvas state. Most tests build a fresh
 * widget, feed it synthetic straight-line data and look up its child controls by object name or
 * visible caption. QSettings is the state shared between tests: the widget reads and writes the
 * planning method there, so a test that depends on the method stores a value before constructing
 * the widget. Tests that need real visibility or keyboard input show the window and wait for it to
 * be exposed first.
 */
#include "common/TestMain.h"

#include "preview/TrajectorySimCanvas.h"
#include "preview/TrajectorySimWidget.h"
#include "app/MessageBoxes.h"

#include <QComboBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QSlider>
#include <QToolButton>

namespace {

// Finds a tool button at any depth by its exact caption and returns the first match, or null if
// there is none. Callers use the result unchecked, so the captions in the tests have to match the
// widget's exactly.
QToolButton *buttonWithText(const QWidget &widget, const QString &text)
{
    for (QToolButton *button : widget.findChildren<QToolButton *>())
        if (button->text() == text)
            return button;
    return nullptr;
}

// Looks up a descendant by both type and object name; a match on the name alone still gives null.
// The object names are therefore part of what the widget must keep stable.
template <typename T>
T *named(const QWidget &widget, const char *name)
{
    return widget.findChild<T *>(QLatin1String(name));
}

// Builds a minimal valid trajectory: one straight path along x with one sample per unit. The
// per-sample lists are filled in the same loop so that they all stay the same length as samples.
TrajectorySimData straightLine(int samples)
{
    TrajectorySimData data;
    for (int i = 0; i < samples; ++i) {
        TrajectorySample sample;
        sample.x = i;
        sample.speed = 10;
        sample.vx = 10;
        data.samples << sample;
        data.samplePoints << QPointF(i, 0);
        data.pathErrors << 0.0f;
        data.accelerations << 0.0f;
        data.jerks << 0.0f;
    }
    // The path needs only its two end points, so 50 samples give a line from (0, 0) to (49, 0).
    data.paths << QPolygonF(QVector<QPointF>{QPointF(0, 0), QPointF(samples - 1, 0)});
    data.pathKinds << 0;
    data.pathStartSamples << 0;
    data.pathCount = 1;
    data.segmentCount = 1;
    // One sample stands for one millisecond, so 4500 samples give a total time of 4.5 s, which the
    // readout test relies on.
    data.totalTime = samples * 0.001;
    data.samplePeriod = 0.001;
    data.valid = true;
    return data;
}

} // namespace

// Qt Test runs the private slots in declaration order, with initTestCase before the rest. A slot
// ending in _data fills the table for the slot of the same name, which then runs once per row.
class TestTrajectorySimWidget : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void startsEmpty();
    void storedMethodSelectsItsEntry_data();
    void storedMethodSelectsItsEntry();
    void busyStripFollowsTheController();
    void trajectoryEnablesTheControls();
    void methodChoiceIsStoredAndAnnounced();
    void hideWhileBusyCancelsOnce();
    void stepsPerTick_data();
    void stepsPerTick();
    void commandTime_data();
    void commandTime();
    void readoutsOfTheCurrentSample();
    void legendOfACutOnlyJob();
    void dismissedNoticeStaysHidden();
    void playbackLocksTheControls();
    void statisticsReportAndStatus();
};

void TestTrajectorySimWidget::initTestCase()
{
    // A default-constructed QSettings picks its storage from these two names, so they must be set
    // before any test touches settings. They also keep the test's values apart from those of other
    // applications.
    QCoreApplication::setOrganizationName(QStringLiteral("Halvik"));
    QCoreApplication::setApplicationName(QStringLiteral("InkvaneSimWidgetTest"));
    // QSignalSpy records signal arguments as QVariant, so the enum has to be known to the
    // meta-type system before planningMethodChosen is spied on.
    qRegisterMetaType<FiberInkvane::TrajectoryPlanning::Method>();
}

void TestTrajectorySimWidget::startsEmpty()
{
    TrajectorySimWidget widget;
    QCOMPARE(widget.windowTitle(), QStringLiteral("Firmware Simulation"));
    QCOMPARE(widget.size(), QSize(900, 650));
    // The layout must fit in the default width of 900; a wider minimum would force the window to
    // grow. The actual width is passed as the failure message.
    QVERIFY2(widget.minimumSizeHint().width() <= 900, qPrintable(QString::number(widget.minimumSizeHint().width())));
    for (const char *text : {"Toolpath", "Velocity", "Power", "Pwr / Vel", "Accel", "Jerk", "Error", "Stats", "Graphs"})
        QVERIFY2(!buttonWithText(widget, QLatin1String(text))->isEnabled(), text);
    QSlider *slider = named<QSlider>(widget, "simPlaybackSlider");
    QVERIFY(!slider->isEnabled());
    // Without a trajectory the slider keeps a maximum of 1000; loading one replaces it with the
    // sample count.
    QCOMPARE(slider->maximum(), 1000);
    QCOMPARE(named<QLabel>(widget, "simStatus")->text(), QStringLiteral("Legacy Corda FIR: ready"));
    QCOMPARE(named<QLabel>(widget, "simCommandTime")->text(), QStringLiteral("Command time: 0.0s"));
    QCOMPARE(named<QLabel>(widget, "simMeasuredTime")->text(), QStringLiteral("Machine measured: N/A"));
    QCOMPARE(named<QLabel>(widget, "simRadius")->text(), QStringLiteral("R: 0.0 mm"));
    QCOMPARE(named<QLabel>(widget, "simSteps")->text(), QStringLiteral("0 steps"));
    // The firmware choice waits for the controller's flag.
    widget.updateControlsEnabled();
    QVERIFY(!named<QComboBox>(widget, "simMethodCombo")->isEnabled());
    // This flag opens only the method choice. Play still stays disabled below because there is no
    // trajectory to play.
    widget.firmwareReplayMode = true;
    widget.updateControlsEnabled();
    QVERIFY(named<QComboBox>(widget, "simMethodCombo")->isEnabled());
    QVERIFY(!named<QToolButton>(widget, "simPlayBtn")->isEnabled());
}

void TestTrajectorySimWidget::storedMethodSelectsItsEntry_data()
{
    // Each row gives the stored value, the entry expected in the combo box, and the number
    // expected in settings once the widget exists. An unknown number and a missing key fall back
    // differently: 3 ends as legacy with 0, while no value ends as native with 2.
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<QString>("entry");
    QTest::addColumn<int>("written");
    QTest::newRow("0") << QVariant(0) << QStringLiteral("Legacy firmware") << 0;
    QTest::newRow("2") << QVariant(2) << QStringLiteral("Native firmware") << 2;
    QTest::newRow("3 is no entry") << QVariant(3) << QStringLiteral("Legacy firmware") << 0;
    QTest::newRow("missing") << QVariant() << QStringLiteral("Native firmware") << 2;
}

void TestTrajectorySimWidget::storedMethodSelectsItsEntry()
{
    QFETCH(QVariant, stored);
    QFETCH(QString, entry);
    QFETCH(int, written);
    // An invalid QVariant marks the missing row. The key is removed explicitly, since an earlier
    // row or test may have left a value behind.
    if (stored.isValid())
        QSettings().setValue(QStringLiteral("Simulation/LastPlanningMethod"), stored);
    else
        QSettings().remove(QStringLiteral("Simulation/LastPlanningMethod"));
    TrajectorySimWidget widget;
    QCOMPARE(named<QComboBox>(widget, "simMethodCombo")->currentText(), entry);
    QCOMPARE(int(widget.canvas()->planningMethod()), written);
    // Construction alone must write the resolved method back, so a stored 3 is replaced by 0.
    QCOMPARE(QSettings().value(QStringLiteral("Simulation/LastPlanningMethod")).toInt(), written);
}

void TestTrajectorySimWidget::busyStripFollowsTheController()
{
    TrajectorySimWidget widget;
    // With replay mode on, the combo box is enabled whenever the widget is idle, so the disabled
    // state checked further down can only come from being busy.
    widget.firmwareReplayMode = true;
    QLabel *label = named<QLabel>(widget, "simLoadingLabel");
    QProgressBar *bar = named<QProgressBar>(widget, "simProgressBar");
    QWidget *strip = named<QWidget>(widget, "simLoadingStrip");

    // Progress that arrives before showPreparing(true) must leave the label's default text alone.
    widget.setProgress(40, QStringLiteral("ignored"));
    QCOMPARE(label->text(), QStringLiteral("Preparing firmware simulation…"));

    widget.showPreparing(true, QStringLiteral("Preparing the job…"));
    // isHidden reads the strip's own flag. The window is never shown here, so isVisible would be
    // false whatever the strip's state.
    QVERIFY(!strip->isHidden());
    QCOMPARE(label->text(), QStringLiteral("Preparing the job…"));
    QVERIFY(!named<QToolButton>(widget, "simPlayBtn")->isEnabled());
    QVERIFY(!named<QComboBox>(widget, "simMethodCombo")->isEnabled());

    // A negative percentage means unknown progress: a maximum of 0 switches QProgressBar to its
    // moving busy indicator.
    widget.setProgress(-1, QStringLiteral("Building the job Run sends…"));
    QCOMPARE(bar->maximum(), 0);
    QCOMPARE(label->text(), QStringLiteral("Building the job Run sends…"));
    // A real percentage restores the range to 100, and an empty text keeps the last message
    // instead of blanking it.
    widget.setProgress(40, QString());
    QCOMPARE(bar->maximum(), 100);
    QCOMPARE(bar->value(), 40);
    QCOMPARE(label->text(), QStringLiteral("Building the job Run sends…"));
    // Values above the range are clamped, so 250 shows as 100.
    widget.setProgress(250, QString());
    QCOMPARE(bar->value(), 100);

    QSignalSpy cancels(&widget, &TrajectorySimWidget::cancelRequested);
    QTest::mouseClick(named<QPushButton>(widget, "simCancelBtn"), Qt::LeftButton);
    QCOMPARE(cancels.count(), 1);

    // Ending the busy state also resets the label, so the next run does not open with the previous
    // message.
    widget.showPreparing(false, QString());
    QVERIFY(strip->isHidden());
    QCOMPARE(label->text(), QStringLiteral("Preparing firmware simulation…"));
    QVERIFY(named<QComboBox>(widget, "simMethodCombo")->isEnabled());
}

void TestTrajectorySimWidget::trajectoryEnablesTheControls()
{
    TrajectorySimWidget widget;
    widget.setTrajectory(straightLine(50));
    QSlider *slider = named<QSlider>(widget, "simPlaybackSlider");
    // The slider counts samples drawn, not sample indexes: 50 samples give a maximum of 50, and a
    // new trajectory starts with the whole path shown.
    QCOMPARE(slider->maximum(), 50);
    QCOMPARE(slider->value(), 50);
    QVERIFY(slider->isEnabled());
    QVERIFY(buttonWithText(widget, QStringLiteral("Velocity"))->isEnabled());
    QVERIFY(named<QToolButton>(widget, "simPlayBtn")->isEnabled());
    QVERIFY(widget.canvas()->showMachinePath());
    QVERIFY(buttonWithText(widget, QStringLiteral("Toolpath"))->styleSheet().contains(QStringLiteral("#2E90FA;")));
    QVERIFY(buttonWithText(widget, QStringLiteral("Machine path"))->styleSheet().startsWith(
        QStringLiteral("QToolButton { background: #2E90FA;")));
    // Toolpath colours nothing: its colour map waits for another mode.
    QVERIFY(!named<QComboBox>(widget, "simColourMapCombo")->isEnabled());
    // Choosing a colouring mode switches the canvas to map mode 1, enables the colour map choice
    // and gives the button the highlighted background.
    QTest::mouseClick(buttonWithText(widget, QStringLiteral("Velocity")), Qt::LeftButton);
    QCOMPARE(int(widget.canvas()->mapMode()), 1);
    QVERIFY(named<QComboBox>(widget, "simColourMapCombo")->isEnabled());
    QVERIFY(buttonWithText(widget, QStringLiteral("Velocity"))->styleSheet().startsWith(
        QStringLiteral("QToolButton { background: #2E90FA;")));
}

void TestTrajectorySimWidget::methodChoiceIsStoredAndAnnounced()
{
    // Starting from the native method makes index 0 a real change; QComboBox emits no change
    // signal when the current index is set again.
    QSettings().setValue(QStringLiteral("Simulation/LastPlanningMethod"), 2);
    TrajectorySimWidget widget;
    widget.firmwareReplayMode = true;
    widget.updateControlsEnabled();
    QSignalSpy chosen(&widget, &TrajectorySimWidget::planningMethodChosen);
    named<QComboBox>(widget, "simMethodCombo")->setCurrentIndex(0);
    QCOMPARE(chosen.count(), 1);
    QCOMPARE(chosen.first().first().value<FiberInkvane::TrajectoryPlanning::Method>(),
             FiberInkvane::TrajectoryPlanning::Method::LegacyCordaFir);
    QCOMPARE(QSettings().value(QStringLiteral("Simulation/LastPlanningMethod")).toInt(), 0);
    // Set from outside, nothing is stored or announced.
    widget.setPlanningMethod(FiberInkvane::TrajectoryPlanning::Method::NativePathV1);
    QCOMPARE(chosen.count(), 1);
    QCOMPARE(named<QComboBox>(widget, "simMethodCombo")->currentText(), QStringLiteral("Native firmware"));
    // The combo box now shows the native entry while settings still hold the user's last choice,
    // 0.
    QCOMPARE(QSettings().value(QStringLiteral("Simulation/LastPlanningMethod")).toInt(), 0);
}

// Closing during preparation has to hide the widget and ask for cancellation exactly once, even
// though both the close button and the hiding could lead to a cancel request.
void TestTrajectorySimWidget::hideWhileBusyCancelsOnce()
{
    TrajectorySimWidget widget;
    widget.show();
    QVERIFY(QTest::qWaitForWindowExposed(&widget));
    widget.showPreparing(true, QString());
    QSignalSpy closes(&widget, &TrajectorySimWidget::closeRequested);
    QSignalSpy cancels(&widget, &TrajectorySimWidget::cancelRequested);
    QTest::mouseClick(named<QToolButton>(widget, "simCloseBtn"), Qt::LeftButton);
    QCOMPARE(closes.count(), 1);
    QCOMPARE(cancels.count(), 1);
    QVERIFY(widget.isHidden());
}

void TestTrajectorySimWidget::stepsPerTick_data()
{
    QTest::addColumn<double>("period");
    QTest::addColumn<QList<int>>("steps");
    // The expected values fit a 16 ms tick: speed × 16 ms / period, rounded, and at least 1. At
    // 2.5 ms that is 6.4, 25.6 and 64, giving 6, 26 and 64; at 50 ms the first is 0.32, raised to
    // 1 so playback still advances.
    QTest::newRow("4 ms") << 0.004 << QList<int>{4, 16, 40};
    QTest::newRow("2.5 ms") << 0.0025 << QList<int>{6, 26, 64};
    QTest::newRow("1 ms") << 0.001 << QList<int>{16, 64, 160};
    QTest::newRow("50 ms") << 0.05 << QList<int>{1, 1, 3};
}

void TestTrajectorySimWidget::stepsPerTick()
{
    QFETCH(double, period);
    QFETCH(QList<int>, steps);
    // The three speeds are 1x, 4x and 10x. The extra parentheses stop the macro from splitting the
    // braced list at its commas.
    QCOMPARE((QList<int>{TrajectorySimWidget::stepsPerTick(period, 1), TrajectorySimWidget::stepsPerTick(period, 4),
                         TrajectorySimWidget::stepsPerTick(period, 10)}),
             steps);
}

void TestTrajectorySimWidget::commandTime_data()
{
    QTest::addColumn<double>("seconds");
    QTest::addColumn<QString>("text");
    QTest::newRow("hours") << 7260.0 << QStringLiteral("Command time: 2 h 1 min");
    QTest::newRow("minutes") << 90.2 << QStringLiteral("Command time: 1m 30s");
    // Minutes are split off first and the rest is rounded: 75.6 s is 1 min and 15.6 s, shown as
    // 16s.
    QTest::newRow("seconds rounded after the split") << 75.6 << QStringLiteral("Command time: 1m 16s");
    QTest::newRow("seconds") << 12.34 << QStringLiteral("Command time: 12.3s");
    // The unit is chosen from the unrounded value, so 59.96 stays in the seconds format and its
    // one decimal rounds up to 60.0s.
    QTest::newRow("just under a minute") << 59.96 << QStringLiteral("Command time: 60.0s");
}

void TestTrajectorySimWidget::commandTime()
{
    QFETCH(double, seconds);
    QFETCH(QString, text);
    QCOMPARE(TrajectorySimWidget::commandTimeText(seconds), text);
}

void TestTrajectorySimWidget::readoutsOfTheCurrentSample()
{
    TrajectorySimWidget widget;
    TrajectorySimData data = straightLine(4500);
    // Slider value n reads sample n - 1, so samples 9 and 19 are read at positions 10 and 20. The
    // first radius checks rounding to one decimal, the second that a huge radius reads as Inf.
    data.samples[9].radius = 250.04f;
    data.samples[19].radius = 100000.0f;
    widget.setTrajectory(data);
    QSlider *slider = named<QSlider>(widget, "simPlaybackSlider");
    slider->setValue(10);
    QCOMPARE(named<QLabel>(widget, "simRadius")->text(), QStringLiteral("R: 250.0 mm"));
    slider->setValue(20);
    QCOMPARE(named<QLabel>(widget, "simRadius")->text(), QStringLiteral("R: Inf"));
    // At position 0 no sample has been reached yet, so the radius falls back to 0.0.
    slider->setValue(0);
    QCOMPARE(named<QLabel>(widget, "simRadius")->text(), QStringLiteral("R: 0.0 mm"));
    QCOMPARE(named<QLabel>(widget, "simSteps")->text(), QStringLiteral("4500 steps [Z:Hyb]"));
    QTest::mouseClick(buttonWithText(widget, QStringLiteral("Sequential")), Qt::LeftButton);
    // The click alone leaves the steps text as it was; the new mode appears once the slider moves
    // and the readouts are refreshed.
    QCOMPARE(named<QLabel>(widget, "simSteps")->text(), QStringLiteral("4500 steps [Z:Hyb]"));
    slider->setValue(5);
    QCOMPARE(named<QLabel>(widget, "simSteps")->text(), QStringLiteral("4500 steps [Z:Seq]"));
    QCOMPARE(named<QLabel>(widget, "simCommandTime")->text(), QStringLiteral("Command time: 4.5s"));
}

void TestTrajectorySimWidget::legendOfACutOnlyJob()
{
    TrajectorySimWidget widget;
    widget.setTrajectory(straightLine(20));
    // Reads the entries afresh at each call, so the same helper serves before and after the
    // toggle.
    const auto labels = [&] {
        QStringList list;
        for (const TrajectorySimWidget::LegendEntry &entry : widget.legendEntries())
            list << entry.label;
        return list;
    };
    QCOMPARE(labels(), (QStringList{QStringLiteral("Design"), QStringLiteral("Outline / cut"),
                                    QStringLiteral("Travel, laser off"), QStringLiteral("Scan motion, laser off"),
                                    QStringLiteral("Job start"), QStringLiteral("Job end")}));
    const QList<QLabel *> shown = widget.findChildren<QLabel *>(QStringLiteral("simLegendText"));
    QCOMPARE(shown.size(), 6);
    // An unchanged key keeps the same labels.
    widget.refreshLegendAndNotice();
    // This compares QLabel pointers, not texts, so it fails if the refresh deletes and rebuilds
    // identical labels.
    QCOMPARE(widget.findChildren<QLabel *>(QStringLiteral("simLegendText")), shown);

    QTest::mouseClick(buttonWithText(widget, QStringLiteral("Travel moves")), Qt::LeftButton);
    // Switching travel moves off drops the two laser-off entries and also the job start and end
    // markers.
    QCOMPARE(labels(), (QStringList{QStringLiteral("Design"), QStringLiteral("Outline / cut")}));
}

void TestTrajectorySimWidget::dismissedNoticeStaysHidden()
{
    TrajectorySimWidget widget;
    // The checks use isVisible, which is true only when the window itself is shown.
    widget.show();
    QVERIFY(QTest::qWaitForWindowExposed(&widget));
    TrajectorySimData data = straightLine(20);
    data.notesText = QStringLiteral("Long job: drawn every 2 ms; time, speed and power are measured every 1 ms");
    widget.setTrajectory(data);
    QWidget *banner = named<QWidget>(widget, "simNoticeBanner");
    QVERIFY(banner->isVisible());
    // Dismissal must outlast a refresh and a reload of the same text. Padding is ignored in that
    // comparison, while a different note brings the banner back.
    QTest::mouseClick(buttonWithText(widget, QStringLiteral("×")), Qt::LeftButton);
    QVERIFY(!banner->isVisible());
    widget.refreshLegendAndNotice();
    QVERIFY(!banner->isVisible());
    // The same notice, only padded, stays hidden; another shows again.
    data.notesText = QStringLiteral("  ") + data.notesText;
    widget.setTrajectory(data);
    QVERIFY(!banner->isVisible());
    data.notesText = QStringLiteral("Another note");
    widget.setTrajectory(data);
    QVERIFY(banner->isVisible());
}

void TestTrajectorySimWidget::playbackLocksTheControls()
{
    TrajectorySimWidget widget;
    widget.firmwareReplayMode = true;
    widget.show();
    QVERIFY(QTest::qWaitForWindowExposed(&widget));
    // At 1 ms per sample, 5000 samples last about 5 s at normal speed, long enough to observe
    // playback before it ends.
    widget.setTrajectory(straightLine(5000));
    QToolButton *play = named<QToolButton>(widget, "simPlayBtn");
    QSlider *slider = named<QSlider>(widget, "simPlaybackSlider");
    QCOMPARE(play->text(), QStringLiteral("Play"));

    QTest::mouseClick(play, Qt::LeftButton);
    QCOMPARE(widget.canvas()->playState(), SimPlayState::Playing);
    QCOMPARE(play->text(), QStringLiteral("Pause"));
    // Loading left the head at the end, so a low index here shows that Play rewound to the start.
    QVERIFY(widget.canvas()->playbackIndex() < 100);
    QVERIFY(play->isEnabled());
    QVERIFY(named<QToolButton>(widget, "simStopBtn")->isEnabled());
    QVERIFY(!slider->isEnabled());
    QVERIFY(!buttonWithText(widget, QStringLiteral("Velocity"))->isEnabled());
    QVERIFY(!named<QComboBox>(widget, "simMethodCombo")->isEnabled());
    // QTRY_VERIFY keeps the event loop running while it waits, which lets playback advance.
    QTRY_VERIFY(widget.canvas()->playbackIndex() > 0);
    // The slider does not move the head while playing.
    const int before = widget.canvas()->playbackIndex();
    widget.onSliderScrub(4000);
    // The second condition covers a slow machine where playback had already passed 4000 before the
    // scrub.
    QVERIFY(widget.canvas()->playbackIndex() < 4000 || before >= 4000);

    // Space pauses and resumes.
    QTest::keyClick(&widget, Qt::Key_Space);
    QCOMPARE(widget.canvas()->playState(), SimPlayState::Paused);
    QCOMPARE(play->text(), QStringLiteral("Resume"));
    QTest::keyClick(&widget, Qt::Key_Space);
    QCOMPARE(widget.canvas()->playState(), SimPlayState::Playing);

    // Stop shows the whole path; Play then starts at the first sample.
    QTest::mouseClick(named<QToolButton>(widget, "simStopBtn"), Qt::LeftButton);
    QCOMPARE(widget.canvas()->playState(), SimPlayState::Stopped);
    QCOMPARE(widget.canvas()->playbackIndex(), 5000);
    QCOMPARE(slider->value(), 5000);
    QCOMPARE(play->text(), QStringLiteral("Play"));
    QTest::mouseClick(play, Qt::LeftButton);
    QVERIFY(widget.canvas()->playbackIndex() < 100);
    QTest::mouseClick(buttonWithText(widget, QStringLiteral("10x")), Qt::LeftButton);
    // At 10x a 1 ms period moves 160 samples per tick, so 5000 samples need about 32 ticks; the
    // long timeout only leaves room for a loaded machine.
    QTRY_COMPARE_WITH_TIMEOUT(widget.canvas()->playState(), SimPlayState::Finished, 30000);
    QCOMPARE(play->text(), QStringLiteral("Replay"));
    QCOMPARE(slider->value(), 5000);
}

void TestTrajectorySimWidget::statisticsReportAndStatus()
{
    QSettings().setValue(QStringLiteral("Simulation/LastPlanningMethod"), 2);
    TrajectorySimWidget widget;
    TrajectorySimData data = straightLine(100);
    // The report derives cut time as total minus travel: 90.5 - 10.25 = 80.25 s. Unlike the
    // command time label, it keeps the fraction of the seconds, 1m 30.5s.
    data.totalTime = 90.5;
    data.travelTime = 10.25;
    data.plannerText = QStringLiteral("Native firmware (Inkvane_48_v14_combined): the job Run sends, replayed with "
                                      "the firmware's own planner code");
    widget.setTrajectory(data);
    const QString report = widget.statisticsReport();
    QVERIFY2(report.startsWith(QStringLiteral("Planner:          Native Path V1\nCommand Model:    ZOH position + "
                                              "velocity feedforward\n\nFirmware command time: 1m 30.5s  (cut: "
                                              "80.25s, travel: 10.25s)\n")),
             qPrintable(report));
    QVERIFY(report.contains(QStringLiteral("Command/planner path error: max N/A, avg N/A (limit: ")));
    QVERIFY(report.endsWith(QStringLiteral("\n\nDiagnostics:\n") + data.plannerText));

    QList<MessageBoxes::Request> asked;
    // The responder answers in place of a modal box, which would otherwise block the test, and
    // records each request.
    MessageBoxes::setResponder([&](const MessageBoxes::Request &request) {
        asked << request;
        return MessageBoxes::Answer(QMessageBox::Ok);
    });
    QTest::mouseClick(buttonWithText(widget, QStringLiteral("Stats")), Qt::LeftButton);
    // The lambda holds a reference to the local list, so it is removed before that list goes out
    // of scope.
    MessageBoxes::setResponder({});
    QCOMPARE(asked.size(), 1);
    QCOMPARE(asked.first().title, QStringLiteral("Simulation Statistics"));
    QCOMPARE(asked.first().text, report);

    QCOMPARE(named<QLabel>(widget, "simStatus")->text(), QStringLiteral("Native firmware replay"));
    // The status label shows a short form, and the full planner text remains available as its
    // tooltip.
    QCOMPARE(named<QLabel>(widget, "simStatus")->toolTip(), data.plannerText);
    widget.clear();
    QCOMPARE(named<QLabel>(widget, "simStatus")->text(), QString());
}

// The moc include that follows is needed because the Q_OBJECT class is declared in a .cpp file
// rather than a header.
INKVANE_TEST_MAIN(TestTrajectorySimWidget)
#include "tst_trajectorysimwidget.moc"
