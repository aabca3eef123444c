/*
 * Runs the main window against a test firmware on a serial port, or a test rig on the network, and
 * checks that the state of the link reaches what the user sees: the dots, the connection card, the
 * run buttons, the popover, the notices and the stored profile. Some tests make a real connection;
 * others emit the controllers' signals by hand, which tests the path from signal to widget without
 * a machine. Whatever the window must pick up at its start, such as a profile or a link factory,
 * has to be in place before openWindow(). That is why init() only clears the state and leaves the
 * opening to each test.
 */
#include "app/MainCentralWidget.h"
#include "app/MainWindow.h"
#include "app/MessageBoxes.h"
#include "app/TerminationQuit.h"
#include "app/TopPanel.h"
#include "document/HV_PathItem.h"
#include "document/PlotProperties.h"
#include "document/SceneTestItems.h"
#include "help/NotificationCenter.h"
#include "machine/ConfigProperties.h"
#include "machine/HV_QSerialPort.h"
#include "machine/Machine.h"
#include "machine/MachineController.h"
#include "machine/MachineModels.h"
#include "machine/MachineProfileFiles.h"
#include "machine/NetworkController.h"
#include "machine/panels/CenteredActionButton.h"
#include "machine/panels/ConnectionDots.h"
#include "machine/panels/ConnectionPopover.h"
#include "machine/panels/MachineControlBar.h"
#include "machine/panels/MachinePage.h"
#include "view/panels/RightPanel.h"

#include "common/NetworkLinkRig.h"
#include "common/TestFirmware.h"
#include "common/TestMain.h"

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTimer>
#include <QUndoStack>

#include <memory>

#include <csignal>
#include <unistd.h>

namespace {

// The dots' pills that are shown, by their link names.
QStringList shownDots(const ConnectionDots *dots)
{
    QStringList names;
    for (const QAbstractButton *pill : dots->findChildren<QAbstractButton *>()) {
        // isVisibleTo() asks whether the pill would show if the dots did, so the result does not
        // depend on the window being on screen. The first word of the accessible name is kept as
        // the link name, such as "Port".
        if (pill->isVisibleTo(dots))
            names << pill->accessibleName().section(QLatin1Char(' '), 0, 0);
    }
    return names;
}

// Repeats count separately, so a test can tell one notice from several with the same title.
int noticesTitled(const NotificationCenter *centre, const QString &title)
{
    int count = 0;
    for (const Notification &notice : centre->notifications())
        count += notice.title == title ? 1 : 0;
    return count;
}

// Gives the first match in the list's order, or null. The pointer is to an element of that list
// and not to a copy, so read it at once and do not keep it while further notices are posted.
const Notification *noticeTitled(const NotificationCenter *centre, const QString &title)
{
    for (const Notification &notice : centre->notifications()) {
        if (notice.title == title)
            return &notice;
    }
    return nullptr;
}

} // namespace

class TestMachineLinkStatus : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void startsWithTheStoredProfile();
    void startsWithoutAProfile();
    void serialLinkInDotsCardAndRunButtons();
    void typedSpeedGoesOutBeforeTheJob();
    void networkConnectUnstableRecoveredAndAdapterLoss();
    void controlServiceFailureLightsThePortHint();
    void onlyAnExactUploadPostsJobStored();
    void dashboardGenerationIsRecordedInTheProfile();
    void dashboardGenerationShowsInAnOpenConfiguration();
    void storedJobNameReachesTheControlBar();
    void importantNoticeOpensOneBoxAtATime();
    void terminationClosesTheLinkWithoutAsking();

private:
    void openWindow();
    MainCentralWidget *hub() const { return m_window->mainCentralWidget(); }
    MachinePage *page() const { return hub()->rightPanel->machinePage(); }
    NotificationCenter *centre() const { return hub()->topPanel->notificationCenter; }
    ConnectionDots *dots() const { return hub()->topPanel->connectionDots; }
    // Reads the label anew on each call, so it can be used inside a QTRY check that waits for the
    // text to change.
    QString cardText() const
    {
        return page()->findChild<QLabel *>(QStringLiteral("connectionStateLabel"))->text();
    }
    // Frame, Run and Send, in the bar's order.
    QList<CenteredActionButton *> barCards() const
    {
        return page()->controlBar()->findChildren<CenteredActionButton *>();
    }
    std::unique_ptr<MainWindow> m_window;
    // Counts what reaches the responder set by init(). Once a test removes that responder, real
    // boxes open and this number stands still.
    int m_boxRequests = 0;
};

void TestMachineLinkStatus::init()
{
    m_boxRequests = 0;
    MessageBoxes::setResponder([this](const MessageBoxes::Request &) {
        ++m_boxRequests;
        return MessageBoxes::Answer(QMessageBox::Ok);
    });
    QSettings().clear();
    QFile::remove(configPropertiesPath());
}

void TestMachineLinkStatus::cleanup()
{
    // The window goes first, while the responder can still answer it. The link factory may refer
    // to a rig that was local to the test, so it is dropped before another window could call it.
    m_window.reset();
    MessageBoxes::setResponder({});
    MainCentralWidget::setNetworkLinkFactory({});
    QFile::remove(configPropertiesPath());
}

// The window takes its model, communication, run plan and reverse offset from the stored profile
// as it starts, so writing a profile after this call does not test the start. A test may call it
// again, once the old window is gone, to stand for a second session.
void TestMachineLinkStatus::openWindow()
{
    m_window = std::make_unique<MainWindow>();
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
}

void TestMachineLinkStatus::startsWithTheStoredProfile()
{
    ConfigProperties profile;
    // Model, communication and plan all differ from what a window shows without a profile (model
    // 1, mode 0, "Classic"), so a match below cannot come from a default.
    profile.model = QStringLiteral("Inkvane Tarn");
    profile.communication = QStringLiteral("WiFi");
    profile.runPlan = QStringLiteral("Modern");
    profile.reverseOffset = 0.25;
    QVERIFY(writeConfigProperties(profile));

    openWindow();
    // The model is held in three places, the hub, the machine page and the controller, and all of
    // them must agree after the start.
    QCOMPARE(hub()->currentMachineModel(), machineModelId(QStringLiteral("Inkvane Tarn")));
    QCOMPARE(page()->machineModel(), machineModelId(QStringLiteral("Inkvane Tarn")));
    QCOMPARE(hub()->machineController->machineModel(), machineModelId(QStringLiteral("Inkvane Tarn")));
    // "WiFi" is mode 2 and "Ethernet" is mode 1; without a profile the mode is 0, the serial port.
    QCOMPARE(page()->communicationMode(), 2);
    QCOMPARE(page()->findChild<QLabel *>(QStringLiteral("networkFieldLabel"))->text(), QStringLiteral("WiFi IP"));
    QCOMPARE(page()->controlBar()->mode(), 3);
    QCOMPARE(shownDots(dots()), QStringList{QStringLiteral("WiFi")});
    QCOMPARE(defaultPlotProperties->infill.reverseOffset, 0.25);
    // The bar says Modern, and the network link follows the stored plan too.
    QCOMPARE(hub()->networkController->runPlan(), QStringLiteral("Modern"));
    auto *port = m_window->statusBar()->findChild<QLabel *>(QStringLiteral("portLabel"));
    QVERIFY(port);
    QTRY_COMPARE_WITH_TIMEOUT(port->text(), QStringLiteral("Port : Network"), 60000);
}

void TestMachineLinkStatus::startsWithoutAProfile()
{
    openWindow();
    QCOMPARE(hub()->currentMachineModel(), 1);
    QCOMPARE(page()->communicationMode(), 0);
    QCOMPARE(shownDots(dots()), QStringList{QStringLiteral("Port")});
    // The link states used in these tests are 0 for not connected, 1 for connected but slow, 2 for
    // connected and 3 for lost.
    QCOMPARE(dots()->linkState(0), 0);
    QCOMPARE(hub()->networkController->runPlan(), QStringLiteral("Classic"));
    const QString notSelected =
        QStringLiteral("Not the selected connection. Change it under Settings > Config Panel.");
    // Indexes 1 and 2 are the two network links. Neither is selected, so each explains where to
    // change the connection instead of reporting a state.
    QCOMPARE(dots()->linkDetail(1), notSelected);
    QCOMPARE(dots()->linkDetail(2), notSelected);

    // The Port pill opens the popover, described in full.
    QAbstractButton *portPill = nullptr;
    for (QAbstractButton *pill : dots()->findChildren<QAbstractButton *>()) {
        // The loop keeps the last visible pill. That is unambiguous here, because the check above
        // has shown that "Port" is the only one visible.
        if (pill->isVisibleTo(dots()))
            portPill = pill;
    }
    QVERIFY(portPill);
    QTest::mouseClick(portPill, Qt::LeftButton);
    ConnectionPopover *popover = hub()->topPanel->connectionPopover;
    QTRY_VERIFY_WITH_TIMEOUT(popover->isVisible(), 60000);
    QVERIFY(popover->copyText().startsWith(QStringLiteral("USB / UART\nStatus: Not connected")));
    QVERIFY(popover->copyText().contains(QStringLiteral("Advice: Choose the port on the Machine page and press Connect.")));
    popover->hide();
}

void TestMachineLinkStatus::serialLinkInDotsCardAndRunButtons()
{
    TestFirmware firmware;
    QVERIFY2(firmware.start(), qPrintable(firmware.errorString()));
    QVERIFY(firmware.order(QStringLiteral("job progress 3000 5")));
    openWindow();
    // A model that stores jobs, so that the bar offers Send.
    hub()->applyMachineModel(2);
    // Fetched after the model is applied, since the model decides whether Send is offered. The
    // size check guards the fixed positions used next.
    const QList<CenteredActionButton *> cards = barCards();
    QCOMPARE(cards.size(), 3);
    CenteredActionButton *frame = cards.at(0);
    CenteredActionButton *run = cards.at(1);
    CenteredActionButton *send = cards.at(2);
    QCOMPARE(run->text(), QStringLiteral("Run"));
    QVERIFY(!run->isEnabled());

    // Set up before connecting so that no change is missed. Intermediate states may be reported on
    // the way, so only the last one is compared.
    QSignalSpy states(hub(), &MainCentralWidget::connectionStateChanged);
    hub()->machineController->serialPortConnect(firmware.portName());
    QTRY_COMPARE_WITH_TIMEOUT(dots()->linkState(0), 2, 60000);
    QVERIFY2(dots()->linkDetail(0).startsWith(QStringLiteral("Connected on")), qPrintable(dots()->linkDetail(0)));
    QVERIFY(cardText().contains(QStringLiteral("Connected")));
    QVERIFY(cardText().contains(firmware.portName()));
    QVERIFY(!states.isEmpty());
    QCOMPARE(states.last().at(0).toInt(), 2);
    QVERIFY(frame->isEnabled() && run->isEnabled() && send->isEnabled());

    // A running job keeps them off, with the reason. The commands that follow
    // the handshake are answered first: a job is refused while they wait.
    Machine *machine = hub()->machineController->machine();
    QTRY_VERIFY_WITH_TIMEOUT(machine->state() == 4 && machine->port()->writeQueueEmpty(), 60000);
    hub()->machineController->runProcess(QStringLiteral("Hx10y10s20ex0y0s20e"));
    QTRY_VERIFY_WITH_TIMEOUT(!hub()->machineController->busyReason().isEmpty(), 60000);
    // The controller knows the reason first and the buttons follow, hence a wait for each. Frame
    // and Send are then checked without waiting, as they must go off together with Run.
    QTRY_VERIFY_WITH_TIMEOUT(!run->isEnabled(), 60000);
    QVERIFY(!frame->isEnabled() && !send->isEnabled());
}

void TestMachineLinkStatus::typedSpeedGoesOutBeforeTheJob()
{
    TestFirmware firmware;
    QVERIFY2(firmware.start(), qPrintable(firmware.errorString()));
    openWindow();
    hub()->machineController->serialPortConnect(firmware.portName());
    Machine *machine = hub()->machineController->machine();
    QTRY_VERIFY_WITH_TIMEOUT(machine->state() == 4 && machine->port()->writeQueueEmpty(), 60000);
    addToScene(*hub()->scene(), {makeRectItem(QRectF(20, 20, 30, 15), 0)});

    // Typed, not confirmed: the focus stays in the box.
    QComboBox *speed = page()->speedCombo();
    speed->setFocus(Qt::MouseFocusReason);
    QTRY_VERIFY_WITH_TIMEOUT(speed->hasFocus(), 60000);
    // Selecting everything first makes the typed digits replace the old speed instead of being
    // added to it.
    speed->lineEdit()->selectAll();
    QTest::keyClicks(speed->lineEdit(), QStringLiteral("150"));
    // Marks the place in the received bytes just before the click, so that what the connection
    // itself sent is left out of the search below.
    const int from = firmware.receivedUpToNow();
    QTest::mouseClick(barCards().at(1), Qt::LeftButton);

    const QRegularExpression header(QStringLiteral("M\\d+e"));
    QVERIFY(QTest::qWaitFor(
        [&] { return header.match(QString::fromLatin1(firmware.received().mid(from))).hasMatch(); }, 60000));
    const QString read = QString::fromLatin1(firmware.received().mid(from));
    const int speedAt = read.indexOf(QStringLiteral("S150e"));
    // The speed must stand before the first job header. In "S150eM12e", for example, the speed is
    // at 0 and the header at 5, which passes; the other order would start the job at the old
    // speed.
    QVERIFY2(speedAt >= 0 && speedAt < header.match(read).capturedStart(), qPrintable(read.left(80)));
    QCOMPARE(read.count(QStringLiteral("S150e")), 1);
    QCOMPARE(speed->currentText(), QStringLiteral("150"));
    // Sending the speed must not leave the machine looking busy and so get the job that follows it
    // refused.
    QCOMPARE(noticesTitled(centre(), QStringLiteral("Machine busy")), 0);
    // Leaving the box later sends nothing more.
    speed->clearFocus();
    // Losing the focus ends the edit, which could send the speed a second time. There is no event
    // to wait for when nothing should happen, so a fixed pause gives a stray command time to
    // arrive.
    QTest::qWait(200);
    QCOMPARE(QString::fromLatin1(firmware.received().mid(from)).count(QStringLiteral("S150e")), 1);
}

void TestMachineLinkStatus::networkConnectUnstableRecoveredAndAdapterLoss()
{
    NetworkLinkRig rig;
    // When the rig cannot start, the test is skipped with the reason, since that says nothing
    // about the program.
    if (!rig.start())
        QSKIP(qPrintable(rig.errorString()));
    // Must come before openWindow(), because the window gets its network link through this
    // factory.
    MainCentralWidget::setNetworkLinkFactory([&rig](QObject *parent) { return rig.makeLink(parent); });
    openWindow();
    // The hub's adapter source captures this list by reference. Clearing or refilling it therefore
    // changes what the next checkNetworkEnvironment() sees.
    QList<NetworkEnvironment::Adapter> adapters;
    NetworkEnvironment::Adapter wifi;
    wifi.name = QStringLiteral("wlan0");
    wifi.kind = 0;
    wifi.up = true;
    // A loopback address with a prefix of 8 bits. The machine address typed below has the same
    // first byte, 127, so this adapter is on its network and losing it concerns the link.
    wifi.addresses = {{0x7F000005u, 8}};
    adapters << wifi;
    hub()->adapterSource = [&adapters] { return adapters; };
    // The polls below are driven by hand.
    hub()->findChild<QTimer *>(QStringLiteral("environmentTimer"))->stop();

    page()->setCommunicationMode(2);
    page()->ipEdit()->setText(QStringLiteral("127.0.0.1"));
    QTest::mouseClick(page()->networkConnectButton(), Qt::LeftButton);
    NetworkController *link = hub()->networkController;
    QTRY_VERIFY_WITH_TIMEOUT(link->isConnected(), 60000);
    QTRY_VERIFY_WITH_TIMEOUT(cardText().contains(QStringLiteral("Connected")), 60000);
    QVERIFY2(cardText().contains(QStringLiteral("127.0.0.1 : %1").arg(link->commandPort())), qPrintable(cardText()));
    // The port on the card is the one commands go to, which in this rig is the dashboard's port.
    QCOMPARE(link->commandPort(), rig.dashboard().port());
    const Notification *connected = noticeTitled(centre(), QStringLiteral("Connected"));
    QVERIFY(connected);
    QCOMPARE(connected->text, QStringLiteral("Connected to the machine at 127.0.0.1."));
    // The dots do not number the links as the communication modes do: mode 2, WiFi, is dot 1, and
    // mode 1, Ethernet, is dot 2.
    QCOMPARE(dots()->linkState(1), 2);

    // Slow past 8 s: one "Connection unstable"; normal again after 9400 ms.
    emit link->linkHealthChanged(true, 0);
    QCOMPARE(dots()->linkState(1), 1);
    // The dot turns as soon as the signal is handled, but the notice is waited for, so a slow link
    // need not be announced at the same moment.
    QTRY_VERIFY_WITH_TIMEOUT(centre()->hasKey(QStringLiteral("link.unstable")), 60000);
    QCOMPARE(noticesTitled(centre(), QStringLiteral("Connection unstable")), 1);
    emit link->linkHealthChanged(false, 9400);
    // The notice is found by its key and not by its title. Recovery must take it away at once and
    // post a separate one in its place.
    QVERIFY(!centre()->hasKey(QStringLiteral("link.unstable")));
    const Notification *recovered = noticeTitled(centre(), QStringLiteral("Connection recovered"));
    QVERIFY(recovered);
    // The text gives whole seconds, so the 9400 ms reported by the signal read as 9.
    QCOMPARE(recovered->text, QStringLiteral("The machine at 127.0.0.1 was slow to answer for 9 seconds, then "
                                             "answered again."));

    // The adapter gone for one poll declares nothing, for two the link is lost.
    adapters.clear();
    hub()->checkNetworkEnvironment();
    QVERIFY(link->isConnected());
    QVERIFY(!centre()->hasKey(QStringLiteral("network.lost")));
    // The second poll in a row without the adapter is the one that declares the loss. A single
    // miss is tolerated, so a brief gap in the adapter list does not end a working link.
    hub()->checkNetworkEnvironment();
    QVERIFY(centre()->hasKey(QStringLiteral("network.lost")));
    QCOMPARE(link->linkState(), NetworkController::Lost);
    QCOMPARE(dots()->linkState(1), 3);
    adapters << wifi;
    // Coming back takes one poll, unlike the loss. It clears the keyed notice and posts one that
    // names the adapter's kind.
    hub()->checkNetworkEnvironment();
    QVERIFY(!centre()->hasKey(QStringLiteral("network.lost")));
    QVERIFY(noticeTitled(centre(), QStringLiteral("WiFi is back")));
}

void TestMachineLinkStatus::controlServiceFailureLightsThePortHint()
{
    openWindow();
    page()->setCommunicationMode(1);
    QLineEdit *port = page()->portEdit();
    // The reason text selects the hint. Both signals here report Lost, but only the refusal by the
    // Control Service may put the advice about the port on the field; a timeout must replace it.
    emit hub()->networkController->linkStateChanged(NetworkController::Lost,
                                                    QStringLiteral("The Control Service refused the connection"));
    // Dot 2 is the Ethernet link, chosen above as mode 1.
    QCOMPARE(dots()->linkState(2), 3);
    QCOMPARE(port->toolTip(), QStringLiteral("The machine's control program is not accepting connections on this port."));
    emit hub()->networkController->linkStateChanged(NetworkController::Lost, QStringLiteral("Connection timed out"));
    QVERIFY(port->toolTip() != QStringLiteral("The machine's control program is not accepting connections on this "
                                              "port."));
}

void TestMachineLinkStatus::onlyAnExactUploadPostsJobStored()
{
    openWindow();
    // The command name is compared with its case: "upload" must post nothing, and "UPLOAD" posts
    // the notice.
    emit hub()->networkController->commandSucceeded(QStringLiteral("upload"), QString());
    QVERIFY(!noticeTitled(centre(), QStringLiteral("Job stored")));
    emit hub()->networkController->commandSucceeded(QStringLiteral("UPLOAD"), QString());
    const Notification *stored = noticeTitled(centre(), QStringLiteral("Job stored"));
    QVERIFY(stored);
    QCOMPARE(stored->severity, 1);
    QCOMPARE(stored->text, QStringLiteral("The job is on the machine. It has not been started."));
}

void TestMachineLinkStatus::dashboardGenerationIsRecordedInTheProfile()
{
    ConfigProperties profile;
    profile.model = QStringLiteral("Inkvane Tarn");
    profile.communication = QStringLiteral("Ethernet");
    QVERIFY(writeConfigProperties(profile));
    openWindow();
    NetworkController *link = hub()->networkController;
    // The two flags map to the stored word: false and false record nothing, true and false give
    // "old", true and true give "new". The file is read straight after each signal, so the handler
    // has to save before the emit returns.
    emit link->controlSupportChanged(false, false);
    ConfigProperties stored;
    QVERIFY(readConfigProperties(&stored));
    QCOMPARE(stored.dashboardVersion, QString());
    emit link->controlSupportChanged(true, false);
    QVERIFY(readConfigProperties(&stored));
    QCOMPARE(stored.dashboardVersion, QStringLiteral("old"));
    emit link->controlSupportChanged(true, true);
    QVERIFY(readConfigProperties(&stored));
    QCOMPARE(stored.dashboardVersion, QStringLiteral("new"));
    // Recording the version must keep the rest of the profile, so the model written at the start
    // has to survive the later saves.
    QCOMPARE(stored.model, QStringLiteral("Inkvane Tarn"));
}

void TestMachineLinkStatus::dashboardGenerationShowsInAnOpenConfiguration()
{
    ConfigProperties profile;
    profile.model = QStringLiteral("Inkvane Tarn");
    profile.communication = QStringLiteral("Ethernet");
    QVERIFY(writeConfigProperties(profile));
    openWindow();
    // The page is opened before the signal. Its combo can then be right only if the signal also
    // updates a page that is already open, besides the file.
    hub()->openMachineConfiguration();
    auto *combo = m_window->findChild<QComboBox *>(QStringLiteral("dashboardVersionCombo"));
    QVERIFY(combo);
    emit hub()->networkController->controlSupportChanged(true, true);
    // The combo shows a label while the file holds the short word, so the expected text goes
    // through dashboardVersionLabel().
    QCOMPARE(combo->currentText(), dashboardVersionLabel(QStringLiteral("new")));
    ConfigProperties stored;
    QVERIFY(readConfigProperties(&stored));
    QCOMPARE(stored.dashboardVersion, QStringLiteral("new"));
}

void TestMachineLinkStatus::storedJobNameReachesTheControlBar()
{
    openWindow();
    MachineControlBar *bar = page()->controlBar();
    QVERIFY(bar);
    auto *caption = bar->findChild<QLabel *>(QStringLiteral("storeCaption"));
    QVERIFY(caption);
    emit hub()->networkController->jobFileNameChanged(QStringLiteral("cut.txt"));
    QVERIFY2(caption->text().contains(QLatin1String("cut.txt")), qPrintable(caption->text()));
    // An empty name means that no job is stored, and the earlier name must leave the caption.
    emit hub()->networkController->jobFileNameChanged(QString());
    QVERIFY(!caption->text().contains(QLatin1String("cut.txt")));
}

void TestMachineLinkStatus::importantNoticeOpensOneBoxAtATime()
{
    openWindow();
    QDateTime now = QDateTime::currentDateTime();
    // The centre reads the time from this local variable, so the test can put 2.5 seconds between
    // notices without waiting.
    centre()->setClock([&now] { return now; });
    // The responder answers at once: one request per notice.
    emit hub()->machineController->notification(4, QStringLiteral("Unfinished job"), QStringLiteral("Press U."));
    QCOMPARE(m_boxRequests, 1);
    // Level 4 asks for a box as well as a notice; level 3 is posted as a notice alone, so the
    // count must stay at 1.
    emit hub()->machineController->notification(3, QStringLiteral("Problem"), QStringLiteral("Only a notice."));
    QCOMPARE(m_boxRequests, 1);

    // Real boxes: they open without blocking, and a repeat opens none.
    MessageBoxes::setResponder({});
    for (int i = 0; i < 3; ++i) {
        emit hub()->machineController->notification(4, QStringLiteral("Unfinished job"), QStringLiteral("Press U."));
        now = now.addMSecs(2500);
    }
    // One notice from the responder's part and three from the loop make four. Each repeat is
    // listed, although just one box is open for them.
    QCOMPARE(noticesTitled(centre(), QStringLiteral("Unfinished job")), 4);
    QList<QMessageBox *> boxes;
    for (QMessageBox *box : m_window->findChildren<QMessageBox *>(QStringLiteral("importantNoticeBox"))) {
        // A box that has been closed can remain a child of the window for a while, so only those
        // on screen are collected.
        if (box->isVisible())
            boxes << box;
    }
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes.first()->windowModality(), Qt::WindowModal);
    QCOMPARE(boxes.first()->text(), QStringLiteral("Press U."));
    boxes.first()->accept();
    emit hub()->machineController->notification(4, QStringLiteral("Unfinished job"), QStringLiteral("Press U."));
    // After the first box is accepted, the same notice may open a new one. The old box can still
    // be among the children until the event loop deletes it, so the count is waited for until it
    // settles at one.
    QTRY_COMPARE_WITH_TIMEOUT(m_window->findChildren<QMessageBox *>(QStringLiteral("importantNoticeBox")).size(), 1,
                              60000);
    for (QMessageBox *box : m_window->findChildren<QMessageBox *>(QStringLiteral("importantNoticeBox")))
        box->accept();
}

INKVANE_TEST_MAIN(TestMachineLinkStatus)
// SIGTERM (a logout, a shutdown) while connected and with unsaved work:
// the program's loop ends without a question, as a Quit the user agreed to
// ends it; as the window then goes, the link is closed with its "#" and
// the session marker removed, so that the next session's Connect warns
// of nothing.
void TestMachineLinkStatus::terminationClosesTheLinkWithoutAsking()
{
    const QString marker =
        QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/session.marker");
    // Removed first, so that a marker found after connecting must have been made by this
    // connection.
    QFile::remove(marker);
    TestFirmware firmware;
    QVERIFY2(firmware.start(), qPrintable(firmware.errorString()));
    openWindow();
    hub()->machineController->serialPortConnect(firmware.portName());
    QTRY_COMPARE_WITH_TIMEOUT(dots()->linkState(0), 2, 60000);
    QVERIFY(QFile::exists(marker));
    addToScene(*hub()->scene(), {makeRectItem(QRectF(10, 10, 40, 30))});
    // Confirms that there is unsaved work; without it, the absence of a question at the end would
    // prove nothing.
    QVERIFY(!hub()->scene()->undoStack()->isClean());
    // The queue is emptied before the position is taken, so that the "#" looked for later comes
    // from closing the link and not from commands still waiting.
    QTRY_VERIFY_WITH_TIMEOUT(hub()->machineController->machine()->port()->writeQueueEmpty(), 60000);
    const int sentBefore = firmware.receivedUpToNow();

    {
        // Has to exist before the signal is raised and while the loop runs; by default SIGTERM
        // would end the whole test process.
        const TerminationQuit termination;
        QVERIFY(termination.isActive());
        // The zero timer fires once exec() is running. A quit requested before the loop starts
        // would not end it.
        QTimer::singleShot(0, [] { ::kill(::getpid(), SIGTERM); });
        // The program's own loop, as main runs it, until the program quits.
        QCOMPARE(QCoreApplication::exec(), 0);
    }
    QCOMPARE(m_boxRequests, 0);
    // The end of main: the window goes.
    m_window.reset();
    QVERIFY(!QFile::exists(marker));
    QVERIFY(firmware.waitForText("#", sentBefore));

    openWindow();
    // Watches from before the connection, as the warning about the previous session would come
    // while connecting. Argument 1 of the signal is the title and argument 2 the text.
    QSignalSpy notices(hub()->machineController, &MachineController::notification);
    hub()->machineController->serialPortConnect(firmware.portName());
    QTRY_COMPARE_WITH_TIMEOUT(dots()->linkState(0), 2, 60000);
    for (const QList<QVariant> &notice : qAsConst(notices))
        QVERIFY2(notice.at(1).toString() != QStringLiteral("Previous session ended unexpectedly"),
                 qPrintable(notice.at(2).toString()));
    // The new session has written its own marker, which shows that the absence of the warning is
    // not due to markers no longer being made.
    QVERIFY(QFile::exists(marker));
}

#include "tst_machinelinkstatus.moc"
