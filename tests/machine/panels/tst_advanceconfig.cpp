/*
 * Operates the advance configuration dialog through its buttons and checks the source label, the
 * message boxes asked for and the saved file. Tests that need a machine start a serial rig whose
 * firmware side can be ordered to hold a given block, alter one or stay silent. An update saves
 * the page's values, sends them as "W" and the block, and asks for them back with "V"; a read
 * shows the machine's block and saves it only when its limits are usable. Each test starts with no
 * saved files and a new box recorder, and calls loadInitial() before it relies on what the page
 * shows.
 */
#include "common/SerialLinkRig.h"
#include "common/TestMain.h"

#include "app/MessageBoxes.h"
#include "machine/AdvanceConfigProperties.h"
#include "machine/ConfigProperties.h"
#include "machine/FirmwareSettingsBlock.h"
#include "machine/MachineController.h"
#include "machine/MachineModels.h"
#include "machine/MachineProfileFiles.h"
#include "machine/panels/AdvanceConfigController.h"
#include "machine/panels/AdvanceConfigPage.h"

#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>

#include <memory>

namespace {

// Finds the first button below parent whose text matches exactly, or gives nullptr.
// AdvancedDialog::press() clicks the result directly, so the text passed there must be that of an
// existing button.
QPushButton *buttonWithText(const QWidget &parent, const QString &text)
{
    for (QPushButton *button : parent.findChildren<QPushButton *>()) {
        if (button->text() == text)
            return button;
    }
    return nullptr;
}

// A file that cannot be opened reads as empty, the same as an empty file. Tests that compare the
// bytes before and after therefore write a configuration first.
QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Answers every box with Ok while it is installed, so no modal dialog stops a test, and keeps what
// was asked and when. The installed function points back to this object, so the recorder must stay
// at one address and remove the function before it goes.
struct BoxRecorder
{
    BoxRecorder()
    {
        MessageBoxes::setResponder([this](const MessageBoxes::Request &request) {
            requests.append(request);
            // Appended together with the request, so an entry has the same index in both lists.
            // The times count from the recorder's construction, and a test can set them against
            // its own readings of the same clock.
            shownAtMs.append(clock.elapsed());
            return MessageBoxes::Answer(QMessageBox::Ok);
        });
        clock.start();
    }
    // The installed function holds a pointer to this object; leaving it in place would let a later
    // box write into a destroyed recorder.
    ~BoxRecorder() { MessageBoxes::setResponder({}); }

    QList<MessageBoxes::Request> requests;
    QList<qint64> shownAtMs;
    QElapsedTimer clock;
};

// The dialog and its controller, as the window makes them.
struct AdvancedDialog
{
    // Without a machine the controller gets a null pointer, which is how the tests for unconnected
    // use run. Values are not loaded here; each test calls loadInitial() itself, after it has
    // prepared files or the link.
    explicit AdvancedDialog(MachineController *machine = nullptr)
        : controller(&page, machine)
    {
        page.show();
    }

    // Fields are found by object name, and a name that does not exist gives nullptr.
    QLineEdit *field(const char *name) const { return page.findChild<QLineEdit *>(QLatin1String(name)); }
    QString source() const { return page.findChild<QLabel *>(QStringLiteral("advSourceLabel"))->text(); }
    QPushButton *button(const QString &text) const { return buttonWithText(page, text); }
    void press(const QString &text) const { QTest::mouseClick(button(text), Qt::LeftButton); }

    // The page must be declared before the controller. Members are built in this order and
    // destroyed in reverse, so the controller, which is given the page's address, never outlives
    // it.
    AdvanceConfigPage page;
    AdvanceConfigController controller;
};

// Values that differ from the factory ones, so a read that fell back to defaults would show.
// 610.1, 458.1 and 0.08 have no exact binary form, which makes them a test of how single-precision
// numbers are displayed and sent back.
AdvanceConfigProperties firmwareOwnValues()
{
    AdvanceConfigProperties config = defaultAdvanceConfig(2);
    config.machineKind = 7;
    config.firmwareFlag = 9;
    config.workspaceSizeX = 610.1;
    config.workspaceSizeY = 458.1;
    config.maxPositionalError = 0.08;
    return config;
}

} // namespace

class TestAdvanceConfig : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void twentyEightFields();
    void numberFieldHoldsItsRange_data();
    void numberFieldHoldsItsRange();
    void updateRefusesZeroLimits_data();
    void updateRefusesZeroLimits();
    void updateWithoutMachineSaves();
    void updateSendsAndConfirms();
    void updateChangedByTheMachine();
    void silentMachineTimesOutOnce();
    void readValuesGoBackUnchanged();
    void readBlockWithZeroJerkIsNotSaved();
    void shortReplyChangesNothing();
    void resetShowsFactoryValues();
    void nothingSavedNamesTheModelsDefaults_data();
    void nothingSavedNamesTheModelsDefaults();
    void readEnabledOnlyWhenConnectedAtOpening();

private:
    // Replaced for each test, so the count of requested boxes starts from zero.
    std::unique_ptr<BoxRecorder> m_boxes;
};

// Both files go, the limits and the machine profile, so a test sees "nothing saved" unless it
// writes them itself. A file that is not there makes remove() return false, which does not matter
// here.
void TestAdvanceConfig::init()
{
    QFile::remove(advanceConfigPath());
    QFile::remove(configPropertiesPath());
    // The member has to be empty at this point, which cleanup() sees to. Assigning over a live
    // recorder would first install the new responder and then run the old destructor, which clears
    // it again.
    m_boxes = std::make_unique<BoxRecorder>();
}

void TestAdvanceConfig::cleanup()
{
    m_boxes.reset();
}

void TestAdvanceConfig::twentyEightFields()
{
    AdvancedDialog dialog;
    // Guards the number of values tied to an input field; adding or dropping a field on the page
    // means changing this number.
    QCOMPARE(dialog.page.bindingCount(), 28);
    dialog.controller.loadInitial();
    // With no profile saved either, the page falls back to the factory values of model 1.
    QCOMPARE(dialog.page.values(), defaultAdvanceConfig(1));
    QVERIFY(dialog.source().startsWith(QStringLiteral("Nothing saved yet - these are the factory values")));
}

// Input outside the range is moved to the nearest limit and not refused: 3000 becomes 2000 and a
// multiplier of 1.5 becomes 1. Letters end as 0, and a value within the range keeps its decimals.
void TestAdvanceConfig::numberFieldHoldsItsRange_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    QTest::newRow("above the maximum") << "jogSpeed" << "3000" << "2000";
    QTest::newRow("letters") << "jogSpeed" << "abc" << "0";
    QTest::newRow("inside") << "cuttingJerk" << "1234.5" << "1234.5";
    QTest::newRow("multiplier") << "maxLaserPowerMultiplier" << "1.5" << "1";
}

void TestAdvanceConfig::numberFieldHoldsItsRange()
{
    QFETCH(QString, name);
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    AdvancedDialog dialog;
    // Keyboard focus needs a window that is on screen, so the typing waits for it.
    QVERIFY(QTest::qWaitForWindowExposed(&dialog.page));
    QLineEdit *edit = dialog.field(qPrintable(name));
    QVERIFY(edit);
    edit->setFocus();
    // Typing then replaces the loaded value. Without the selection the digits would be added to
    // the text already there.
    edit->selectAll();
    QTest::keyClicks(edit, typed);
    // Return finishes the edit, and the text is compared only after that.
    QTest::keyClick(edit, Qt::Key_Return);
    QCOMPARE(edit->text(), shown);
}

void TestAdvanceConfig::updateRefusesZeroLimits_data()
{
    QTest::addColumn<QStringList>("zeroed");
    QTest::addColumn<QString>("group");
    QTest::newRow("cutting") << QStringList{"cuttingAcceleration"} << "Cutting";
    // Cutting is zeroed first in the list but Travel is expected: the groups are checked in a
    // fixed order with travel before cutting, and the first bad one is named.
    QTest::newRow("travel and cutting") << QStringList{"cuttingAcceleration", "travelAcceleration"} << "Travel";
}

void TestAdvanceConfig::updateRefusesZeroLimits()
{
    QFETCH(QStringList, zeroed);
    QFETCH(QString, group);
    QVERIFY(writeAdvanceConfig(defaultAdvanceConfig(2)));
    const QByteArray before = fileBytes(advanceConfigPath());
    AdvancedDialog dialog;
    dialog.controller.loadInitial();
    for (const QString &name : zeroed)
        dialog.field(qPrintable(name))->setText(QStringLiteral("0"));
    QSignalSpy saved(&dialog.controller, &AdvanceConfigController::advanceConfigSaved);
    dialog.press(QStringLiteral("Update"));
    // One box even when two groups are at zero, because the check ends at the first group it
    // finds.
    QCOMPARE(m_boxes->requests.size(), 1);
    QCOMPARE(m_boxes->requests.first().title, QStringLiteral("Advance Configuration"));
    QCOMPARE(m_boxes->requests.first().text,
             group + QStringLiteral(": speed, acceleration and jerk must all be above zero."));
    // A refused update leaves the saved file byte for byte as it was and emits no saved signal.
    QCOMPARE(fileBytes(advanceConfigPath()), before);
    QCOMPARE(saved.count(), 0);
}

// Saving does not depend on a connection. The values reach the file and the signal without any
// box, and the label alone tells the user that the machine still holds its old ones.
void TestAdvanceConfig::updateWithoutMachineSaves()
{
    AdvancedDialog dialog;
    dialog.controller.loadInitial();
    dialog.field("workspaceSizeX")->setText(QStringLiteral("455.5"));
    QSignalSpy saved(&dialog.controller, &AdvanceConfigController::advanceConfigSaved);
    dialog.press(QStringLiteral("Update"));
    QVERIFY(m_boxes->requests.isEmpty());
    QCOMPARE(dialog.source(), QStringLiteral("Saved, but no machine is connected - the machine still has its old "
                                             "values. Connect and press Update to send them."));
    AdvanceConfigProperties written;
    QVERIFY(readAdvanceConfig(&written));
    QCOMPARE(written.workspaceSizeX, 455.5);
    QCOMPARE(saved.count(), 1);
    // The signal must carry the same record that was written, so a receiver need not read the file
    // again.
    QCOMPARE(saved.first().at(0).value<AdvanceConfigProperties>(), written);

    // The next opening shows what was saved.
    AdvancedDialog again;
    // A second page and controller have only the file to load from, so equal values here show that
    // the whole record survived the round trip.
    again.controller.loadInitial();
    QCOMPARE(again.page.values(), written);
    QCOMPARE(again.source(), QStringLiteral("Saved values. Preview and Simulation time a job with these limits."));
}

void TestAdvanceConfig::updateSendsAndConfirms()
{
    SerialLinkRig rig;
    QVERIFY2(rig.start(), qPrintable(rig.errorString()));
    QVERIFY2(rig.connectLink(), qPrintable(rig.errorString()));
    AdvancedDialog dialog(rig.controller());
    dialog.controller.loadInitial();
    QVERIFY(dialog.button(QStringLiteral("Read from machine"))->isEnabled());
    // Drops the bytes exchanged while connecting, so the comparison below covers this update
    // alone.
    rig.firmware().clearReceived();
    dialog.press(QStringLiteral("Update"));
    // Read directly after the press, before the event loop has run: the file is already written,
    // while the exchange with the machine is still to come.
    QCOMPARE(dialog.source(), QStringLiteral("Saved. Sending to the machine..."));
    const QByteArray block = dialog.page.values().toFirmwareBlock().toByteArray();
    QTRY_COMPARE_WITH_TIMEOUT(dialog.source(), QStringLiteral("Saved. Sent to the machine and confirmed."), 60000);
    // The firmware reports what it read after it answered.
    QVERIFY(rig.firmware().waitForReceived(int(block.size()) + 2));
    // Exactly one write followed by one read request. The confirmation rests on that read, not on
    // the write having been sent.
    QCOMPARE(rig.firmware().received(), "W" + block + "V");
    QVERIFY(m_boxes->requests.isEmpty());
    AdvanceConfigProperties written;
    QVERIFY(readAdvanceConfig(&written));
    QCOMPARE(written, dialog.page.values());
}

void TestAdvanceConfig::updateChangedByTheMachine()
{
    SerialLinkRig rig;
    QVERIFY2(rig.start(), qPrintable(rig.errorString()));
    QVERIFY2(rig.connectLink(), qPrintable(rig.errorString()));
    // Ordered before the press, so that the block the machine gives back differs from the one that
    // was sent.
    QVERIFY(rig.firmware().order(QStringLiteral("corrupt 9")));
    AdvancedDialog dialog(rig.controller());
    dialog.controller.loadInitial();
    QString sourceWhenBoxShown;
    // Replaces the recorder's function but adds to the same list of requests. The label is sampled
    // inside the responder because it has to hold its final text before the box opens, when the
    // user can still see the page behind it.
    MessageBoxes::setResponder([&](const MessageBoxes::Request &request) {
        m_boxes->requests.append(request);
        sourceWhenBoxShown = dialog.source();
        return MessageBoxes::Answer(QMessageBox::Ok);
    });
    dialog.press(QStringLiteral("Update"));
    QTRY_COMPARE_WITH_TIMEOUT(m_boxes->requests.size(), 1, 60000);
    QCOMPARE(sourceWhenBoxShown, QStringLiteral("Saved on this computer, but not confirmed on the machine."));
    QCOMPARE(m_boxes->requests.first().title, QStringLiteral("Advance Configuration"));
    QVERIFY2(m_boxes->requests.first().text.startsWith(QStringLiteral("The machine now holds different values")),
             qPrintable(m_boxes->requests.first().text));
    // The box belongs to the page, so it opens over this dialog and not over some other window.
    QCOMPARE(m_boxes->requests.first().parent, &dialog.page);
}

void TestAdvanceConfig::silentMachineTimesOutOnce()
{
    SerialLinkRig rig;
    QVERIFY2(rig.start(), qPrintable(rig.errorString()));
    QVERIFY2(rig.connectLink(), qPrintable(rig.errorString()));
    AdvancedDialog dialog(rig.controller());
    dialog.controller.loadInitial();
    // Silenced only after the link is up, since connecting needs a firmware that answers.
    QVERIFY(rig.firmware().order(QStringLiteral("silent on")));
    rig.firmware().clearReceived();

    // The presses and the boxes are timed on the recorder's clock, so the readings can be
    // subtracted from one another.
    const qint64 firstPress = m_boxes->clock.elapsed();
    dialog.press(QStringLiteral("Read from machine"));
    QVERIFY(rig.firmware().waitForText("V"));
    // The second press comes well inside the first one's wait.
    QTRY_VERIFY_WITH_TIMEOUT(m_boxes->clock.elapsed() - firstPress >= 1500, 60000);
    const qint64 secondPress = m_boxes->clock.elapsed();
    dialog.press(QStringLiteral("Read from machine"));
    QTRY_COMPARE_WITH_TIMEOUT(m_boxes->requests.size(), 1, 60000);
    const MessageBoxes::Request box = m_boxes->requests.first();
    QCOMPARE(box.title, QStringLiteral("Read from machine"));
    QCOMPARE(box.text, QStringLiteral("The machine did not answer within 5 seconds. Check the connection and try "
                                      "again."));
    // Five seconds from the second press, not from the first; the top is
    // short of a second wait, with room for a busy machine's late timer.
    const qint64 after = m_boxes->shownAtMs.first() - secondPress;
    // A wait still running from the first press would end at most 3500 ms after the second (5000
    // less the 1500 between them) and fail the lower limit. The 50 ms below 5000 leave room for
    // timer rounding.
    QVERIFY2(after >= 4950 && after < 9950, qPrintable(QString::number(after)));
    // No timer is left to show a second box.
    const auto timers = dialog.controller.findChildren<QTimer *>();
    // One timer in all shows that the second press restarted the existing timer and did not add
    // another, and that it is stopped once the box was shown.
    QCOMPARE(timers.size(), 1);
    QVERIFY(!timers.first()->isActive());
}

void TestAdvanceConfig::readValuesGoBackUnchanged()
{
    SerialLinkRig rig;
    QVERIFY2(rig.start(), qPrintable(rig.errorString()));
    QVERIFY2(rig.connectLink(), qPrintable(rig.errorString()));
    // Kept as raw bytes, because it serves twice: as the block the firmware is ordered to hold,
    // and as the exact content expected back from Update.
    const QByteArray held = firmwareOwnValues().toFirmwareBlock().toByteArray();
    QVERIFY(rig.firmware().order(QStringLiteral("block ") + QString::fromLatin1(held.toHex())));
    AdvancedDialog dialog(rig.controller());
    dialog.controller.loadInitial();
    QSignalSpy saved(&dialog.controller, &AdvanceConfigController::advanceConfigSaved);

    dialog.press(QStringLiteral("Read from machine"));
    QTRY_COMPARE_WITH_TIMEOUT(dialog.source(),
                              QStringLiteral("Read from the machine and saved. Preview and Simulation use these "
                                             "limits."),
                              60000);
    // The machine's single-precision values, without the digits of their
    // binary form.
    QCOMPARE(dialog.field("workspaceSizeX")->text(), QStringLiteral("610.1"));
    QCOMPARE(dialog.field("workspaceSizeY")->text(), QStringLiteral("458.1"));
    QCOMPARE(dialog.field("maxPositionalError")->text(), QStringLiteral("0.08"));
    QCOMPARE(saved.count(), 1);
    // Opened again, the values saved from the machine show the same.
    dialog.controller.loadInitial();
    QCOMPARE(dialog.field("workspaceSizeX")->text(), QStringLiteral("610.1"));
    AdvanceConfigProperties written;
    QVERIFY(readAdvanceConfig(&written));
    // Both values must pass through reading, saving and loading unchanged, or the next update
    // would overwrite what the machine holds.
    QCOMPARE(written.machineKind, 7);
    QCOMPARE(written.firmwareFlag, 9);

    rig.firmware().clearReceived();
    dialog.press(QStringLiteral("Update"));
    QTRY_COMPARE_WITH_TIMEOUT(dialog.source(), QStringLiteral("Saved. Sent to the machine and confirmed."), 60000);
    QVERIFY(rig.firmware().waitForReceived(int(held.size()) + 2));
    // Byte for byte the block that was read: the short text 610.1 converts to the same
    // single-precision number it came from. A difference in the last bit of any value would show
    // here.
    QCOMPARE(rig.firmware().received(), "W" + held + "V");
    QVERIFY(m_boxes->requests.isEmpty());

    // The factory record carries the factory values of both.
    dialog.press(QStringLiteral("Reset to defaults"));
    // No profile is saved in this test, so the reset uses the factory values of model 1, although
    // the block came from a model 2 record.
    QCOMPARE(dialog.page.values().machineKind, defaultAdvanceConfig(1).machineKind);
    QCOMPARE(dialog.page.values().firmwareFlag, 0);
}

void TestAdvanceConfig::readBlockWithZeroJerkIsNotSaved()
{
    SerialLinkRig rig;
    QVERIFY2(rig.start(), qPrintable(rig.errorString()));
    QVERIFY2(rig.connectLink(), qPrintable(rig.errorString()));
    QVERIFY(writeAdvanceConfig(defaultAdvanceConfig(2)));
    const QByteArray before = fileBytes(advanceConfigPath());
    AdvanceConfigProperties broken = defaultAdvanceConfig(2);
    // A single zero in one group is enough to make the whole block unfit for saving.
    broken.fillImage.jerk = 0;
    const QByteArray held = broken.toFirmwareBlock().toByteArray();
    QVERIFY(rig.firmware().order(QStringLiteral("block ") + QString::fromLatin1(held.toHex())));
    AdvancedDialog dialog(rig.controller());
    dialog.controller.loadInitial();
    QSignalSpy saved(&dialog.controller, &AdvanceConfigController::advanceConfigSaved);

    dialog.press(QStringLiteral("Read from machine"));
    // Waits only for the opening words, which the text for a successful save shares. A wrong
    // outcome then fails at once in the exact comparison below and does not run into the timeout.
    QTRY_VERIFY_WITH_TIMEOUT(dialog.source().startsWith(QStringLiteral("Read from the machine")), 60000);
    QCOMPARE(dialog.source(), QStringLiteral("Read from the machine, but not saved: Fill / image: speed, "
                                             "acceleration and jerk must all be above zero. Preview and "
                                             "Simulation keep the saved values."));
    // The page does show what the machine holds, zero included, while the file and the saved
    // signal stay untouched. Shown and saved values may therefore differ after a read.
    QCOMPARE(dialog.field("fillImageJerk")->text(), QStringLiteral("0"));
    QCOMPARE(fileBytes(advanceConfigPath()), before);
    QCOMPARE(saved.count(), 0);
    QVERIFY(m_boxes->requests.isEmpty());
}

void TestAdvanceConfig::shortReplyChangesNothing()
{
    QVERIFY(writeAdvanceConfig(defaultAdvanceConfig(2)));
    const QByteArray before = fileBytes(advanceConfigPath());
    AdvancedDialog dialog;
    dialog.controller.loadInitial();
    const AdvanceConfigProperties shown = dialog.page.values();
    // The slot is called directly, so no rig is needed. 80 bytes fall short of the full block of
    // 116, and a reply of that length is turned down as a whole and not applied in part.
    dialog.controller.onConfigDataReceived(QByteArray(80, '\x01'));
    QCOMPARE(m_boxes->requests.size(), 1);
    QCOMPARE(m_boxes->requests.first().title, QStringLiteral("Read from machine"));
    QCOMPARE(m_boxes->requests.first().text, QStringLiteral("Incomplete configuration received (80 of 116 bytes)."));
    QCOMPARE(dialog.page.values(), shown);
    QCOMPARE(fileBytes(advanceConfigPath()), before);
}

void TestAdvanceConfig::resetShowsFactoryValues()
{
    AdvanceConfigProperties saved = defaultAdvanceConfig(1);
    // A recognisable value that shows first that the file was loaded and then that the reset
    // replaced it.
    saved.travel.speed = 123;
    QVERIFY(writeAdvanceConfig(saved));
    ConfigProperties profile;
    // The saved limits are those of model 1 but the profile names a model 2 machine, so the
    // comparison below shows that the reset follows the profile and not the saved record.
    profile.model = QStringLiteral("Inkvane Tarn");
    QVERIFY(writeConfigProperties(profile));
    const QByteArray before = fileBytes(advanceConfigPath());
    AdvancedDialog dialog;
    dialog.controller.loadInitial();
    QCOMPARE(dialog.field("travelSpeed")->text(), QStringLiteral("123"));
    dialog.press(QStringLiteral("Reset to defaults"));
    QCOMPARE(dialog.page.values(), defaultAdvanceConfig(2));
    QCOMPARE(dialog.source(), QStringLiteral("Factory values for the selected machine. Press Update to keep them."));
    // Reset only fills the page. The file keeps travel speed 123 until Update is pressed.
    QCOMPARE(fileBytes(advanceConfigPath()), before);
    QVERIFY(m_boxes->requests.isEmpty());
}

// The word in the label is not simply the model's name: model 3, Fjell, is expected to read Tarn,
// the same as model 2.
void TestAdvanceConfig::nothingSavedNamesTheModelsDefaults_data()
{
    QTest::addColumn<QString>("model");
    QTest::addColumn<QString>("word");
    QTest::newRow("model 1") << QStringLiteral("Inkvane Brio") << QStringLiteral("Brio");
    QTest::newRow("model 2") << QStringLiteral("Inkvane Tarn") << QStringLiteral("Tarn");
    QTest::newRow("model 3") << QStringLiteral("Inkvane Fjell") << QStringLiteral("Tarn");
}

void TestAdvanceConfig::nothingSavedNamesTheModelsDefaults()
{
    QFETCH(QString, model);
    QFETCH(QString, word);
    ConfigProperties profile;
    profile.model = model;
    QVERIFY(writeConfigProperties(profile));
    AdvancedDialog dialog;
    dialog.controller.loadInitial();
    // The word the preview's note uses for the same machine.
    QCOMPARE(dialog.source(),
             QStringLiteral("Nothing saved yet - these are the factory values for the selected machine. Preview "
                            "and Simulation use the %1 defaults until you press Update or read from the machine.")
                 .arg(word));
    // The values on the page are looked up by the id of the model itself, apart from the word used
    // in the label.
    QCOMPARE(dialog.page.values(), defaultAdvanceConfig(machineModelId(model)));
}

void TestAdvanceConfig::readEnabledOnlyWhenConnectedAtOpening()
{
    SerialLinkRig rig;
    QVERIFY2(rig.start(), qPrintable(rig.errorString()));
    AdvancedDialog dialog(rig.controller());
    dialog.controller.loadInitial();
    QPushButton *read = dialog.button(QStringLiteral("Read from machine"));
    QVERIFY(!read->isEnabled());
    QCOMPARE(read->toolTip(), QStringLiteral("Connect to a machine first"));

    QVERIFY2(rig.connectLink(), qPrintable(rig.errorString()));
    // The button's state is decided in loadInitial() and does not follow the link. Connecting
    // leaves it disabled until the next load.
    QVERIFY(!read->isEnabled());
    dialog.controller.loadInitial();
    QVERIFY(read->isEnabled());
    QCOMPARE(read->toolTip(), QString());

    rig.controller()->serialPortDisconnect();
    QTRY_VERIFY_WITH_TIMEOUT(!rig.controller()->isConnected(), 60000);
    // The same rule the other way: after a disconnect the button stays enabled, so the press
    // itself has to check the connection and answer with a box.
    QVERIFY(read->isEnabled());
    dialog.press(QStringLiteral("Read from machine"));
    QCOMPARE(m_boxes->requests.size(), 1);
    QCOMPARE(m_boxes->requests.first().text, QStringLiteral("Connect to the machine first."));
}

INKVANE_TEST_MAIN(TestAdvanceConfig)
#include "tst_advanceconfig.moc"
