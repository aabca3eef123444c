/*
 * Opens a complete main window with automatic update checks turned off and works the update parts
 * through its hub: by a menu action, by emitting the notification signal, and by calling the
 * controller directly. Settings are cleared before and after each test, so no test sees another's
 * values. The job test also connects the hub to a test firmware over a serial port.
 */
#include "app/MainCentralWidget.h"
#include "app/MainMenu.h"
#include "app/MainWindow.h"
#include "app/MessageBoxes.h"
#include "app/TopPanel.h"
#include "help/AboutDialog.h"
#include "help/NotificationCenter.h"
#include "machine/MachineController.h"
#include "update/UpdateController.h"
#include "update/UpdateCoordinator.h"

#include "common/TestFirmware.h"
#include "common/TestMain.h"

#include <QSettings>
#include <QSignalSpy>

#include <memory>

// The hub's share of the self-update: the About command, the notices'
// "View Update" action and the guard against updating during a job.
class TestUpdateWiring : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void aboutCommandOpensTheCard();
    void viewUpdateActionGoesToTheCoordinator();
    void runningJobRefusesTheUpdate();

private:
    MainCentralWidget *hub() const { return m_window->mainCentralWidget(); }
    std::unique_ptr<MainWindow> m_window;
};

void TestUpdateWiring::init()
{
    // Answers every box with Discard, so no question can hold up a test or the closing of the
    // window.
    MessageBoxes::setResponder([](const MessageBoxes::Request &) { return MessageBoxes::Answer(QMessageBox::Discard); });
    QSettings().clear();
    // Has to be stored after the clearing and before the window is made, so that the window
    // already finds the check turned off.
    QSettings().setValue("update/autoCheck", false);
    m_window = std::make_unique<MainWindow>();
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
}

void TestUpdateWiring::cleanup()
{
    // The window goes first, while the responder is still there to answer it; clearing the
    // settings last also removes what the window wrote on its way out.
    m_window.reset();
    MessageBoxes::setResponder({});
    QSettings().clear();
}

void TestUpdateWiring::aboutCommandOpensTheCard()
{
    UpdateCoordinator *coordinator = hub()->updateCoordinator;
    QVERIFY(coordinator);
    QCOMPARE(coordinator->parent(), hub());
    // The card is made on demand: there is none until the command runs for the first time.
    QVERIFY(!coordinator->aboutDialog());
    QAction *about = hub()->topPanel->mainMenu->findChild<QAction *>(QStringLiteral("aboutAction"));
    QVERIFY(about);
    about->trigger();
    QVERIFY(coordinator->aboutDialog());
    QTRY_VERIFY(coordinator->aboutDialog()->isVisible());
    // The coordinator belongs to the hub, but the card's parent is the main window.
    QCOMPARE(coordinator->aboutDialog()->parentWidget(), m_window.get());
}

void TestUpdateWiring::viewUpdateActionGoesToTheCoordinator()
{
    QSignalSpy notices(hub(), &MainCentralWidget::statusNotice);
    emit hub()->topPanel->notificationCenter->actionRequested(QStringLiteral("open-update"));
    QVERIFY(hub()->updateCoordinator->aboutDialog());
    QTRY_VERIFY(hub()->updateCoordinator->aboutDialog()->isVisible());
    // The hub's own actions stay its own.
    emit hub()->topPanel->notificationCenter->actionRequested(QStringLiteral("select-open-fill"));
    QCOMPARE(notices.last().at(0).toString(), QStringLiteral("No open shapes found."));
    // Two actions were sent and only the second left a notice, so the update action went to the
    // coordinator alone.
    QCOMPARE(notices.size(), 1);
}

void TestUpdateWiring::runningJobRefusesTheUpdate()
{
    UpdateController *controller = hub()->updateCoordinator->controller();
    QSignalSpy finished(controller, &UpdateController::installFinished);
    // With no machine connected the guard lets the call through, and it fails later for another
    // reason. The signal has arrived by the time the call returns, so no wait is needed.
    controller->download(UpdateRelease(), false);
    QCOMPARE(finished.size(), 1);
    // Past the guard, this test program is no release package.
    QCOMPARE(finished.last().at(1).toString(),
             QStringLiteral("This copy of Inkvane was not installed from a release package, so it cannot replace itself."));

    TestFirmware firmware;
    QVERIFY2(firmware.start(), qPrintable(firmware.errorString()));
    // The order is given before connecting, so it is in force when the job starts.
    QVERIFY(firmware.order(QStringLiteral("job progress 3000 5")));
    hub()->machineController->serialPortConnect(firmware.portName());
    QTRY_VERIFY_WITH_TIMEOUT(hub()->machineController->isConnected(), 60000);
    hub()->machineController->runProcess(QStringLiteral("Hx10y10s20ex0y0s20e"));
    // Waits until the controller reports a reason for being busy. Asking earlier could still get
    // past the guard and give the first message again.
    QTRY_VERIFY_WITH_TIMEOUT(!hub()->machineController->busyReason().isEmpty(), 60000);
    controller->download(UpdateRelease(), false);
    // The same call is now refused at the guard: a second result arrives at once, marked as failed
    // and with the job as its reason.
    QCOMPARE(finished.size(), 2);
    QCOMPARE(finished.last().at(0).toBool(), false);
    QCOMPARE(finished.last().at(1).toString(),
             QStringLiteral("The machine is running a job. Finish or stop it, then update."));
}

INKVANE_TEST_MAIN(TestUpdateWiring)
#include "tst_updatewiring.moc"
