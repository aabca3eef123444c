// The real program simulating a saved document on a real X display.

#include "common/AccessibleProgram.h"
#include "common/ProgramUnderX.h"
#include "common/TestMain.h"
#include "document/HV_QGraphicsScene.h"
#include "document/SceneTestItems.h"
#include "io/FileController.h"
#include "view/HV_QGraphicsView.h"

#include <QDir>
#include <QGuiApplication>
#include <QTemporaryDir>

// Runs the built program as a process of its own, operates it through its accessible names and
// judges it by its X windows and by pictures of the screen.
class TestSimulationXvfb : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void programSimulatesAndPlaysASavedDocument();
};

void TestSimulationXvfb::initTestCase()
{
    const QString problem = xDisplayProblem();
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    // Guards against a run on the offscreen platform, where this process would not be on the X
    // display that the program's windows are looked for on.
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
}

void TestSimulationXvfb::programSimulatesAndPlaysASavedDocument()
{
    // Holds the document and serves as the program's home, and is removed with its contents when
    // the test ends.
    QTemporaryDir home;
    QVERIFY(home.isValid());
    const QString document = QDir(home.path()).filePath(QStringLiteral("plate.ivd"));
    {
        // The block ends the view and the controller before the program opens the file they wrote.
        HV_QGraphicsView view;
        FileController controller(&view, nullptr);
        QList<QGraphicsItem *> shapes;
        // Four separate rectangles of growing height: they start at x 20, 80, 140 and 200, each 50
        // wide with a gap of 10, and are 30, 50, 70 and 90 high.
        for (int i = 0; i < 4; ++i)
            shapes << makeRectItem(QRectF(20 + 60 * i, 40, 50, 30 + 20 * i), 1);
        addToScene(*sceneOf(&view), shapes);
        QVERIFY(controller.writeDocument(document));
    }

    AccessibleProgram program(home.path());
    QVERIFY2(program.start(QStringLiteral(INKVANE_PROGRAM), {document}), qPrintable(program.error()));
    const QString title = QStringLiteral("Firmware Simulation \u2014 Native");
    const QString failure = program.driveFailure(
        {A11yStep::wait(QStringLiteral("Inkvane main menu"), QStringLiteral("push button"), 120),
         A11yStep::press(QStringLiteral("Simulate"), QStringLiteral("push button"))});
    QVERIFY2(failure.isEmpty(), qPrintable(failure));

    QStringList window;
    // The list is assigned inside the condition, so each try asks again and the one that succeeds
    // leaves its windows for the lines below.
    QTRY_VERIFY2_WITH_TIMEOUT(!(window = visibleWindows(title)).isEmpty(), qPrintable(program.output()), 180000);
    QCOMPARE(windowSize(window.first()), QSize(900, 650));
    const QRect area = windowGeometry(window.first());
    // The pictures are cut out of the whole screen, so a window lying on top would be photographed
    // in place of this one.
    runTool(QStringLiteral("xdotool"), {QStringLiteral("windowraise"), window.first()});

    // Play is pressed only once it is enabled, and the appearance of Pause shows that playing has
    // begun.
    const QString played = program.driveFailure(
        {A11yStep::states(QStringLiteral("Play"), {QStringLiteral("enabled")}, {}, 120),
         A11yStep::press(QStringLiteral("Play"), QStringLiteral("push button")),
         A11yStep::wait(QStringLiteral("Pause"), QStringLiteral("push button"), 60)});
    QVERIFY2(played.isEmpty(), qPrintable(played));
    // The percent label and the head move: two shots of the window differ.
    const QImage first = grabScreen().copy(area);
    QImage later;
    // Each try takes a new picture, and the one that differs is kept in later for the checks that
    // follow.
    QTRY_VERIFY_WITH_TIMEOUT((later = grabScreen().copy(area)) != first, 30000);
    // A window that went blank would differ from the first picture too, so the difference alone
    // doesn't prove that the simulation moves.
    QVERIFY(!isBlank(later));
    QVERIFY(keepArtefact(later, QStringLiteral("simulation.png")));

    program.stop();
    QCOMPARE(program.process().state(), QProcess::NotRunning);
}

INKVANE_TEST_MAIN(TestSimulationXvfb)
#include "tst_simulation_xvfb.moc"
