/*
 * Tests the page that connects to the machine and sets up a job: the serial and network panes, the
 * command port and address fields, the connection state on both connect buttons, the machine
 * picture, the speed units and the findings passed on to the banner. Most tests call one of the
 * page's setters and then read the widgets it should have changed. The communication mode (0 for
 * serial, 1 for ethernet, 2 for WiFi) steers much of this: it picks the pane, decides together
 * with the run plan which mode the control bar gets, and ties the address field to the host ID
 * file while WiFi is on. That file lies outside the page and outlives it, so init() removes it
 * before each test.
 */
#include "common/TestMain.h"

#include "app/DpiScaling.h"
#include "app/Glyphs.h"
#include "app/ToggleSwitch.h"
#include "machine/panels/ConnectionBanner.h"
#include "machine/panels/MachineControlBar.h"
#include "machine/panels/MachinePage.h"
#include "machine/panels/PortFindings.h"

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QStackedWidget>
#include <QToolButton>
#include <QVariantAnimation>

namespace {

// A page that is shown, for the tests that type or click. Those that only call setters and read
// values back can use a bare MachinePage.
struct PageWindow
{
    PageWindow()
    {
        page.resize(360, 640);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
    }

    // The visible cards in the bar's order, which lets a test compare cards and order in one go.
    QStringList cards() const
    {
        QStringList texts;
        for (QToolButton *card : page.controlBar()->cardButtons()) {
            if (!card->isHidden())
                texts << card->text();
        }
        return texts;
    }

    MachinePage page;
};

QByteArray hostIdBytes()
{
    QFile file(MachinePage::hostIdFilePath());
    // A text that no address can equal, so a missing file is not mistaken for an empty one.
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray("<missing>");
    return file.readAll();
}

void writeHostIdBytes(const QByteArray &bytes)
{
    QFile file(MachinePage::hostIdFilePath());
    // Truncating matters when the new bytes are shorter than the old. The file is flushed and
    // closed when it goes out of scope, so the page reads all of it afterwards.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

QImage iconImage(const QIcon &icon, int side)
{
    return icon.pixmap(side, side).toImage();
}

// Types into the field as the user does: a select-all and the new text.
void typeInto(QLineEdit *edit, const QString &text)
{
    // Goes through key events because QLineEdit::setText() does not emit textEdited(), and the
    // page treats typed changes and program changes differently.
    edit->setFocus();
    edit->selectAll();
    // keyClicks() with an empty text would press nothing and leave the old text selected, so
    // clearing takes a Delete key.
    if (text.isEmpty())
        QTest::keyClick(edit, Qt::Key_Delete);
    else
        QTest::keyClicks(edit, text);
}

} // namespace

class TestMachinePage : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void startsSerialAndIdle();
    void commandPort_data();
    void commandPort();
    void knownCommandPortRestoresTheTypedOne();
    void typingEndsTheMachinePort();
    void editingTheAddressRestoresTheTypedPort();
    void hostIdInWifiMode();
    void hostIdIsReadWhenWifiStarts();
    void connectionState_data();
    void connectionState();
    void machineModel_data();
    void machineModel();
    void runPlanPicksTheBarMode_data();
    void runPlanPicksTheBarMode();
    void portError();
    void scanningSpinsOnce();
    void speedIsInMillimetresPerSecond();
    void speedBoxHoldsTheItemItShows();
    void addressValidator_data();
    void addressValidator();
    void findingsReachTheBanner();
    void networkConnectAndLastRun();
};

// Qt Test runs this slot before each test function and each data row, so no row sees an address
// left by another. The result of the removal is ignored because the file is often not there.
void TestMachinePage::init()
{
    QFile::remove(MachinePage::hostIdFilePath());
}

void TestMachinePage::startsSerialAndIdle()
{
    PageWindow window;
    MachinePage &page = window.page;
    QCOMPARE(page.communicationMode(), 0);
    QCOMPARE(page.findChild<QStackedWidget *>(QStringLiteral("connectionPanes"))->currentIndex(), 0);
    QCOMPARE(page.connectButton()->text(), QStringLiteral("  Connect"));
    QCOMPARE(page.networkConnectButton()->text(), QStringLiteral("Connect"));
    QVERIFY(page.networkConnectButton()->icon().isNull());
    QCOMPARE(page.portEdit()->text(), QStringLiteral("8888"));
    // Bar mode 1 is the serial one, matching communication mode 0; the two numberings differ.
    QCOMPARE(page.controlBar()->mode(), 1);
    QCOMPARE(window.cards(), (QStringList{"Frame", "Run"}));
    QVERIFY(page.selectedPortName().isEmpty());
    QVERIFY(!page.isNetworkConnectedShown());
    QVERIFY(!page.laserSwitch()->isChecked());
    QCOMPARE(page.speedSlider()->pageStep(), 19);
    QCOMPARE(page.powerSlider()->pageStep(), 10);

    // A chosen port is its data, else its text.
    page.portCombo()->addItem(QStringLiteral("ttyUSB0  Machine"), QStringLiteral("ttyUSB0"));
    page.portCombo()->addItem(QStringLiteral("ttyS4"));
    // The first item added to an empty box becomes the current one, so nothing has to be selected
    // here. Its visible text is longer than the port name, which shows that the data wins.
    QCOMPARE(page.selectedPortName(), QStringLiteral("ttyUSB0"));
    page.portCombo()->setCurrentIndex(1);
    // This item was added without data, so its text serves as the port name.
    QCOMPARE(page.selectedPortName(), QStringLiteral("ttyS4"));
}

void TestMachinePage::commandPort_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("port");
    // Texts that are not a whole number from 1 to 65535 fall back to 8888.
    QTest::newRow("empty") << QString() << 8888;
    QTest::newRow("0") << QStringLiteral("0") << 8888;
    QTest::newRow("65536") << QStringLiteral("65536") << 8888;
    // The text has to be a number as a whole: 80a is not read as 80.
    QTest::newRow("80a") << QStringLiteral("80a") << 8888;
    QTest::newRow("negative") << QStringLiteral("-5") << 8888;
    QTest::newRow("1") << QStringLiteral("1") << 1;
    QTest::newRow("65535") << QStringLiteral("65535") << 65535;
    QTest::newRow("5000") << QStringLiteral("5000") << 5000;
}

void TestMachinePage::commandPort()
{
    QFETCH(QString, text);
    QFETCH(int, port);
    MachinePage page;
    // setText() is not held back by a validator, so commandPort() itself must cope with each of
    // these texts.
    page.portEdit()->setText(text);
    QCOMPARE(int(page.commandPort()), port);
}

void TestMachinePage::knownCommandPortRestoresTheTypedOne()
{
    PageWindow window;
    MachinePage &page = window.page;
    page.setCommunicationMode(1);
    // This is the port that must come back at the end, after two ports from the machine have been
    // shown over it.
    typeInto(page.portEdit(), QStringLiteral("7000"));
    page.setKnownCommandPort(5000);
    QCOMPARE(page.portEdit()->text(), QStringLiteral("5000"));
    QCOMPARE(page.portEdit()->toolTip(), QStringLiteral("The machine's control port, read from the machine."));
    // A second port from the machine replaces the first but must not be remembered as typed;
    // otherwise the 0 below would bring back 5000 instead of 7000.
    page.setKnownCommandPort(6000);
    QCOMPARE(page.commandPort(), quint16(6000));
    // 0 stands for no known port: the field returns to the typed text and the tip to its usual
    // wording.
    page.setKnownCommandPort(0);
    QCOMPARE(page.portEdit()->text(), QStringLiteral("7000"));
    QCOMPARE(page.portEdit()->toolTip(), QStringLiteral("The machine's control port."));
    // Nothing shown from the machine: 0 changes nothing.
    page.setKnownCommandPort(0);
    QCOMPARE(page.portEdit()->text(), QStringLiteral("7000"));
}

void TestMachinePage::typingEndsTheMachinePort()
{
    PageWindow window;
    MachinePage &page = window.page;
    page.setCommunicationMode(1);
    page.setKnownCommandPort(5000);
    page.portEdit()->setFocus();
    // Puts the cursor at the end with nothing selected, so the key appends to 5000 and gives 50001
    // instead of replacing it.
    page.portEdit()->end(false);
    QTest::keyClick(page.portEdit(), Qt::Key_1);
    QCOMPARE(page.portEdit()->text(), QStringLiteral("50001"));
    // Once the user has edited the machine's port, it counts as typed, so 0 has nothing to
    // restore.
    page.setKnownCommandPort(0);
    QCOMPARE(page.portEdit()->text(), QStringLiteral("50001"));
    QCOMPARE(page.commandPort(), quint16(50001));
}

void TestMachinePage::editingTheAddressRestoresTheTypedPort()
{
    PageWindow window;
    MachinePage &page = window.page;
    page.setCommunicationMode(1);
    page.setKnownCommandPort(5000);
    // Records the port text at the moment the signal arrives. This proves the order: the page must
    // restore the typed port before it emits, or a listener would read the old machine's port.
    QStringList portsSeen;
    connect(&page, &MachinePage::networkAddressEdited, &page,
            [&] { portsSeen << page.portEdit()->text(); });
    // The program's own change is not an edit.
    page.ipEdit()->setText(QStringLiteral("10.0.0.2"));
    QVERIFY(portsSeen.isEmpty());
    QCOMPARE(page.portEdit()->text(), QStringLiteral("5000"));

    typeInto(page.ipEdit(), QStringLiteral("1"));
    // value(0) gives an empty string if the signal never came, so the comparison fails cleanly
    // where an index would assert. 8888 is the port the page started with.
    QCOMPARE(portsSeen.value(0), QStringLiteral("8888"));
    QCOMPARE(page.networkAddress(), QStringLiteral("1"));
}

void TestMachinePage::hostIdInWifiMode()
{
    PageWindow window;
    MachinePage &page = window.page;
    // Set while the page is still in serial mode, so this change is not saved.
    page.ipEdit()->setText(QStringLiteral("192.168.1.7"));
    // No file: the field keeps its text and nothing is written yet.
    page.setCommunicationMode(2);
    QCOMPARE(page.ipEdit()->text(), QStringLiteral("192.168.1.7"));
    QCOMPARE(page.findChild<QLabel *>(QStringLiteral("networkFieldLabel"))->text(), QStringLiteral("WiFi IP"));
    QVERIFY(!QFile::exists(MachinePage::hostIdFilePath()));

    typeInto(page.ipEdit(), QStringLiteral("10.42.0.1"));
    // Saved while typing, without a connect or any other confirmation.
    QCOMPARE(hostIdBytes(), QByteArray("10.42.0.1"));
    // A program change is kept too; a cleared field leaves the last address.
    page.ipEdit()->setText(QStringLiteral(" 10.42.0.9 "));
    // The blanks around the address are dropped on the way to the file.
    QCOMPARE(hostIdBytes(), QByteArray("10.42.0.9"));
    typeInto(page.ipEdit(), QString());
    QVERIFY(page.ipEdit()->text().isEmpty());
    // An empty field is not written, so the next start of WiFi still finds the last address.
    QCOMPARE(hostIdBytes(), QByteArray("10.42.0.9"));

    // Switching WiFi on twice leaves one link: switching it off stops every write.
    page.setCommunicationMode(2);
    page.setCommunicationMode(2);
    page.setCommunicationMode(1);
    QCOMPARE(page.findChild<QLabel *>(QStringLiteral("networkFieldLabel"))->text(), QStringLiteral("IP Address"));
    // In ethernet mode the same field holds a different address, which must not replace the one
    // kept for WiFi.
    typeInto(page.ipEdit(), QStringLiteral("10.0.0.5"));
    QCOMPARE(hostIdBytes(), QByteArray("10.42.0.9"));
}

void TestMachinePage::hostIdIsReadWhenWifiStarts()
{
    // The length is given because the bytes contain a zero, at which a plain C string would end: 2
    // blanks + 9 for the address + line break + zero + 4 letters = 17.
    writeHostIdBytes(QByteArray("  10.42.0.1\n\0junk", 17));
    MachinePage page;
    // Put in the field before WiFi starts, to show that an address from the file takes its place.
    page.ipEdit()->setText(QStringLiteral("192.168.1.7"));
    QSignalSpy modes(&page, &MachinePage::communicationModeChanged);
    page.setCommunicationMode(2);
    // The blanks in front and everything from the line break on are gone. Putting this text into
    // the field is a program change, which would normally be saved, so the page has to fill the
    // field without triggering its own write.
    QCOMPARE(page.ipEdit()->text(), QStringLiteral("10.42.0.1"));
    QCOMPARE(modes.count(), 1);
    QCOMPARE(modes.at(0).at(0).toInt(), 2);
    // Reading does not write the file back.
    QCOMPARE(hostIdBytes(), QByteArray("  10.42.0.1\n\0junk", 17));
    // The static reader gives the same cleaned address, without a page.
    QCOMPARE(MachinePage::readHostId(), QStringLiteral("10.42.0.1"));
}

void TestMachinePage::connectionState_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("colour");
    QTest::addColumn<int>("glyph");
    QTest::addColumn<bool>("editable");
    // States 0, 3 and 4 look alike on the buttons. Only 1 and 2 change the label and lock the
    // address and port fields, so that they cannot be edited during an attempt or a connection.
    QTest::newRow("not connected") << 0 << "Connect" << "#1a73e8" << 89 << true;
    QTest::newRow("connecting") << 1 << "Cancel" << "#6b7280" << 102 << false;
    QTest::newRow("connected") << 2 << "Disconnect" << "#d93025" << 88 << false;
    QTest::newRow("problem") << 3 << "Connect" << "#1a73e8" << 89 << true;
    QTest::newRow("network found") << 4 << "Connect" << "#1a73e8" << 89 << true;
}

void TestMachinePage::connectionState()
{
    QFETCH(int, state);
    QFETCH(QString, text);
    QFETCH(QString, colour);
    QFETCH(int, glyph);
    QFETCH(bool, editable);
    PageWindow window;
    MachinePage &page = window.page;
    // A network mode is needed for isNetworkConnectedShown() to be true in state 2.
    page.setCommunicationMode(2);
    page.setConnectionState(state, QStringLiteral("Summary"), QStringLiteral("detail"));
    // The serial button's label starts with two blanks and the network button's does not, though
    // both follow the same state.
    QCOMPARE(page.connectButton()->text(), QStringLiteral("  ") + text);
    QCOMPARE(page.networkConnectButton()->text(), text);
    // Both the expected and the actual icon are rendered at this size, since a different scale
    // would change the pixels.
    const int side = scaledForDpi(&page, 17);
    const QImage expected = iconImage(Glyphs::icon(glyph, QColor(colour), side), side);
    QCOMPARE(iconImage(page.connectButton()->icon(), side), expected);
    QCOMPARE(iconImage(page.networkConnectButton()->icon(), side), expected);
    QVERIFY(page.connectButton()->styleSheet().contains(QStringLiteral("color:%1;").arg(colour)));
    QVERIFY(page.networkConnectButton()->styleSheet().contains(QLatin1String("padding-left:8px;text-align:center;")));
    QCOMPARE(page.ipEdit()->isEnabled(), editable);
    QCOMPARE(page.portEdit()->isEnabled(), editable);
    QCOMPARE(page.banner()->connectionState(), state);
    QCOMPARE(page.isNetworkConnectedShown(), state == 2);
    // State 2 is still set, but in serial mode it no longer counts as a network connection.
    page.setCommunicationMode(0);
    QVERIFY(!page.isNetworkConnectedShown());
}

void TestMachinePage::machineModel_data()
{
    QTest::addColumn<int>("model");
    QTest::addColumn<QString>("picture");
    QTest::addColumn<QStringList>("serialCards");
    // Only model 2 has a picture of its own. Models 2 and 3 offer the serial Send card, and an
    // unknown number is handled like model 1.
    QTest::newRow("Brio") << 1 << "inkvaneBrioRendering" << QStringList{"Frame", "Run"};
    QTest::newRow("Tarn") << 2 << "inkvaneTarnRendering" << QStringList{"Send", "Frame", "Run"};
    QTest::newRow("Fjell") << 3 << "inkvaneBrioRendering" << QStringList{"Send", "Frame", "Run"};
    QTest::newRow("unknown") << 7 << "inkvaneBrioRendering" << QStringList{"Frame", "Run"};
}

void TestMachinePage::machineModel()
{
    QFETCH(int, model);
    QFETCH(QString, picture);
    QFETCH(QStringList, serialCards);
    PageWindow window;
    MachinePage &page = window.page;
    QLabel *image = page.findChild<QLabel *>(QStringLiteral("machineImage"));
    // The other picture first, so that the change shows.
    page.setMachineModel(model == 2 ? 1 : 2);
    page.setMachineModel(model);
    QCOMPARE(page.machineModel(), model);
    const QPixmap source(QStringLiteral(":/machinePanel_light/%1.png").arg(picture));
    // A wrong name in the table would give a null picture and make the comparison below worthless.
    QVERIFY(!source.isNull());
    // The expected picture has to be scaled just as the page does it, same label size, aspect
    // ratio and smoothing, because the images are compared pixel by pixel.
    const QImage expected = source.scaled(image->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation).toImage();
    QCOMPARE(image->pixmap(Qt::ReturnByValue).toImage(), expected);
    QCOMPARE(window.cards(), serialCards);
}

void TestMachinePage::runPlanPicksTheBarMode_data()
{
    QTest::addColumn<int>("communication");
    QTest::addColumn<QString>("plan");
    QTest::addColumn<int>("barMode");
    // Serial always gives bar mode 1, whatever the plan says. On a network the plan decides:
    // modern, in either spelling, gives 3, while classic or no plan gives 2.
    QTest::newRow("serial, modern") << 0 << "modern" << 1;
    QTest::newRow("ethernet, modern") << 1 << "modern" << 3;
    QTest::newRow("wifi, Modern") << 2 << "Modern" << 3;
    QTest::newRow("wifi, classic") << 2 << "Classic" << 2;
    QTest::newRow("ethernet, no plan") << 1 << "" << 2;
}

void TestMachinePage::runPlanPicksTheBarMode()
{
    QFETCH(int, communication);
    QFETCH(QString, plan);
    QFETCH(int, barMode);
    MachinePage page;
    page.setRunPlan(plan);
    // The plan was set while the page was still serial, so it must be remembered and applied when
    // the mode changes.
    page.setCommunicationMode(communication);
    QCOMPARE(page.controlBar()->mode(), barMode);
    // Ethernet and WiFi share the second pane.
    QCOMPARE(page.findChild<QStackedWidget *>(QStringLiteral("connectionPanes"))->currentIndex(),
             communication == 0 ? 0 : 1);
}

void TestMachinePage::portError()
{
    MachinePage page;
    page.setPortError(QStringLiteral("The machine's control service does not answer on port 7000."));
    QCOMPARE(page.portEdit()->styleSheet(), QStringLiteral("QLineEdit{border:1px solid #D93025;background:#FDF1F0;}"));
    QCOMPARE(page.portEdit()->toolTip(), QStringLiteral("The machine's control service does not answer on port 7000."));
    // An empty text clears the error: the field loses its red frame and gets its usual tip back.
    page.setPortError(QString());
    QVERIFY(page.portEdit()->styleSheet().isEmpty());
    QCOMPARE(page.portEdit()->toolTip(), QStringLiteral("The machine's control port."));
}

void TestMachinePage::scanningSpinsOnce()
{
    PageWindow window;
    MachinePage &page = window.page;
    // A copied QIcon keeps its cache key, so the key can later tell whether this very icon is back
    // on the button.
    const QIcon still = page.refreshPortsButton()->icon();
    page.setScanning(true);
    // The second call must not start another animation; the count below would be 2.
    page.setScanning(true);
    const auto animations = page.findChildren<QVariantAnimation *>(QString(), Qt::FindDirectChildrenOnly);
    QCOMPARE(animations.size(), 1);
    QCOMPARE(animations.at(0)->state(), QAbstractAnimation::Running);
    // -1 makes the animation repeat until it is stopped, as a scan has no known length.
    QCOMPARE(animations.at(0)->loopCount(), -1);
    QCOMPARE(animations.at(0)->duration(), 900);
    // The icon turns.
    QTRY_VERIFY_WITH_TIMEOUT(page.refreshPortsButton()->icon().cacheKey() != still.cacheKey(), 60000);

    page.setScanning(false);
    QCOMPARE(animations.at(0)->state(), QAbstractAnimation::Stopped);
    // The same key means that the original icon was put back, not left at the angle where the
    // turning stopped.
    QCOMPARE(page.refreshPortsButton()->icon().cacheKey(), still.cacheKey());
    page.setScanning(true);
    // A new scan reuses the one animation, so repeated scans do not pile up objects under the
    // page.
    QCOMPARE(page.findChildren<QVariantAnimation *>(QString(), Qt::FindDirectChildrenOnly).size(), 1);
    page.setScanning(false);
}

// The speed card's value goes to the machine and the layers in mm/s.
void TestMachinePage::speedIsInMillimetresPerSecond()
{
    MachinePage page;
    QCOMPARE(page.speedSlider()->toolTip(), QStringLiteral("Cut Speed (mm/s)"));
    QCOMPARE(page.speedCombo()->toolTip(), QStringLiteral("Cut Speed (mm/s)"));
    QStringList titles;
    // Several labels share this object name, so all their titles are collected and searched
    // together.
    for (QLabel *label : page.findChildren<QLabel *>(QStringLiteral("parameterLabel")))
        titles << label->text();
    QVERIFY(titles.contains(
        QStringLiteral("Speed <span style='color:#3C4450;font-weight:normal;'>(mm/s)</span>")));
    // Joining the titles lets one check cover each of them.
    QVERIFY(!titles.join(QString()).contains(QLatin1String("mm/min")));
}

void TestMachinePage::speedBoxHoldsTheItemItShows()
{
    MachinePage page;
    QCOMPARE(page.speedCombo()->currentText(), QStringLiteral("100"));
    // Checked apart from the text because an editable combo box can show a text while its index
    // still points to another item.
    QCOMPARE(page.speedCombo()->currentIndex(), 1);
}

void TestMachinePage::addressValidator_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("plain") << "192.168.1.100" << true;
    QTest::newRow("hotspot") << "10.42.0.1" << true;
    QTest::newRow("octet above 255") << "256.1.1.1" << false;
    // Strict form matters here: 01 is refused although its value would fit into an octet.
    QTest::newRow("leading zero") << "01.2.3.4" << false;
    QTest::newRow("three octets") << "10.42.1" << false;
}

void TestMachinePage::addressValidator()
{
    QFETCH(QString, address);
    QFETCH(bool, accepted);
    MachinePage page;
    int position = 0;
    // A validator can also answer Intermediate, for a text that may still become valid; here that
    // counts as not accepted.
    QCOMPARE(page.ipEdit()->validator()->validate(address, position) == QValidator::Acceptable, accepted);
}

void TestMachinePage::findingsReachTheBanner()
{
    PageWindow window;
    MachinePage &page = window.page;
    PortFindings findings;
    findings.title = QStringLiteral("The machine's cable was not found");
    findings.details = QStringList{QStringLiteral("ttyS0 (other port)")};
    findings.advice = QStringList{QStringLiteral("Plug the cable in.")};
    // Each action is a pair of key and label. The key ends up in the button's object name and
    // comes back through portFindingAction(), while the label is only shown.
    findings.actions = {{QStringLiteral("use:ttyUSB0"), QStringLiteral("Connect to ttyUSB0")}};
    findings.moreActions = {{QStringLiteral("showother"), QStringLiteral("Show it")}};
    page.setPortFindings(findings);
    const ConnectionBanner::Finding &shown = page.banner()->finding();
    QCOMPARE(shown.title, findings.title);
    // Some fields change their name on the way to the banner: details become found, advice becomes
    // toTry and moreActions become links.
    QCOMPARE(shown.found, findings.details);
    QCOMPARE(shown.toTry, findings.advice);
    QCOMPARE(shown.actions, findings.actions);
    QCOMPARE(shown.links, findings.moreActions);
    QVERIFY(!shown.statusOnly);

    QSignalSpy spy(&page, &MachinePage::portFindingAction);
    QTest::mouseClick(page.findChild<QPushButton *>(QStringLiteral("bannerAction_use:ttyUSB0")), Qt::LeftButton);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toString(), QStringLiteral("use:ttyUSB0"));

    PortFindings searching;
    searching.title = QStringLiteral("Looking for the machine again...");
    searching.searching = true;
    page.setPortFindings(searching);
    // While a search runs, the finding is marked as status only, unlike the finished one above.
    QVERIFY(page.banner()->finding().statusOnly);
    page.clearPortFindings();
    QVERIFY(!page.banner()->hasFinding());
}

void TestMachinePage::networkConnectAndLastRun()
{
    PageWindow window;
    MachinePage &page = window.page;
    page.setCommunicationMode(1);
    // The blanks and the bad port are deliberate: the request must carry the trimmed address and
    // the fallback port 8888, not the raw texts of the fields.
    page.ipEdit()->setText(QStringLiteral(" 10.0.0.7 "));
    page.portEdit()->setText(QStringLiteral("80a"));
    QSignalSpy spy(&page, &MachinePage::networkConnectRequested);
    QTest::mouseClick(page.networkConnectButton(), Qt::LeftButton);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toString(), QStringLiteral("10.0.0.7"));
    QCOMPARE(spy.at(0).at(1).value<quint16>(), quint16(8888));

    QLabel *lastRun = page.findChild<QLabel *>(QStringLiteral("lastRunOriginLabel"));
    // Nothing has run yet, so the label takes no room on the page.
    QVERIFY(lastRun->isHidden());
    page.setLastRunOrigin(QStringLiteral(" 10.5 "), QStringLiteral("20 "));
    QVERIFY(!lastRun->isHidden());
    // Both numbers arrive with stray blanks and are trimmed before they go into the sentence.
    QCOMPARE(lastRun->text(), QStringLiteral("Last job started at X 10.5, Y 20 mm"));
    page.clearLastRunOrigin();
    QVERIFY(lastRun->isHidden());
    // Clearing empties the text as well as hiding the label, so no old position is left in it.
    QVERIFY(lastRun->text().isEmpty());
}

INKVANE_TEST_MAIN(TestMachinePage)
#include "tst_machinepage.moc"
