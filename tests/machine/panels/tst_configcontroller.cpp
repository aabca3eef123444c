/*
 * Drives a ConfigController through the widgets of a ConfigPage and checks what reaches the
 * network link, the serial machine, the stored profile file and the settings. Each test passes
 * null for the machine, the link or both, so that it meets only the side it is about. One network
 * rig runs for the whole class, while settings, profile file and box recorder are made fresh
 * around each test. A stored profile has to be written before the controller is built, because
 * building it already loads the file into page, link and machine.
 */
#include "common/FileSizeLimit.h"
#include "common/NetworkLinkRig.h"
#include "common/SerialLinkRig.h"
#include "common/TestMain.h"

#include "app/AppSettings.h"
#include "app/MessageBoxes.h"
#include "app/ToggleSwitch.h"
#include "machine/ConfigProperties.h"
#include "machine/MachineController.h"
#include "machine/MachineProfileFiles.h"
#include "machine/NetworkController.h"
#include "machine/panels/ConfigController.h"
#include "machine/panels/ConfigPage.h"

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>

#include <memory>

namespace {

// The match is exact and the first hit wins. Tests pass the result straight to mouseClick(), so
// the text has to be the button's full label; null means that no button has it.
QPushButton *buttonWithText(const QWidget &parent, const QString &text)
{
    for (QPushButton *button : parent.findChildren<QPushButton *>()) {
        if (button->text() == text)
            return button;
    }
    return nullptr;
}

// The address goes into ethernetIp whatever the communication is, and wifiIp keeps its default. A
// "WiFi" profile made here therefore has no Wi-Fi address, which
// dashboardVersionWrittenOnlyWhenItChanges() checks.
ConfigProperties storedProfile(const QString &model, const QString &communication, const QString &address)
{
    ConfigProperties props;
    props.model = model;
    props.communication = communication;
    props.ethernetIp = address;
    props.runPlan = QStringLiteral("Classic");
    props.machineSpeed = 100;
    props.machinePower = 100;
    props.engravingSpeed = 100;
    props.cuttingSpeed = 100;
    return props;
}

// Every box asked for through the seam, answered as the test says.
struct BoxRecorder
{
    BoxRecorder()
    {
        // The responder holds a pointer to this recorder, so the recorder must stay where it is
        // for as long as the responder is set.
        MessageBoxes::setResponder([this](const MessageBoxes::Request &request) {
            requests.append(request);
            return answer;
        });
    }
    // Without this, the next box would call into a destroyed recorder.
    ~BoxRecorder() { MessageBoxes::setResponder({}); }
    // Comparing this list checks the number, the order and the titles of the boxes in one step.
    QStringList titles() const
    {
        QStringList list;
        for (const MessageBoxes::Request &request : requests)
            list << request.title;
        return list;
    }

    QList<MessageBoxes::Request> requests;
    // Stays in force for each later box until a test sets another, so a test has to set it before
    // the click that asks.
    MessageBoxes::Answer answer = QMessageBox::Ok;
};

// Has the shape of an SSH key fingerprint: the 32 bytes of a SHA-256 digest take 43 characters in
// base64 without padding.
const QString otherKey = QStringLiteral("SHA256:") + QString(43, QLatin1Char('A'));

} // namespace

// Qt Test runs initTestCase() once, then init() and cleanup() around each test slot. A test may
// rely on what init() resets, but not on what the test before it left behind.
class TestConfigController : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void applyWifiWithoutAddressChangesOnlyTheRunPlan();
    void usbInTheDialogCancelsButApplyDoesNot();
    void testProbesTheCommandPort();
    void forgetTrustedKey();
    void jogSpeedModesSwitch();
    void dashboardVersionWrittenOnlyWhenItChanges();
    void profileWithoutModelSetsNoModel();
    void failedWriteKeepsTheAppliedValues();

private:
    NetworkLinkRig m_rig;
    // A pointer, so that the responder can be installed and removed per test while the class
    // itself lives on.
    std::unique_ptr<BoxRecorder> m_boxes;
};

void TestConfigController::initTestCase()
{
    // QSettings objects built without arguments find their store by these two names, so they are
    // set before the first one is used in init().
    QCoreApplication::setOrganizationName(QStringLiteral("Halvik"));
    QCoreApplication::setApplicationName(QStringLiteral("Inkvane"));
    // A failure here makes Qt Test skip the test slots, so they need not check again that the rig
    // is up.
    QVERIFY2(m_rig.start(), qPrintable(m_rig.errorString()));
}

void TestConfigController::init()
{
    QSettings().clear();
    // The result is ignored because having no file to remove is a normal case.
    QFile::remove(configPropertiesPath());
    m_rig.sshd().clearAnswers();
    m_rig.dashboard().reset();
    // The new recorder is built before the old one is dropped. If cleanup() had not already
    // emptied the pointer, the old destructor would run last and clear the responder that was just
    // set.
    m_boxes = std::make_unique<BoxRecorder>();
}

void TestConfigController::cleanup()
{
    // Has to happen before the next init(); see the order of construction and destruction there.
    m_boxes.reset();
    m_rig.sshd().clearAnswers();
}

// Applying in Wi-Fi mode with no Wi-Fi address must leave the link's address and port as they are
// and hand over only the run plan. The typed Ethernet address goes into the profile but not to the
// link.
void TestConfigController::applyWifiWithoutAddressChangesOnlyTheRunPlan()
{
    NetworkController link;
    ConfigPage page;
    ConfigController controller(&page, nullptr, &link);
    // Set after the controller is built, since building it can set the link's address. Both values
    // differ from those used by the page, so an unwanted overwrite would show.
    link.setAddress(QStringLiteral("10.0.0.5"), 9999);
    // The spies start after the setup and so count only what the clicks below cause.
    QSignalSpy states(&link, &NetworkController::linkStateChanged);
    QSignalSpy plans(&controller, &ConfigController::networkRunPlanChanged);
    QSignalSpy modes(&controller, &ConfigController::communicationModeChanged);
    QSignalSpy models(&controller, &ConfigController::machineModelChanged);
    QSignalSpy applied(&controller, &ConfigController::configApplied);

    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    // Item 1 is Inkvane Tarn, which the signal reports as model 2. It is chosen first because the
    // Wi-Fi button is shown only for a model with network modes.
    page.findChild<QComboBox *>(QStringLiteral("machineModelCombo"))->setCurrentIndex(1);
    page.findChild<QLineEdit *>(QStringLiteral("ethernetIPEdit"))->setText(QStringLiteral("192.168.1.9"));
    QTest::mouseClick(buttonWithText(page, QStringLiteral("Wi-Fi")), Qt::LeftButton);
    QTest::mouseClick(buttonWithText(page, QStringLiteral("Modern")), Qt::LeftButton);
    QTest::mouseClick(buttonWithText(page, QStringLiteral("Apply")), Qt::LeftButton);

    QCOMPARE(link.address(), QStringLiteral("10.0.0.5"));
    QCOMPARE(link.commandPort(), quint16(9999));
    QCOMPARE(link.runPlan(), QStringLiteral("Modern"));
    // A change of run plan alone must not disturb the link's state.
    QCOMPARE(states.count(), 0);
    QCOMPARE(plans.count(), 1);
    QCOMPARE(plans.first().at(0).toString(), QStringLiteral("Modern"));
    QCOMPARE(models.first().at(0).toInt(), 2);
    QCOMPARE(modes.first().at(0).toInt(), 2);
    QCOMPARE(applied.count(), 1);
    QVERIFY(m_boxes->requests.isEmpty());

    // Read back from disk, so that the write is checked and not just the controller's copy.
    ConfigProperties written;
    QVERIFY(readConfigProperties(&written));
    QCOMPARE(written.communication, QStringLiteral("WiFi"));
    QCOMPARE(written.runPlan, QStringLiteral("Modern"));
    QCOMPARE(written.model, QStringLiteral("Inkvane Tarn"));
    // The typed address is kept for a later switch to Ethernet, although this mode does not use
    // it.
    QCOMPARE(controller.properties().ethernetIp, QStringLiteral("192.168.1.9"));
}

// Choosing USB/UART in the dialog gives up a running check at once, without Apply. Apply itself,
// in that mode, leaves a command in flight alone.
void TestConfigController::usbInTheDialogCancelsButApplyDoesNot()
{
    // The login waits, so that the check stays in flight.
    m_rig.sshd().setDelay(QStringLiteral("echo"), 30);
    // The test owns the link that the rig makes. It is declared before the page and the
    // controller, so it is destroyed after them and the controller's pointer stays valid.
    std::unique_ptr<NetworkController> link(m_rig.makeLink());
    QVERIFY(writeConfigProperties(
        storedProfile(QStringLiteral("Inkvane Tarn"), QStringLiteral("Ethernet"), QStringLiteral("127.0.0.1"))));
    ConfigPage page;
    ConfigController controller(&page, nullptr, link.get());
    // Mode 1 is Ethernet. No load was asked for, so this shows that the constructor read the
    // profile.
    QCOMPARE(page.communicationMode(), 1);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));

    QTest::mouseClick(page.findChild<QPushButton *>(QStringLiteral("testConnectionBtn")), Qt::LeftButton);
    // The click is handled before mouseClick() returns, so the command is in flight without any
    // waiting.
    QVERIFY(link->isCommandInFlight());
    auto *status = page.findChild<QLabel *>(QStringLiteral("networkStatus"));
    QVERIFY(status->isVisible());
    QCOMPARE(status->text(), QStringLiteral("Checking 127.0.0.1..."));
    QVERIFY(status->styleSheet().contains(QStringLiteral("#1A73E8")));

    QTest::mouseClick(buttonWithText(page, QStringLiteral("USB/UART")), Qt::LeftButton);
    QVERIFY(!link->isCommandInFlight());

    // Apply in USB/UART mode sets the run plan and leaves the link's work be.
    link->setRunPlan(QStringLiteral("Modern"));
    // This second check is the work that Apply must not cancel. The link's plan was set to Modern
    // just before, so the profile's Classic on the link afterwards proves that Apply did its part.
    link->checkReachability();
    QVERIFY(link->isCommandInFlight());
    QTest::mouseClick(buttonWithText(page, QStringLiteral("Apply")), Qt::LeftButton);
    QVERIFY(link->isCommandInFlight());
    QCOMPARE(link->runPlan(), QStringLiteral("Classic"));
    QCOMPARE(link->address(), QStringLiteral("127.0.0.1"));
    // The delayed login may still be waiting, so the command is given up before the link goes out
    // of scope.
    link->cancel();
}

void TestConfigController::testProbesTheCommandPort()
{
    std::unique_ptr<NetworkController> link(m_rig.makeLink());
    QVERIFY(writeConfigProperties(
        storedProfile(QStringLiteral("Inkvane Tarn"), QStringLiteral("Ethernet"), QStringLiteral(" 127.0.0.1 "))));
    ConfigPage page;
    ConfigController controller(&page, nullptr, link.get());
    // As if the machine page had another port.
    link->setAddress(QStringLiteral("127.0.0.1"), 9999);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));

    // Set up before the click, so that no signal from the check is missed.
    QSignalSpy support(link.get(), &NetworkController::controlSupportChanged);
    QTest::mouseClick(page.findChild<QPushButton *>(QStringLiteral("testConnectionBtn")), Qt::LeftButton);
    QCOMPARE(link->address(), QStringLiteral("127.0.0.1"));
    // The 9999 set by hand has already given way to 8888 here, before the event loop has had time
    // to bring any answer.
    QCOMPARE(link->commandPort(), quint16(8888));
    QVERIFY(support.wait(60000));
    QTRY_COMPARE_WITH_TIMEOUT(link->linkState(), NetworkController::Connected, 60000);
    auto *status = page.findChild<QLabel *>(QStringLiteral("networkStatus"));
    QVERIFY(status->isVisible());
    QVERIFY(status->styleSheet().contains(QStringLiteral("#1E8E3E")));
    // The rig's own record shows that the check got through to the dashboard, which the link's
    // state alone would not prove.
    QVERIFY(m_rig.dashboard().commands().contains("@"));
}

// Follows one address through the life of its key: trusted at the first connection, refused when
// it changes, kept on Cancel, forgotten on request, then trusted anew. Each step builds on the key
// state left by the step before.
void TestConfigController::forgetTrustedKey()
{
    // A key for another address, which has to survive the forgetting further down.
    AppSettings::setSshHostKey(QStringLiteral("10.42.0.1"), otherKey);
    std::unique_ptr<NetworkController> link(m_rig.makeLink());
    QVERIFY(writeConfigProperties(
        storedProfile(QStringLiteral("Inkvane Tarn"), QStringLiteral("Ethernet"), QStringLiteral("127.0.0.1"))));
    ConfigPage page;
    ConfigController controller(&page, nullptr, link.get());
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    auto *test = page.findChild<QPushButton *>(QStringLiteral("testConnectionBtn"));
    auto *forget = page.findChild<QPushButton *>(QStringLiteral("forgetHostKeyBtn"));
    QVERIFY(forget);
    QVERIFY(!forget->isEnabled());

    QTest::mouseClick(test, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(link->linkState(), NetworkController::Connected, 60000);
    const QString firstKey = m_rig.sshd().hostKeyFingerprint();
    QCOMPARE(link->storedHostKey(QStringLiteral("127.0.0.1")), firstKey);
    QVERIFY(forget->isEnabled());

    // A replaced controller's key is refused.
    QVERIFY2(m_rig.sshd().replaceHostKey(), qPrintable(m_rig.sshd().errorString()));
    // Ends the existing session, so that the next Test has to log in again and meets the new key.
    link->disconnectLink();
    QTest::mouseClick(test, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(link->linkState(), NetworkController::Lost, 60000);
    auto *status = page.findChild<QLabel *>(QStringLiteral("networkStatus"));
    QVERIFY2(status->text().contains(QStringLiteral("presented a different host key")), qPrintable(status->text()));
    // The refused key must not replace the trusted one, or the next attempt would succeed
    // silently.
    QCOMPARE(link->storedHostKey(QStringLiteral("127.0.0.1")), firstKey);

    // Cancel keeps the key.
    m_boxes->answer = QMessageBox::Cancel;
    QTest::mouseClick(forget, Qt::LeftButton);
    // One request in all, so neither the first trust nor the refusal opened a box.
    QCOMPARE(m_boxes->requests.size(), 1);
    const MessageBoxes::Request asked = m_boxes->requests.first();
    QCOMPARE(asked.text, QStringLiteral("Inkvane will trust the key the machine at 127.0.0.1 presents at the next "
                                        "connection. Do this only after replacing or reinstalling the machine's "
                                        "controller."));
    // Cancel is both the default and the escape button, so a stray Enter or Esc keeps the key.
    QCOMPARE(asked.defaultButton, QMessageBox::Cancel);
    QCOMPARE(asked.escapeButton, QMessageBox::Cancel);
    QCOMPARE(asked.parent, &page);
    QCOMPARE(link->storedHostKey(QStringLiteral("127.0.0.1")), firstKey);

    // Answers with a button the box names itself, by its index, in place of a standard button.
    // Here that is the one that confirms.
    m_boxes->answer = MessageBoxes::Answer::named(0);
    QTest::mouseClick(forget, Qt::LeftButton);
    QVERIFY(link->storedHostKey(QStringLiteral("127.0.0.1")).isEmpty());
    QVERIFY(AppSettings::sshHostKey(QStringLiteral("127.0.0.1")).isEmpty());
    QCOMPARE(AppSettings::sshHostKey(QStringLiteral("10.42.0.1")), otherKey);
    QVERIFY(!forget->isEnabled());

    QTest::mouseClick(test, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(link->linkState(), NetworkController::Connected, 60000);
    QCOMPARE(link->storedHostKey(QStringLiteral("127.0.0.1")), m_rig.sshd().hostKeyFingerprint());
    // Makes sure that the rig really changed its key; otherwise the refusal and the new trust
    // would prove nothing.
    QVERIFY(m_rig.sshd().hostKeyFingerprint() != firstKey);
    QVERIFY(forget->isEnabled());

    // Not in USB/UART mode.
    QTest::mouseClick(buttonWithText(page, QStringLiteral("USB/UART")), Qt::LeftButton);
    // The new key is still stored, so it is the mode alone that turns the button off.
    QVERIFY(!forget->isEnabled());
}

// With a machine connected, the switch sends "J" for on and "D" for off and stores the setting.
// Without one, the controller puts the switch back, stores nothing and asks one box.
void TestConfigController::jogSpeedModesSwitch()
{
    SerialLinkRig serial;
    QVERIFY2(serial.start(), qPrintable(serial.errorString()));
    QVERIFY2(serial.connectLink(), qPrintable(serial.errorString()));
    MachineController *machine = serial.controller();
    ConfigPage page;
    ConfigController controller(&page, machine, nullptr);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    auto *jog = page.findChild<ToggleSwitch *>(QStringLiteral("jogSpeedModesSwitch"));
    QVERIFY(jog->isEnabled());
    QVERIFY(!jog->isChecked());
    // Drops what connecting sent, so that the "J" and "D" awaited below can only come from the
    // switch.
    serial.firmware().clearReceived();

    QTest::mouseClick(jog, Qt::LeftButton);
    QVERIFY(serial.firmware().waitForText("J"));
    QVERIFY(AppSettings::jogSpeedModes());
    // Reads the raw entry as well, which ties the controller's key to the one that AppSettings
    // uses.
    QCOMPARE(QSettings().value(ConfigController::jogSpeedModesKey()).toBool(), true);
    QTest::mouseClick(jog, Qt::LeftButton);
    QVERIFY(serial.firmware().waitForText("D"));
    QVERIFY(!AppSettings::jogSpeedModes());
    QVERIFY(m_boxes->requests.isEmpty());

    machine->serialPortDisconnect();
    QTRY_VERIFY_WITH_TIMEOUT(!jog->isEnabled(), 60000);
    // The switch follows the link at once; the disconnect's own "#" goes out
    // on the port's thread after it.
    QVERIFY(serial.firmware().waitForText("#"));
    QTRY_COMPARE_WITH_TIMEOUT(machine->linkState(), 0, 60000);
    // Taken once the "#" has arrived and the link state is 0, so no late byte of the disconnect
    // can spoil the comparison at the end.
    const QByteArray before = serial.firmware().received();
    // A change that reaches the controller while nothing can take it.
    page.setJogSpeedModesChecked(true);
    // Called directly because the disabled switch takes no clicks. The page was set to checked
    // first, so that putting it back can be seen.
    controller.onJogSpeedModesToggled(true);
    QVERIFY(!jog->isChecked());
    QVERIFY(!AppSettings::jogSpeedModes());
    QCOMPARE(m_boxes->titles(), QStringList{QStringLiteral("Jog speed modes")});
    QCOMPARE(m_boxes->requests.first().text,
             QStringLiteral("Nothing was sent. Connect to the machine over USB/UART, make sure it is not busy, and try "
                            "again."));
    serial.firmware().receivedUpToNow();
    // Equal to the bytes from before, so the refused change put nothing on the line.
    QCOMPARE(serial.firmware().received(), before);
}

void TestConfigController::dashboardVersionWrittenOnlyWhenItChanges()
{
    ConfigProperties stored =
        storedProfile(QStringLiteral("Inkvane Tarn"), QStringLiteral("WiFi"), QStringLiteral("10.0.0.2"));
    stored.dashboardVersion = QStringLiteral("new");
    QVERIFY(writeConfigProperties(stored));
    ConfigPage page;
    ConfigController controller(&page, nullptr, nullptr);
    // Makes the file a detector for writes: the controller already holds the profile in memory, so
    // a file that exists again can only come from a new write.
    QVERIFY(QFile::remove(configPropertiesPath()));

    controller.setDashboardVersion(QStringLiteral("new"));
    QVERIFY(!QFile::exists(configPropertiesPath()));

    controller.setDashboardVersion(QStringLiteral("old"));
    ConfigProperties written;
    QVERIFY(readConfigProperties(&written));
    QCOMPARE(written.dashboardVersion, QStringLiteral("old"));
    QCOMPARE(written.wifiIp, QString());
    QCOMPARE(written.ethernetIp, QStringLiteral("10.0.0.2"));
    QCOMPARE(page.findChild<QComboBox *>(QStringLiteral("dashboardVersionCombo"))->currentText(),
             QStringLiteral("Old (Frame, Run and Send only)"));
}

// An empty model in the profile must leave the machine's model alone, while a named one sets it.
void TestConfigController::profileWithoutModelSetsNoModel()
{
    MachineController machine;
    // Differs from Tarn's number 2, so that keeping the model and setting it can be told apart.
    machine.setMachineModel(3);
    QVERIFY(writeConfigProperties(storedProfile(QString(), QStringLiteral("USB/UART"), QString())));
    ConfigPage page;
    ConfigController controller(&page, &machine, nullptr);
    QCOMPARE(machine.machineModel(), 3);

    QVERIFY(writeConfigProperties(
        storedProfile(QStringLiteral("Inkvane Tarn"), QStringLiteral("USB/UART"), QString())));
    // Reads the file again without a new controller, and this time the profile names a model.
    controller.loadStoredProfile();
    QCOMPARE(machine.machineModel(), 2);
}

// When the profile cannot be saved, the applied values still count for the session and the old
// file stays whole. They also win over that file on each load until a write succeeds.
void TestConfigController::failedWriteKeepsTheAppliedValues()
{
    NetworkController link;
    QVERIFY(writeConfigProperties(
        storedProfile(QStringLiteral("Inkvane Tarn"), QStringLiteral("Ethernet"), QStringLiteral("10.0.0.1"))));
    // The lambda closes the file before anything tries to write it. A file that cannot be opened
    // gives an empty array.
    const QByteArray before = [] {
        QFile file(configPropertiesPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    ConfigPage page;
    ConfigController controller(&page, nullptr, &link);
    QCOMPARE(link.address(), QStringLiteral("10.0.0.1"));
    QSignalSpy applied(&controller, &ConfigController::configApplied);

    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    auto *edit = page.findChild<QLineEdit *>(QStringLiteral("ethernetIPEdit"));
    edit->setText(QStringLiteral("10.0.0.77"));
    page.findChild<QLineEdit *>(QStringLiteral("reverseOffsetEdit"))->setText(QStringLiteral("0.25"));
    {
        const FileSizeLimit limit(16);
        // If the limit were not in force, the write would succeed and the test would show nothing.
        QVERIFY(limit.isActive());
        // Has to be announced before the click. Qt Test also fails the test if the warning never
        // comes, so this checks the message too.
        QTest::ignoreMessage(QtWarningMsg,
                             qPrintable(QStringLiteral("Could not write %1").arg(configPropertiesPath())));
        QTest::mouseClick(buttonWithText(page, QStringLiteral("Apply")), Qt::LeftButton);
    }
    QCOMPARE(m_boxes->titles(), QStringList{QStringLiteral("Settings not saved")});
    QCOMPARE(m_boxes->requests.first().text,
             QStringLiteral("Inkvane could not save the machine settings to:\n%1\n\nThey are used until you close "
                            "Inkvane, but will be lost after that. Check that the folder is writable.")
                 .arg(configPropertiesPath()));
    QCOMPARE(m_boxes->requests.first().icon, QMessageBox::Warning);
    // The values count as applied although they were not saved, so listeners still get the signal.
    QCOMPARE(applied.count(), 1);
    QCOMPARE(link.address(), QStringLiteral("10.0.0.77"));
    {
        QFile file(configPropertiesPath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The failed write must not have cut short or replaced the earlier profile.
        QCOMPARE(file.readAll(), before);
    }

    // The next opening keeps what was applied, the dialog and the link.
    edit->setText(QStringLiteral("10.0.0.99"));
    link.setAddress(QStringLiteral("10.0.0.99"), 8888);
    controller.loadStoredProfile();
    QCOMPARE(page.ethernetAddress(), QStringLiteral("10.0.0.77"));
    QCOMPARE(page.communicationMode(), 1);
    QCOMPARE(page.findChild<QLineEdit *>(QStringLiteral("reverseOffsetEdit"))->text(), QStringLiteral("0.25"));
    QCOMPARE(link.address(), QStringLiteral("10.0.0.77"));
    QCOMPARE(controller.properties().reverseOffset, 0.25);

    // Once a write goes through, the file is the profile again.
    page.show();
    // Apply closes the page, which is why it was shown again. The size limit ended with its block,
    // so this write goes through.
    QTest::mouseClick(buttonWithText(page, QStringLiteral("Apply")), Qt::LeftButton);
    ConfigProperties written;
    QVERIFY(readConfigProperties(&written));
    QCOMPARE(written.ethernetIp, QStringLiteral("10.0.0.77"));
    written.ethernetIp = QStringLiteral("10.0.0.5");
    QVERIFY(writeConfigProperties(written));
    controller.loadStoredProfile();
    QCOMPARE(page.ethernetAddress(), QStringLiteral("10.0.0.5"));
}

// The .moc include that follows is needed because the Q_OBJECT class is defined in a .cpp file and
// not in a header.
INKVANE_TEST_MAIN(TestConfigController)
#include "tst_configcontroller.moc"
