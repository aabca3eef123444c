/*
 * Checks ConfigPage by itself, with no controller behind it: profiles go in through
 * setProperties(), and the results are read from the widgets, from currentProperties() and from
 * the page's signals. Each test, and each row of a data table, builds its own page, so no state
 * passes between them. Tests that click or ask for visibility show the page first through
 * ShownPage; the others read values from a page that is never shown. Communication modes appear as
 * numbers in signals and getters: 0 for USB/UART, 1 for Ethernet and 2 for Wi-Fi.
 */
#include "common/TestMain.h"

#include "app/ToggleSwitch.h"
#include "document/PlotProperties.h"
#include "machine/ConfigProperties.h"
#include "machine/panels/ConfigPage.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QValidator>

namespace {

// Finds hidden buttons as well, because findChildren() follows parentage and not visibility.
// usbOnlyModelSendsUsb() needs that to ask a button whether it is shown.
QPushButton *buttonWithText(const QWidget &parent, const QString &text)
{
    for (QPushButton *button : parent.findChildren<QPushButton *>()) {
        if (button->text() == text)
            return button;
    }
    return nullptr;
}

// The field labels share one object name, so only their text tells them apart.
QLabel *fieldLabel(const QWidget &parent, const QString &text)
{
    for (QLabel *label : parent.findChildren<QLabel *>(QStringLiteral("configFieldLabel"))) {
        if (label->text() == text)
            return label;
    }
    return nullptr;
}

// Uses a model with network modes, so that the communication alone decides which rows are enabled.
// Fields not set here keep the defaults of ConfigProperties.
ConfigProperties tarnProfile(const QString &communication)
{
    ConfigProperties props;
    props.model = QStringLiteral("Inkvane Tarn");
    props.communication = communication;
    props.runPlan = QStringLiteral("Classic");
    props.machineSpeed = 100;
    props.machinePower = 100;
    props.engravingSpeed = 100;
    props.cuttingSpeed = 100;
    return props;
}

// A child widget reports isVisible() as false until its window is shown, so tests that check
// visibility start from this. QVERIFY can stand in the constructor because it needs a function
// without a return value.
struct ShownPage
{
    ShownPage()
    {
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
    }
    ConfigPage page;
};

} // namespace

// Each slot ending in _data fills the table for the slot of the same name, which then runs once
// per row.
class TestConfigPage : public QObject
{
    Q_OBJECT

private slots:
    void networkedModelRestoresTheLastNetworkMode();
    void modelWithoutANetworkModeChecksUsb();
    void modeEnablesItsRows_data();
    void modeEnablesItsRows();
    void usbOnlyModelSendsUsb();
    void reverseOffsetField_data();
    void reverseOffsetField();
    void unsetReverseOffsetShowsThePlaceholder();
    void ethernetAddressWithBlanks();
    void editingTheAddressHidesTheStatus();
    void networkStatusColours_data();
    void networkStatusColours();
    void jogSwitchSetQuietly();
    void dashboardVersionTexts_data();
    void dashboardVersionTexts();
    void hiddenDefaultsPassThrough();
    void hiddenChoiceLists_data();
    void hiddenChoiceLists();
    void dashboardBoxHoldsTheItemItShows_data();
    void dashboardBoxHoldsTheItemItShows();
    void hiddenBoxesHoldTheItemTheyShow();
    void ethernetFieldTakesIpv4Only_data();
    void ethernetFieldTakesIpv4Only();
};

// The page remembers the last network mode chosen. Going from Tarn with Wi-Fi to Brio falls back
// to USB/UART, and returning to Tarn brings Wi-Fi back without a click.
void TestConfigPage::networkedModelRestoresTheLastNetworkMode()
{
    ShownPage shown;
    ConfigPage &page = shown.page;
    auto *model = page.findChild<QComboBox *>(QStringLiteral("machineModelCombo"));
    QVERIFY(model);
    QSignalSpy applied(&page, &ConfigPage::communicationModeApplied);
    QSignalSpy models(&page, &ConfigPage::machineModelChanged);

    model->setCurrentIndex(1); // Inkvane Tarn
    QPushButton *wifi = buttonWithText(page, QStringLiteral("Wi-Fi"));
    QVERIFY(wifi && wifi->isVisible());
    QTest::mouseClick(wifi, Qt::LeftButton);
    // Just the click counts: choosing Tarn sent no mode, since there was no earlier network mode
    // to restore.
    QCOMPARE(applied.count(), 1);
    QCOMPARE(applied.last().at(0).toInt(), 2);

    model->setCurrentIndex(0); // Inkvane Brio: USB/UART alone
    QVERIFY(!wifi->isVisible());
    // The fallback to mode 0 is announced too, so a listener does not go on using the network.
    QCOMPARE(applied.last().at(0).toInt(), 0);
    QCOMPARE(page.communicationMode(), 0);

    // Emptied so that the next entry can only be the restored mode.
    applied.clear();
    model->setCurrentText(QStringLiteral("Inkvane Tarn"));
    QCOMPARE(applied.count(), 1);
    QCOMPARE(applied.first().at(0).toInt(), 2);
    QVERIFY(wifi->isChecked());
    QCOMPARE(page.communicationMode(), 2);
    // One for each model choice: Tarn, Brio and Tarn again. The last reports 2 for item 1 of the
    // box.
    QCOMPARE(models.count(), 3);
    QCOMPARE(models.last().at(0).toInt(), 2);
}

// The counterpart to the test above: with no network mode chosen before, a networked model stays
// on USB/UART and sends no mode signal.
void TestConfigPage::modelWithoutANetworkModeChecksUsb()
{
    ConfigPage page;
    QSignalSpy applied(&page, &ConfigPage::communicationModeApplied);
    page.findChild<QComboBox *>(QStringLiteral("machineModelCombo"))->setCurrentIndex(1);
    QVERIFY(buttonWithText(page, QStringLiteral("USB/UART"))->isChecked());
    QCOMPARE(page.communicationMode(), 0);
    QCOMPARE(applied.count(), 0);
}

// The address row belongs to Ethernet alone, while the run plan serves both network modes.
void TestConfigPage::modeEnablesItsRows_data()
{
    QTest::addColumn<QString>("communication");
    QTest::addColumn<bool>("ethernetEnabled");
    QTest::addColumn<bool>("runPlanEnabled");
    QTest::newRow("USB/UART") << "USB/UART" << false << false;
    QTest::newRow("Ethernet") << "Ethernet" << true << true;
    // The stored value is "WiFi" without a hyphen, unlike the button's label, which is what the
    // row is named after.
    QTest::newRow("Wi-Fi") << "WiFi" << false << true;
}

void TestConfigPage::modeEnablesItsRows()
{
    QFETCH(QString, communication);
    QFETCH(bool, ethernetEnabled);
    QFETCH(bool, runPlanEnabled);
    ShownPage shown;
    ConfigPage &page = shown.page;
    page.setProperties(tarnProfile(communication));

    // Rows of another mode are disabled and not hidden, so the tests ask isEnabled(). Hiding
    // depends on the model; see usbOnlyModelSendsUsb().
    QCOMPARE(fieldLabel(page, QStringLiteral("Ethernet IP"))->isEnabled(), ethernetEnabled);
    QCOMPARE(page.findChild<QLineEdit *>(QStringLiteral("ethernetIPEdit"))->isEnabled(), ethernetEnabled);
    QCOMPARE(page.findChild<QPushButton *>(QStringLiteral("testConnectionBtn"))->isEnabled(), ethernetEnabled);
    QCOMPARE(fieldLabel(page, QStringLiteral("Network Run Plan"))->isEnabled(), runPlanEnabled);
    QCOMPARE(buttonWithText(page, QStringLiteral("Classic"))->isEnabled(), runPlanEnabled);
    QCOMPARE(buttonWithText(page, QStringLiteral("Modern"))->isEnabled(), runPlanEnabled);
    // Every network row is there for a networked model.
    QVERIFY(page.findChild<QComboBox *>(QStringLiteral("dashboardVersionCombo"))->isVisible());
    // Does not depend on the mode: this has to hold for the USB/UART row of the table as well.
    QVERIFY(page.findChild<QComboBox *>(QStringLiteral("dashboardVersionCombo"))->isEnabled());
}

// A profile can name a mode that its model does not have. The page then hides the network widgets
// and sends USB/UART in place of the stored mode.
void TestConfigPage::usbOnlyModelSendsUsb()
{
    ShownPage shown;
    ConfigPage &page = shown.page;
    QSignalSpy models(&page, &ConfigPage::machineModelChanged);
    // Asks for Ethernet on purpose, which the Brio model set next does not offer.
    ConfigProperties props = tarnProfile(QStringLiteral("Ethernet"));
    props.model = QStringLiteral("Inkvane Brio");
    page.setProperties(props);
    // Filling the page from a profile is not a choice by the user, so it must not be reported as
    // one.
    QCOMPARE(models.count(), 0);
    QVERIFY(!page.findChild<QLineEdit *>(QStringLiteral("ethernetIPEdit"))->isVisible());
    QVERIFY(!buttonWithText(page, QStringLiteral("Ethernet"))->isVisible());
    QVERIFY(!buttonWithText(page, QStringLiteral("Wi-Fi"))->isVisible());
    QVERIFY(!page.findChild<QComboBox *>(QStringLiteral("dashboardVersionCombo"))->isVisible());

    QSignalSpy applied(&page, &ConfigPage::configApplied);
    QTest::mouseClick(buttonWithText(page, QStringLiteral("Apply")), Qt::LeftButton);
    QCOMPARE(applied.count(), 1);
    // The spy stores signal arguments as QVariant, so the profile has to be taken out by its type.
    const auto sent = applied.first().at(0).value<ConfigProperties>();
    QCOMPARE(sent.communication, QStringLiteral("USB/UART"));
    QCOMPARE(sent.model, QStringLiteral("Inkvane Brio"));
    // Apply also closes the page, so a test that applies twice has to show it again.
    QVERIFY(!page.isVisible());
}

void TestConfigPage::reverseOffsetField_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("sent");
    QTest::newRow("empty") << "" << 100000000.0;
    QTest::newRow("blanks") << "  " << 100000000.0;
    QTest::newRow("zero") << "0" << 0.0;
    QTest::newRow("0.1") << "0.1" << 0.1;
    QTest::newRow("half up") << "0.125" << 0.13;
    QTest::newRow("negative half") << "-0.125" << -0.12;
    QTest::newRow("lone minus") << "-" << 0.0;
}

void TestConfigPage::reverseOffsetField()
{
    QFETCH(QString, text);
    QFETCH(double, sent);
    ConfigPage page;
    // setText() takes the text as it is, even where a validator would stop a user from typing it.
    page.findChild<QLineEdit *>(QStringLiteral("reverseOffsetEdit"))->setText(text);
    // QCOMPARE allows doubles a tiny relative difference, so results such as 0.13 need not match
    // to the last bit.
    QCOMPARE(page.currentProperties().reverseOffset, sent);
}

void TestConfigPage::unsetReverseOffsetShowsThePlaceholder()
{
    // Pins the value that the placeholder text at the end is made from. If the default changes,
    // this line fails first and names the cause.
    QCOMPARE(defaultReverseOffset(), 0.3);
    ConfigPage page;
    auto *edit = page.findChild<QLineEdit *>(QStringLiteral("reverseOffsetEdit"));
    ConfigProperties props = tarnProfile(QStringLiteral("USB/UART"));
    props.reverseOffset = 0.25;
    page.setProperties(props);
    QCOMPARE(edit->text(), QStringLiteral("0.25"));
    // The value for not set has to empty the field. The 0.25 shown before makes sure that there is
    // something to clear.
    props.reverseOffset = 100000000.0;
    page.setProperties(props);
    QCOMPARE(edit->text(), QString());
    QCOMPARE(edit->placeholderText(), QStringLiteral("Default (0.30)"));
}

void TestConfigPage::ethernetAddressWithBlanks()
{
    ShownPage shown;
    ConfigPage &page = shown.page;
    ConfigProperties props = tarnProfile(QStringLiteral("Ethernet"));
    props.ethernetIp = QStringLiteral("  192.168.1.7 ");
    page.setProperties(props);
    QCOMPARE(page.ethernetAddress(), QStringLiteral("192.168.1.7"));

    QSignalSpy tests(&page, &ConfigPage::testConnectionRequested);
    QTest::mouseClick(page.findChild<QPushButton *>(QStringLiteral("testConnectionBtn")), Qt::LeftButton);
    QCOMPARE(tests.count(), 1);
    QCOMPARE(tests.first().at(0).toString(), QStringLiteral("192.168.1.7"));

    QSignalSpy applied(&page, &ConfigPage::configApplied);
    QTest::mouseClick(buttonWithText(page, QStringLiteral("Apply")), Qt::LeftButton);
    const auto sent = applied.first().at(0).value<ConfigProperties>();
    QCOMPARE(sent.ethernetIp, QStringLiteral("192.168.1.7"));
    QCOMPARE(sent.communication, QStringLiteral("Ethernet"));
    // The Ethernet address must not spill over into the Wi-Fi field.
    QCOMPARE(sent.wifiIp, QString());
}

// A status describes the address that was tested, so it has to go as soon as that address is
// edited.
void TestConfigPage::editingTheAddressHidesTheStatus()
{
    ShownPage shown;
    ConfigPage &page = shown.page;
    page.setProperties(tarnProfile(QStringLiteral("Ethernet")));
    auto *status = page.findChild<QLabel *>(QStringLiteral("networkStatus"));
    page.setNetworkStatus(2, QStringLiteral("Connected"));
    QVERIFY(status->isVisible());
    QCOMPARE(status->text(), QStringLiteral("Connected"));

    auto *edit = page.findChild<QLineEdit *>(QStringLiteral("ethernetIPEdit"));
    edit->setFocus();
    // A key press counts as an edit by the user, for which Qt emits textEdited(); setText() would
    // not emit it. The field takes the key because the profile is in Ethernet mode.
    QTest::keyClick(edit, Qt::Key_1);
    QVERIFY(!status->isVisible());
    QCOMPARE(status->text(), QString());
}

// The kinds run from 0 to 3. The 7 stands for a value outside that range, which has to fall back
// to the colour of kind 0.
void TestConfigPage::networkStatusColours_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("colour");
    QTest::newRow("idle with text") << 0 << "#3C4450";
    QTest::newRow("checking") << 1 << "#1A73E8";
    QTest::newRow("connected") << 2 << "#1E8E3E";
    QTest::newRow("lost") << 3 << "#D93025";
    QTest::newRow("other") << 7 << "#3C4450";
}

void TestConfigPage::networkStatusColours()
{
    QFETCH(int, kind);
    QFETCH(QString, colour);
    ShownPage shown;
    ConfigPage &page = shown.page;
    page.setProperties(tarnProfile(QStringLiteral("Ethernet")));
    page.setNetworkStatus(kind, QStringLiteral("state text"));
    auto *status = page.findChild<QLabel *>(QStringLiteral("networkStatus"));
    QVERIFY(status->isVisible());
    // Compared as a whole string, so a change to the font or the layout of the style sheet has to
    // be made here as well.
    QCOMPARE(status->styleSheet(),
             QStringLiteral("QLabel#networkStatus{color:%1;background:transparent;border:0px;"
                            "font:normal normal 11px 'Inter';}")
                 .arg(colour));
    // Qt puts the colour of a style sheet into the palette when it polishes the widget, so this
    // shows that the sheet was parsed and took effect.
    QCOMPARE(status->palette().color(QPalette::WindowText), QColor(colour));
}

// Setting the switch from code must stay silent, or a controller that puts it back would be called
// again by its own change. Only a click may emit the signal.
void TestConfigPage::jogSwitchSetQuietly()
{
    ShownPage shown;
    ConfigPage &page = shown.page;
    auto *jog = page.findChild<ToggleSwitch *>(QStringLiteral("jogSpeedModesSwitch"));
    QVERIFY(jog);
    QVERIFY(!jog->isEnabled());
    QSignalSpy toggled(&page, &ConfigPage::jogSpeedModesToggled);
    // Works while the switch is still disabled, so its state can be set before a machine is
    // available.
    page.setJogSpeedModesChecked(true);
    QVERIFY(jog->isChecked());
    QCOMPARE(toggled.count(), 0);

    page.setJogSpeedModesAvailable(true);
    QVERIFY(jog->toolTip().startsWith(QStringLiteral("Switch on to send 'J'")));
    QTest::mouseClick(jog, Qt::LeftButton);
    QCOMPARE(toggled.count(), 1);
    // The switch was already on from the quiet setting, so the click turns it off and sends false.
    QCOMPARE(toggled.first().at(0).toBool(), false);
}

// What the box shows is turned back into the stored form: case is ignored for "new", the known
// labels become "", "new" or "old", and other text is kept without its outer blanks.
void TestConfigPage::dashboardVersionTexts_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("sent");
    QTest::newRow("NEW") << "NEW" << "new";
    QTest::newRow("not detected") << "Not detected yet" << "";
    QTest::newRow("old label") << "Old (Frame, Run and Send only)" << "old";
    QTest::newRow("2.1") << " 2.1 " << "2.1";
}

void TestConfigPage::dashboardVersionTexts()
{
    QFETCH(QString, typed);
    QFETCH(QString, sent);
    ConfigPage page;
    // The box is editable, so this sets its text even when no item matches it.
    page.findChild<QComboBox *>(QStringLiteral("dashboardVersionCombo"))->setCurrentText(typed);
    QCOMPARE(page.currentProperties().dashboardVersion, sent);
}

// Speeds and power have no visible field, but still travel through hidden boxes as text. What
// comes back is therefore what the text can hold: 123.4567 returns as 123.457.
void TestConfigPage::hiddenDefaultsPassThrough()
{
    ConfigPage page;
    ConfigProperties props = tarnProfile(QStringLiteral("USB/UART"));
    props.machineSpeed = 123.4567;
    props.machinePower = 1000000;
    props.engravingSpeed = 42;
    props.cuttingSpeed = 250.5;
    page.setProperties(props);
    const ConfigProperties sent = page.currentProperties();
    QCOMPARE(sent.machineSpeed, 123.457);
    // 1000000 means not set. It leaves the box empty, and an empty box reads as 0.
    QCOMPARE(sent.machinePower, 0.0);
    QCOMPARE(sent.engravingSpeed, 42.0);
    QCOMPARE(sent.cuttingSpeed, 250.5);
    QVERIFY(!page.findChild<QComboBox *>(QStringLiteral("machineSpeedCombo"))->isVisible());
}

void TestConfigPage::hiddenChoiceLists_data()
{
    QTest::addColumn<QString>("combo");
    QTest::addColumn<QStringList>("items");
    QTest::addColumn<QString>("current");
    // Shared by engraving and cutting. The order matters as well, since
    // hiddenBoxesHoldTheItemTheyShow() expects 100 at index 2.
    const QStringList processSpeeds{"30", "50", "100", "150", "200", "300", "400", "500"};
    QTest::newRow("machine speed") << "machineSpeedCombo" << QStringList{"100", "300", "500"} << "100";
    QTest::newRow("machine power") << "machinePowerCombo" << QStringList{"100", "130"} << "100";
    QTest::newRow("engraving speed") << "engravingSpeedCombo" << processSpeeds << "100";
    QTest::newRow("cutting speed") << "cuttingSpeedCombo" << processSpeeds << "100";
}

void TestConfigPage::hiddenChoiceLists()
{
    QFETCH(QString, combo);
    QFETCH(QStringList, items);
    QFETCH(QString, current);
    ConfigPage page;
    const auto *box = page.findChild<QComboBox *>(combo);
    // A misspelt object name gives null, which has to stop the test before the box is used.
    QVERIFY(box);
    QStringList shown;
    for (int i = 0; i < box->count(); ++i)
        shown << box->itemText(i);
    QCOMPARE(shown, items);
    QCOMPARE(box->currentText(), current);
}

// Index -1 means that the text matches no item, as for a version such as "2.1" that the list does
// not know.
void TestConfigPage::dashboardBoxHoldsTheItemItShows_data()
{
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<int>("index");
    QTest::newRow("not detected") << "" << "Not detected yet" << 0;
    QTest::newRow("new") << "new" << "New (jog, Z, speed and laser over the network)" << 1;
    QTest::newRow("old") << "old" << "Old (Frame, Run and Send only)" << 2;
    QTest::newRow("a version of its own") << "2.1" << "2.1" << -1;
}

// In an editable box the text and the index can drift apart, because setting the edit text alone
// leaves the old item current. Both are therefore checked after each change.
void TestConfigPage::dashboardBoxHoldsTheItemItShows()
{
    QFETCH(QString, version);
    QFETCH(QString, shown);
    QFETCH(int, index);
    ConfigPage page;
    auto *box = page.findChild<QComboBox *>(QStringLiteral("dashboardVersionCombo"));
    QCOMPARE(box->currentIndex(), 0);
    QCOMPARE(box->currentText(), QStringLiteral("Not detected yet"));
    // From another item first, so that the index has somewhere to come from.
    page.setDashboardVersion(QStringLiteral("old"));
    page.setDashboardVersion(version);
    QCOMPARE(box->currentText(), shown);
    QCOMPARE(box->currentIndex(), index);
    // Also covers the way back from -1 to a list item, in the row with a version of its own.
    page.setDashboardVersion(QStringLiteral("new"));
    QCOMPARE(box->currentIndex(), 1);
}

// The same agreement of text and index, for the boxes that are not shown. It covers values in the
// list, a value outside it and one that is not set.
void TestConfigPage::hiddenBoxesHoldTheItemTheyShow()
{
    ConfigPage page;
    // Returns null for an unknown name, and the calls below use the result directly, so the names
    // must match the page's object names.
    const auto box = [&page](const char *name) { return page.findChild<QComboBox *>(QLatin1String(name)); };
    QCOMPARE(box("engravingSpeedCombo")->currentText(), QStringLiteral("100"));
    QCOMPARE(box("engravingSpeedCombo")->currentIndex(), 2);

    ConfigProperties props = tarnProfile(QStringLiteral("USB/UART"));
    props.machineSpeed = 300;
    props.machinePower = 130;
    props.engravingSpeed = 42;
    props.cuttingSpeed = 1000000; // not set
    page.setProperties(props);
    QCOMPARE(box("machineSpeedCombo")->currentIndex(), 1);
    QCOMPARE(box("machinePowerCombo")->currentIndex(), 1);
    // 42 is not in the list, so no item is current, yet the box still has to show the number.
    QCOMPARE(box("engravingSpeedCombo")->currentIndex(), -1);
    QCOMPARE(box("engravingSpeedCombo")->currentText(), QStringLiteral("42"));
    // Not set also gives -1, but with empty text. The box must not stay on the 100 it started
    // with.
    QCOMPARE(box("cuttingSpeedCombo")->currentIndex(), -1);
    QCOMPARE(box("cuttingSpeedCombo")->currentText(), QString());
}

// An unfinished address has to be Intermediate and not Invalid, since a line edit refuses keys
// that lead to Invalid text and "192.168." could then never be typed.
void TestConfigPage::ethernetFieldTakesIpv4Only_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("state");
    QTest::newRow("address") << "192.168.1.100" << int(QValidator::Acceptable);
    QTest::newRow("while typing") << "192.168." << int(QValidator::Intermediate);
    QTest::newRow("octet above 255") << "192.168.1.256" << int(QValidator::Invalid);
    QTest::newRow("five parts") << "1.2.3.4.5" << int(QValidator::Invalid);
    QTest::newRow("letters") << "machine" << int(QValidator::Invalid);
}

void TestConfigPage::ethernetFieldTakesIpv4Only()
{
    QFETCH(QString, text);
    QFETCH(int, state);
    ConfigPage page;
    const QValidator *validator = page.findChild<QLineEdit *>(QStringLiteral("ethernetIPEdit"))->validator();
    QVERIFY(validator);
    // validate() takes the text and the cursor position by reference and may change them, so both
    // have to be variables.
    int position = 0;
    // Compared as int because the table column holds the enum value as one.
    QCOMPARE(int(validator->validate(text, position)), state);
}

INKVANE_TEST_MAIN(TestConfigPage)
#include "tst_configpage.moc"
