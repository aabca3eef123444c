#include "common/TestMain.h"

#include "preview/TrajectorySimCanvas.h"
#include "preview/TrajectorySimWidget.h"

#include <QComboBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QSlider>
#include <QToolButton>

namespace {

QToolButton *buttonWithText(const QWidget &widget, const QString &text)
{
    for (QToolButton *button : widget.findChildren<QToolButton *>())
        if (button->text() == text)
            return button;
    return nullptr;
}

template <typename T>
T *named(const QWidget &widget, const char *name)
{
    return widget.findChild<T *>(QLatin1String(name));
}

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
    data.paths << QPolygonF(QVector<QPointF>{QPointF(0, 0), QPointF(samples - 1, 0)});
    data.pathKinds << 0;
    data.pathStartSamples << 0;
    data.pathCount = 1;
    data.segmentCount = 1;
    data.totalTime = samples * 0.001;
    data.valid = true;
    return data;
}

} // namespace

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
};

void TestTrajectorySimWidget::initTestCase()
{
    QCoreApplication::setOrganizationName(QStringLiteral("Halvik"));
    QCoreApplication::setApplicationName(QStringLiteral("InkvaneSimWidgetTest"));
    qRegisterMetaType<FiberInkvane::TrajectoryPlanning::Method>();
}

void TestTrajectorySimWidget::startsEmpty()
{
    TrajectorySimWidget widget;
    QCOMPARE(widget.windowTitle(), QStringLiteral("Firmware Simulation"));
    QCOMPARE(widget.size(), QSize(900, 650));
    for (const char *text : {"Toolpath", "Velocity", "Power", "Pwr / Vel", "Accel", "Jerk", "Error", "Stats", "Graphs"})
        QVERIFY2(!buttonWithText(widget, QLatin1String(text))->isEnabled(), text);
    QSlider *slider = named<QSlider>(widget, "simPlaybackSlider");
    QVERIFY(!slider->isEnabled());
    QCOMPARE(slider->maximum(), 1000);
    QCOMPARE(named<QLabel>(widget, "simStatus")->text(), QStringLiteral("Legacy Corda FIR: ready"));
    QCOMPARE(named<QLabel>(widget, "simCommandTime")->text(), QStringLiteral("Command time: 0.0s"));
    QCOMPARE(named<QLabel>(widget, "simMeasuredTime")->text(), QStringLiteral("Machine measured: N/A"));
    QCOMPARE(named<QLabel>(widget, "simRadius")->text(), QStringLiteral("R: 0.0 mm"));
    QCOMPARE(named<QLabel>(widget, "simSteps")->text(), QStringLiteral("0 steps"));
    // The firmware choice waits for the controller's flag.
    widget.updateControlsEnabled();
    QVERIFY(!named<QComboBox>(widget, "simMethodCombo")->isEnabled());
    widget.firmwareReplayMode = true;
    widget.updateControlsEnabled();
    QVERIFY(named<QComboBox>(widget, "simMethodCombo")->isEnabled());
    QVERIFY(!named<QToolButton>(widget, "simPlayBtn")->isEnabled());
}

void TestTrajectorySimWidget::storedMethodSelectsItsEntry_data()
{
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
    if (stored.isValid())
        QSettings().setValue(QStringLiteral("Simulation/LastPlanningMethod"), stored);
    else
        QSettings().remove(QStringLiteral("Simulation/LastPlanningMethod"));
    TrajectorySimWidget widget;
    QCOMPARE(named<QComboBox>(widget, "simMethodCombo")->currentText(), entry);
    QCOMPARE(int(widget.canvas()->planningMethod()), written);
    QCOMPARE(QSettings().value(QStringLiteral("Simulation/LastPlanningMethod")).toInt(), written);
}

void TestTrajectorySimWidget::busyStripFollowsTheController()
{
    TrajectorySimWidget widget;
    widget.firmwareReplayMode = true;
    QLabel *label = named<QLabel>(widget, "simLoadingLabel");
    QProgressBar *bar = named<QProgressBar>(widget, "simProgressBar");
    QWidget *strip = named<QWidget>(widget, "simLoadingStrip");

    widget.setProgress(40, QStringLiteral("ignored"));
    QCOMPARE(label->text(), QStringLiteral("Preparing firmware simulation…"));

    widget.showPreparing(true, QStringLiteral("Preparing the job…"));
    QVERIFY(!strip->isHidden());
    QCOMPARE(label->text(), QStringLiteral("Preparing the job…"));
    QVERIFY(!named<QToolButton>(widget, "simPlayBtn")->isEnabled());
    QVERIFY(!named<QComboBox>(widget, "simMethodCombo")->isEnabled());

    widget.setProgress(-1, QStringLiteral("Building the job Run sends…"));
    QCOMPARE(bar->maximum(), 0);
    QCOMPARE(label->text(), QStringLiteral("Building the job Run sends…"));
    widget.setProgress(40, QString());
    QCOMPARE(bar->maximum(), 100);
    QCOMPARE(bar->value(), 40);
    QCOMPARE(label->text(), QStringLiteral("Building the job Run sends…"));
    widget.setProgress(250, QString());
    QCOMPARE(bar->value(), 100);

    QSignalSpy cancels(&widget, &TrajectorySimWidget::cancelRequested);
    QTest::mouseClick(named<QPushButton>(widget, "simCancelBtn"), Qt::LeftButton);
    QCOMPARE(cancels.count(), 1);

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
}

void TestTrajectorySimWidget::methodChoiceIsStoredAndAnnounced()
{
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
    QCOMPARE(QSettings().value(QStringLiteral("Simulation/LastPlanningMethod")).toInt(), 0);
}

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

INKVANE_TEST_MAIN(TestTrajectorySimWidget)
#include "tst_trajectorysimwidget.moc"
