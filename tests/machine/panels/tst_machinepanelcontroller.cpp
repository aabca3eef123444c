/*
 * Drives the machine pages through their widgets and signals, then checks what a test firmware at
 * the far end of a serial link reads and what status messages the controller emits. A fresh rig is
 * built before a test and dropped after it, and its start waits until the firmware's port is
 * listed. Tests that need the link connect through the panel's own button. Checks on sent bytes
 * follow one pattern: note how much the firmware has received, act, then look at the bytes past
 * that mark. A position request, which the firmware reads as "@", serves as a fence, because
 * commands arrive in the order they were sent.
 */
#include "app/ToggleSwitch.h"
#include "document/CutLayer.h"
#include "document/HV_QGraphicsScene.h"
#include "machine/HV_QSerialPort.h"
#include "machine/Machine.h"
#include "machine/MachineController.h"
#include "machine/PortScanner.h"
#include "machine/SerialPortScan.h"
#include "machine/panels/ConnectionBanner.h"
#include "machine/panels/MachinePage.h"
#include "machine/panels/MachinePanelController.h"
#include "machine/panels/MovePage.h"

#include "common/PortLockHolder.h"
#include "common/TestFirmware.h"
#include "common/TestMain.h"
#include "common/WidgetTestSupport.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSlider>
#include <QUndoStack>

#include <memory>

namespace {

// The firmware, the serial link and the two pages with their controller.
struct PanelRig
{
    // Members are destroyed in reverse order, so the controller goes before the pages and the link
    // it holds plain pointers to, and the firmware outlives them.
    TestFirmware firmware;
    std::unique_ptr<MachineController> link;
    std::unique_ptr<MachinePage> page;
    std::unique_ptr<MovePage> move;
    std::unique_ptr<MachinePanelController> controller;
    QStringList messages;

    // On false the link, the pages and the controller are still null, so a caller must stop there.
    bool start()
    {
        if (!firmware.start())
            return false;
        link = std::make_unique<MachineController>();
        page = std::make_unique<MachinePage>();
        move = std::make_unique<MovePage>();
        controller = std::make_unique<MachinePanelController>(page.get(), move.get(), link.get());
        // The lambda keeps the rig's address, so a started rig must not be moved or copied; the
        // test class holds it by pointer.
        QObject::connect(controller.get(), &MachinePanelController::statusMessage,
                         [this](const QString &message) { messages.append(message); });
        return true;
    }
    // findData gives -1 when no entry carries the firmware's port name, which is the case until a
    // scan has listed it.
    bool portListed() const { return page->portCombo()->findData(firmware.portName()) >= 0; }
    void selectFirmwarePort() const
    {
        // With the port not listed this would set index -1 and leave nothing selected, so callers
        // wait for portListed() first.
        page->portCombo()->setCurrentIndex(page->portCombo()->findData(firmware.portName()));
    }
};

// Shows the page short enough to scroll, active, with the control in view;
// the scroll bar of the page, or null.
QScrollBar *showScrolled(QWidget *page, QWidget *control)
{
    // The height is kept small so that the content overflows and the scroll bar gets a range.
    page->resize(360, 260);
    page->show();
    page->activateWindow();
    // Keyboard focus is given only within an active window, so later hasFocus() checks depend on
    // this wait.
    if (!QTest::qWaitForWindowActive(page))
        return nullptr;
    // The control sits at some depth inside the scroll area's content, so the search climbs parent
    // by parent to the nearest enclosing area.
    QWidget *parent = control->parentWidget();
    while (parent && !qobject_cast<QScrollArea *>(parent))
        parent = parent->parentWidget();
    auto *area = qobject_cast<QScrollArea *>(parent);
    if (!area)
        return nullptr;
    area->ensureWidgetVisible(control);
    // Showing or activating the page may have focused the control; callers start from an unfocused
    // one and set focus themselves where they need it.
    control->clearFocus();
    QScrollBar *bar = area->verticalScrollBar();
    // A maximum of 0 means everything fits and no wheel turn could move the page, so that counts
    // as a failure too.
    return bar->maximum() > 0 ? bar : nullptr;
}

} // namespace

// Qt Test runs the private slots as tests, with init() and cleanup() around each test function and
// data row; a slot ending in _data supplies the rows for the slot of the same name.
class TestMachinePanelController : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void connectOpensThePortAndHandshakes();
    void jogAndZWithTheirTexts();
    void travelSpeedBoxSendsTheSpeed();
    void wheelOverAnUnfocusedControlScrollsThePage_data();
    void wheelOverAnUnfocusedControlScrollsThePage();
    void wheelOverTheFocusedSpeedBoxStepsToTheNeighbour_data();
    void wheelOverTheFocusedSpeedBoxStepsToTheNeighbour();
    void speedIsSentOncePerConfirmation_data();
    void speedIsSentOncePerConfirmation();
    void typedPowerIsSentOnce();
    void machineSpeedBoxHoldsTheItemItShows();
    void typedLimitsAreRefused_data();
    void typedLimitsAreRefused();
    void laserSwitchIsOffAfterEachConnect();
    void controlsFollowTheLink();
    void assignDefaultSpeedIsOneUndoStep();
    void assignDefaultSpeedRefusals_data();
    void assignDefaultSpeedRefusals();
    void portHeldElsewhereShowsTheInUseFinding();
    void useActionForAVanishedPortSearches();

private:
    // True once the machine has also read what connecting sent, so a mark taken afterwards starts
    // from a quiet line.
    bool connectThroughThePanel();
    // Turns the laser switch on and waits until the power went out.
    bool laserOn();
    // What the machine read after `from`, up to a position request made now:
    // every command sent before it, and nothing sent later.
    QByteArray sentAfter(int from);
    // Replaces the text by key events and ends with Return, the way a user confirms a value.
    void typeAndConfirm(QLineEdit *edit, const QString &text);
    // Replaced for each test, so speeds, messages and received bytes do not carry over.
    std::unique_ptr<PanelRig> rig;
};

void TestMachinePanelController::init()
{
    rig = std::make_unique<PanelRig>();
    QVERIFY2(rig->start(), qPrintable(rig->firmware.errorString()));
    // The port list is filled by a scan that finishes later, so the test body must not start
    // before the firmware's port shows up.
    QTRY_VERIFY_WITH_TIMEOUT(rig->portListed(), 60000);
}

void TestMachinePanelController::cleanup()
{
    rig.reset();
}

bool TestMachinePanelController::connectThroughThePanel()
{
    // A disconnect lists the ports again: the firmware's port comes back
    // once that scan has ended.
    if (!QTest::qWaitFor([this] { return rig->portListed() && rig->page->connectButton()->isEnabled(); }, 60000)) {
        qWarning("the firmware's port is not listed");
        return false;
    }
    rig->selectFirmwarePort();
    // The spy is set up before the click, so a signal emitted while the click is still being
    // handled is recorded as well.
    QSignalSpy connected(rig->link.get(), &MachineController::machineConnectedSignal);
    QTest::mouseClick(rig->page->connectButton(), Qt::LeftButton);
    // wait() sees only signals that arrive after it is called, so a link that is already up has to
    // be checked first.
    if (!rig->link->isConnected() && !connected.wait(60000)) {
        qWarning().noquote() << "not connected; the panel said:" << rig->messages.join(QStringLiteral(" | "));
        return false;
    }
    // The connection sends the page's speed: once the machine answered a
    // later position request it has read that too.
    const int marker = rig->firmware.receivedUpToNow();
    // The mark above was taken before this request, so an "@" from an earlier request cannot
    // satisfy the wait.
    rig->link->requestPosition();
    return rig->firmware.waitForText("@", marker);
}

bool TestMachinePanelController::laserOn()
{
    // Marked before the switch turns, so the wait cannot match an "L" from earlier traffic.
    const int from = rig->firmware.receivedUpToNow();
    rig->page->laserSwitch()->setChecked(true);
    return rig->firmware.waitForText("L", from);
}

QByteArray TestMachinePanelController::sentAfter(int from)
{
    const int marker = rig->firmware.receivedUpToNow();
    rig->link->requestPosition();
    // The text returned on failure equals no expected command, so the caller's comparison fails
    // and shows the reason.
    if (!rig->firmware.waitForText("@", marker))
        return QByteArrayLiteral("(no answer to the position request)");
    // The request's own "@" is the last byte read and is cut off: "S50e@" becomes "S50e", and a
    // lone "@" becomes empty, meaning nothing was sent.
    QByteArray read = rig->firmware.received().mid(from);
    read.chop(1);
    return read;
}

void TestMachinePanelController::typeAndConfirm(QLineEdit *edit, const QString &text)
{
    edit->setFocus(Qt::MouseFocusReason);
    edit->selectAll();
    // Clears the selected old text first, so the new text stands alone even where the old one was
    // longer.
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, text);
    QTest::keyClick(edit, Qt::Key_Return);
}

void TestMachinePanelController::connectOpensThePortAndHandshakes()
{
    QVERIFY(rig->page->connectButton()->isEnabled());
    QVERIFY(connectThroughThePanel());
    QCOMPARE(rig->link->portName(), rig->firmware.portName());
    // The "*" is what connecting writes to the machine; the test for a held port relies on its
    // absence.
    QVERIFY(rig->firmware.received().contains('*'));
    // Connected, the button disconnects.
    QVERIFY(!rig->page->portCombo()->isEnabled());
    // The same button now ends the link, and the firmware must read a "#" for it.
    QTest::mouseClick(rig->page->connectButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!rig->link->isConnected(), 60000);
    QVERIFY(rig->firmware.waitForText("#"));
}

void TestMachinePanelController::jogAndZWithTheirTexts()
{
    QVERIFY(connectThroughThePanel());
    const int from = rig->firmware.receivedUpToNow();
    // The page's signal is emitted directly, so this tests the controller's answer and not the
    // pad's mouse handling.
    emit rig->move->jogRequested(JogPad::Up);
    // Up is negative Y. The distance of 10 and speed of 100 are the page's starting values, as
    // nothing was entered before.
    QVERIFY(rig->firmware.waitForText("X0.00Y-10.00S100e", from));
    // Centre and outside move nothing.
    const int afterJog = rig->firmware.receivedUpToNow();
    emit rig->move->jogRequested(JogPad::Centre);
    emit rig->move->jogRequested(JogPad::None);
    // The distance box serves Z as well; 12.5 goes out with two decimals, as Z12.50, and false
    // gives the positive direction.
    rig->move->distanceCombo()->setCurrentText(QStringLiteral("12.5"));
    emit rig->move->zJogRequested(false);
    QVERIFY(rig->firmware.waitForText("Z12.50e", afterJog));
    // Commands arrive in order, so with the later Z command read, a jog sent for Centre or None
    // would already be among these bytes.
    QVERIFY(!rig->firmware.received().mid(afterJog).contains("X"));

    // Just above the 200 mm limit for Z, which is lower than the 1000 mm allowed for a jog from
    // the same box.
    rig->move->distanceCombo()->setCurrentText(QStringLiteral("200.01"));
    emit rig->move->zJogRequested(true);
    QCOMPARE(rig->messages.last(), QStringLiteral("Z distance can be at most 200 mm."));
}

void TestMachinePanelController::travelSpeedBoxSendsTheSpeed()
{
    QVERIFY(connectThroughThePanel());
    const int from = rig->firmware.receivedUpToNow();
    QComboBox *speed = rig->move->speedCombo();
    // With the old text selected, the first key replaces it; otherwise 150 would be added to the
    // old digits.
    speed->lineEdit()->selectAll();
    QTest::keyClicks(speed->lineEdit(), QStringLiteral("150"));
    QTest::keyClick(speed->lineEdit(), Qt::Key_Return);
    QVERIFY(rig->firmware.waitForText("S150e", from));
}

void TestMachinePanelController::wheelOverAnUnfocusedControlScrollsThePage_data()
{
    // Both pages have a control named speedCombo, so the flag says in which page to look the name
    // up.
    QTest::addColumn<bool>("onMovePage");
    QTest::addColumn<QString>("control");
    QTest::newRow("travel speed") << true << QStringLiteral("speedCombo");
    QTest::newRow("cut speed box") << false << QStringLiteral("speedCombo");
    QTest::newRow("cut speed slider") << false << QStringLiteral("speedSlider");
    QTest::newRow("power slider") << false << QStringLiteral("powerSlider");
}

void TestMachinePanelController::wheelOverAnUnfocusedControlScrollsThePage()
{
    QFETCH(bool, onMovePage);
    QFETCH(QString, control);
    QVERIFY(connectThroughThePanel());
    // With the laser on a power change would be sent as well.
    QVERIFY(laserOn());
    // The two page classes are different pointer types; casting one branch to QWidget gives the
    // conditional a common type.
    QWidget *page = onMovePage ? static_cast<QWidget *>(rig->move.get()) : rig->page.get();
    auto *widget = page->findChild<QWidget *>(control);
    QVERIFY(widget);
    QScrollBar *bar = showScrolled(page, widget);
    QVERIFY(bar);
    QVERIFY(!widget->hasFocus());
    const QString shownBefore = shownValueOf(widget);
    const int from = rig->firmware.receivedUpToNow();
    const int before = bar->value();
    // Bringing the control into view may have scrolled to the very end, so the wheel turns
    // whichever way the page can still move.
    sendWindowWheel(widget, before < bar->maximum() ? -120 : 120);
    QVERIFY(bar->value() != before);
    QCOMPARE(shownValueOf(widget), shownBefore);
    QVERIFY(!widget->hasFocus());
    // The value could change and change back unseen, so the wire is checked too: no speed or power
    // may have gone out.
    QCOMPARE(sentAfter(from), QByteArray());
}

void TestMachinePanelController::wheelOverTheFocusedSpeedBoxStepsToTheNeighbour_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("angle");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<int>("slider");
    QTest::addColumn<QByteArray>("sent");
    // The list: 50, 100, 200, 300, 400; a notch away from the user goes up.
    QTest::newRow("up from 85") << QStringLiteral("85") << 120 << QStringLiteral("50") << 50
                                << QByteArray("S50e");
    QTest::newRow("down from 85") << QStringLiteral("85") << -120 << QStringLiteral("100") << 100
                                  << QByteArray("S100e");
    // Box and slider part here: the box shows 300 while the slider stops at its top, 200.
    QTest::newRow("down from the item 200") << QStringLiteral("200") << -120 << QStringLiteral("300") << 200
                                            << QByteArray("S300e");
    // No smaller item exists, so the typed 20 must stay and nothing may be sent; jumping to 50
    // would raise the speed on a turn meant to lower it.
    QTest::newRow("up from 20, below the list") << QStringLiteral("20") << 120 << QStringLiteral("20") << 20
                                                << QByteArray();
    QTest::newRow("down from 450, past the list") << QStringLiteral("450") << -120 << QStringLiteral("450") << 200
                                                  << QByteArray();
}

void TestMachinePanelController::wheelOverTheFocusedSpeedBoxStepsToTheNeighbour()
{
    QFETCH(QString, typed);
    QFETCH(int, angle);
    QFETCH(QString, shown);
    QFETCH(int, slider);
    QFETCH(QByteArray, sent);
    QVERIFY(connectThroughThePanel());
    QComboBox *box = rig->page->speedCombo();
    QVERIFY(showScrolled(rig->page.get(), box));
    const int confirmedFrom = rig->firmware.receivedUpToNow();
    typeAndConfirm(box->lineEdit(), typed);
    // Checks the typed speed and also drains it from the line, so the later mark covers the wheel
    // turn alone.
    QCOMPARE(sentAfter(confirmedFrom), "S" + typed.toLatin1() + "e");
    // The wheel changes the value only in a focused box; without focus it would scroll the page,
    // as the test above checks.
    box->setFocus(Qt::MouseFocusReason);
    QTRY_VERIFY_WITH_TIMEOUT(box->hasFocus(), 60000);

    const int from = rig->firmware.receivedUpToNow();
    sendWindowWheel(box, angle);
    QCOMPARE(box->currentText(), shown);
    QCOMPARE(rig->page->speedSlider()->value(), slider);
    QCOMPARE(sentAfter(from), sent);
    // The five listed speeds are still the only items. An editable combo box by default adds typed
    // text on Return, which would change the neighbours a wheel step finds.
    QCOMPARE(box->count(), 5);
}

void TestMachinePanelController::speedIsSentOncePerConfirmation_data()
{
    QTest::addColumn<bool>("onMovePage");
    QTest::addColumn<bool>("picked");
    QTest::addColumn<QString>("value");
    QTest::newRow("typed cut speed") << false << false << QStringLiteral("120");
    QTest::newRow("typed travel speed") << true << false << QStringLiteral("120");
    // Return on text that matches an item can also make the combo box select that item, so one
    // confirmation might be reported twice.
    QTest::newRow("typed cut speed that is an item") << false << false << QStringLiteral("300");
    QTest::newRow("picked cut speed") << false << true << QStringLiteral("200");
    QTest::newRow("picked travel speed") << true << true << QStringLiteral("30");
}

void TestMachinePanelController::speedIsSentOncePerConfirmation()
{
    QFETCH(bool, onMovePage);
    QFETCH(bool, picked);
    QFETCH(QString, value);
    QVERIFY(connectThroughThePanel());
    QWidget *page = onMovePage ? static_cast<QWidget *>(rig->move.get()) : rig->page.get();
    QComboBox *box = onMovePage ? rig->move->speedCombo() : rig->page->speedCombo();
    QVERIFY(showScrolled(page, box));
    // Counted before the entry, to show later that a typed value did not join the list.
    const int items = box->count();
    const int from = rig->firmware.receivedUpToNow();
    if (picked) {
        box->setFocus(Qt::MouseFocusReason);
        QTRY_VERIFY_WITH_TIMEOUT(box->hasFocus(), 60000);
        // Picks from the real popup with a mouse click, because setting the index from code would
        // not count as a user's choice in the combo box.
        box->showPopup();
        QAbstractItemView *list = box->view();
        QTRY_VERIFY_WITH_TIMEOUT(list->isVisible(), 60000);
        const QModelIndex item = list->model()->index(box->findText(value), 0);
        // An item outside the visible part of the list has no clickable place in the viewport, so
        // it is scrolled in before its rectangle is used.
        list->scrollTo(item);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, list->visualRect(item).center());
        QTRY_VERIFY_WITH_TIMEOUT(!list->isVisible(), 60000);
    } else {
        typeAndConfirm(box->lineEdit(), value);
    }
    QCOMPARE(box->currentText(), value);
    // The whole traffic is compared, not searched: for 120 it must be exactly "S120e", so a second
    // copy fails as well.
    const QByteArray once = "S" + value.toLatin1() + "e";
    QCOMPARE(sentAfter(from), once);
    // Leaving the box confirms nothing more.
    const int afterConfirmation = rig->firmware.receivedUpToNow();
    // A line edit reports the end of editing on Return and again on losing focus; the second
    // report must not send the speed again.
    box->clearFocus();
    QCOMPARE(sentAfter(afterConfirmation), QByteArray());
    // Nothing typed was added to the list.
    QCOMPARE(box->count(), items);
    // The slider belongs to the machine page and ends at 200, so 120 gives 120 but 300 gives 200.
    if (!onMovePage)
        QCOMPARE(rig->page->speedSlider()->value(), qMin(value.toInt(), 200));
}

void TestMachinePanelController::typedPowerIsSentOnce()
{
    QVERIFY(connectThroughThePanel());
    // The power goes out only while the laser is on, so the switch comes first.
    QVERIFY(laserOn());
    QVERIFY(showScrolled(rig->page.get(), rig->page->powerEdit()));
    const int from = rig->firmware.receivedUpToNow();
    // Each key changes the text; only Return sends it.
    typeAndConfirm(rig->page->powerEdit(), QStringLiteral("35"));
    QCOMPARE(rig->page->powerSlider()->value(), 35);
    // The power travels as one raw byte between L and e: 35 is hex 23. The literal is split
    // because "e" is a hex digit and would otherwise be taken into the escape.
    QCOMPARE(sentAfter(from), QByteArray("L\x23" "e"));
    const int afterConfirmation = rig->firmware.receivedUpToNow();
    rig->page->powerEdit()->clearFocus();
    QCOMPARE(sentAfter(afterConfirmation), QByteArray());
}

void TestMachinePanelController::machineSpeedBoxHoldsTheItemItShows()
{
    QComboBox *speed = rig->page->speedCombo();
    QSlider *slider = rig->page->speedSlider();
    // The default speed of the machine model not yet told otherwise (1).
    QCOMPARE(speed->currentText(), QStringLiteral("50"));
    QCOMPARE(speed->currentIndex(), 0);
    // 200 is in the list, so the slider must select that item and not just show its text.
    slider->setValue(200);
    QCOMPARE(speed->currentText(), QStringLiteral("200"));
    QCOMPARE(speed->currentIndex(), speed->findText(QStringLiteral("200")));
    // 150 is not in the list. The index has to become -1, or the box would show 150 while still
    // holding the item 200.
    slider->setValue(150);
    QCOMPARE(speed->currentText(), QStringLiteral("150"));
    QCOMPARE(speed->currentIndex(), -1);

    // The model's default speed, while the user has not chosen one.
    rig->link->setMachineModel(2);
    rig->controller->refreshControls();
    QCOMPARE(speed->currentText(), QStringLiteral("100"));
    QCOMPARE(speed->currentIndex(), 1);
}

void TestMachinePanelController::typedLimitsAreRefused_data()
{
    QTest::addColumn<QString>("distance");
    QTest::addColumn<QString>("speed");
    QTest::addColumn<QString>("message");
    // Each row breaks one limit and keeps the other value in range, so exactly one message can be
    // expected.
    QTest::newRow("distance") << QStringLiteral("9999.99") << QStringLiteral("100")
                              << QStringLiteral("Jog distance can be at most 1000 mm.");
    QTest::newRow("speed") << QStringLiteral("10") << QStringLiteral("9999")
                           << QStringLiteral("Travel speed can be at most 1000 mm/s.");
}

void TestMachinePanelController::typedLimitsAreRefused()
{
    QFETCH(QString, distance);
    QFETCH(QString, speed);
    QFETCH(QString, message);
    QVERIFY(connectThroughThePanel());
    // Typed as a user types them: the boxes' validators let these through.
    for (const auto &box : {std::make_pair(rig->move->distanceCombo(), distance),
                            std::make_pair(rig->move->speedCombo(), speed)}) {
        // No Return follows: the jog must take the text as it stands in the boxes, confirmed or
        // not.
        box.first->lineEdit()->selectAll();
        QTest::keyClick(box.first->lineEdit(), Qt::Key_Delete);
        QTest::keyClicks(box.first->lineEdit(), box.second);
        QCOMPARE(box.first->currentText(), box.second);
    }
    // Gives anything set off by the typing time to go out before the mark is taken.
    QTest::qWait(200);
    const int from = rig->firmware.receivedUpToNow();
    // Cleared so that the comparison below proves the jog gave this one message and no other.
    rig->messages.clear();
    emit rig->move->jogRequested(JogPad::Right);
    QCOMPARE(rig->messages, QStringList{message});
    // Nothing signals that a command was not sent, so the test waits a while before looking for a
    // jog's "X".
    QTest::qWait(300);
    QVERIFY(!rig->firmware.received().mid(from).contains('X'));
}

void TestMachinePanelController::laserSwitchIsOffAfterEachConnect()
{
    ToggleSwitch *laser = rig->page->laserSwitch();
    // The second round connects again with the same objects, so a switch state kept from the first
    // link would show.
    for (int round = 0; round < 2; ++round) {
        // Turned on with no link; connecting must put it back to off, so that the laser does not
        // start along with the connection.
        laser->setChecked(true);
        QVERIFY(connectThroughThePanel());
        QVERIFY(!laser->isChecked());
        const int from = rig->firmware.receivedUpToNow();
        laser->setChecked(true);
        // The switch turned on while connected sends the power.
        QVERIFY(rig->firmware.waitForText("L", from));
        rig->link->serialPortDisconnect();
        QTRY_VERIFY_WITH_TIMEOUT(!rig->link->isConnected(), 60000);
        // Losing the link turns the switch off too, not just the next connect.
        QVERIFY(!laser->isChecked());
        // The port closes once the firmware answered the "#", and its lock
        // goes with it. The panel's own port scans look at the lock by taking
        // it for a moment, so the wait is for a free lock on the clock.
        const QString portName = rig->firmware.portName();
        QVERIFY2(QTest::qWaitFor([&] { return !SerialPortScan::probeLock(portName).held; }, 60000),
                 qPrintable(QStringLiteral("round %1: the lock is held by %2, the port is %3")
                                .arg(round)
                                .arg(SerialPortScan::probeLock(portName).owner,
                                     rig->link->machine()->port()->isOpen() ? "open" : "closed")));
    }
}

void TestMachinePanelController::controlsFollowTheLink()
{
    QVERIFY(!rig->move->jogPad()->isEnabled());
    QCOMPARE(rig->move->toolTip(), QStringLiteral("Connect to the machine first."));
    // A disabled pad cannot be clicked, so the signal is emitted directly to show that the
    // controller itself refuses without a link.
    emit rig->move->jogRequested(JogPad::Up);
    QCOMPARE(rig->messages.last(), QStringLiteral("Connect to the machine first."));
    QVERIFY(connectThroughThePanel());
    QVERIFY(rig->move->jogPad()->isEnabled());
    QVERIFY(rig->page->laserSwitch()->isEnabled());
    QCOMPARE(rig->move->toolTip(), QString());
}

void TestMachinePanelController::assignDefaultSpeedIsOneUndoStep()
{
    HV_QGraphicsScene scene;
    // Three layers, so the message must count 3 and the single undo has more than one change to
    // take back.
    for (int palette : {1, 4, 9})
        scene.ensureCutLayer(palette, nullptr, nullptr);
    QPushButton *assign = rig->page->assignDefaultSpeedButton();
    // The button depends on a document being set, not on a connection; this test never connects.
    QVERIFY(!assign->isEnabled());
    rig->controller->setScene(&scene);
    QVERIFY(assign->isEnabled());
    // The speeds are kept in layer order, which the comparison after the undo relies on.
    QList<double> before;
    for (const CutLayer *layer : scene.cutLayers())
        before.append(layer->outline.cutSpeed);
    rig->page->speedCombo()->setCurrentText(QStringLiteral("250"));
    QTest::mouseClick(assign, Qt::LeftButton);
    QCOMPARE(rig->messages.last(), QStringLiteral("Cut speed 250 assigned to 3 layer(s)."));
    for (const CutLayer *layer : scene.cutLayers())
        QCOMPARE(layer->outline.cutSpeed, 250.0);
    // One entry for three changed layers, so a single undo restores them together.
    QCOMPARE(scene.undoStack()->count(), 1);
    scene.undoStack()->undo();
    for (int i = 0; i < scene.cutLayers().size(); ++i)
        QCOMPARE(scene.cutLayers().at(i)->outline.cutSpeed, before.at(i));
    // The scene is a local and ends before the controller does, so the controller must let go of
    // it here.
    rig->controller->setScene(nullptr);
}

void TestMachinePanelController::assignDefaultSpeedRefusals_data()
{
    QTest::addColumn<QString>("speed");
    QTest::addColumn<bool>("layers");
    QTest::addColumn<QString>("message");
    // The limit includes 500 itself; 500.5 in the next row is refused, so fractions are not cut
    // off before the check.
    QTest::newRow("500 is allowed") << QStringLiteral("500") << true
                                    << QStringLiteral("Cut speed 500 assigned to 1 layer(s).");
    QTest::newRow("500.5") << QStringLiteral("500.5") << true
                           << QStringLiteral("Speed must be 500 or less to assign it to layers.");
    // Text that is no number gets the same answer as a speed that is not above zero.
    QTest::newRow("not a number") << QStringLiteral("fast") << true
                                  << QStringLiteral("Enter a speed greater than zero.");
    QTest::newRow("no layers") << QStringLiteral("100") << false
                               << QStringLiteral("This document has no layers to assign to.");
}

void TestMachinePanelController::assignDefaultSpeedRefusals()
{
    QFETCH(QString, speed);
    QFETCH(bool, layers);
    QFETCH(QString, message);
    HV_QGraphicsScene scene;
    if (layers)
        scene.ensureCutLayer(2, nullptr, nullptr);
    rig->controller->setScene(&scene);
    // Set as text, so entries such as "fast" reach the controller's check without passing through
    // key input.
    rig->page->speedCombo()->setCurrentText(speed);
    QTest::mouseClick(rig->page->assignDefaultSpeedButton(), Qt::LeftButton);
    QCOMPARE(rig->messages.last(), message);
    rig->controller->setScene(nullptr);
}

void TestMachinePanelController::portHeldElsewhereShowsTheInUseFinding()
{
    // Holds the port's lock the way a second running program would.
    PortLockHolder otherWindow;
    QVERIFY(otherWindow.hold(rig->firmware.portName()));

    rig->selectFirmwarePort();
    QTest::mouseClick(rig->page->connectButton(), Qt::LeftButton);
    // Read straight after the click with no wait: the refusal has to be shown while the click is
    // handled.
    const ConnectionBanner::Finding &finding = rig->page->banner()->finding();
    QVERIFY2(finding.title.contains(QStringLiteral("in use"), Qt::CaseInsensitive), qPrintable(finding.title));
    QCOMPARE(rig->link->linkState(), 0);
    // Leaves time for a late connection attempt, which would show as a "*" at the firmware.
    QTest::qWait(300);
    QVERIFY(!rig->link->isConnected());
    QVERIFY(!rig->firmware.received().contains('*'));

    QVERIFY(otherWindow.release());
}

void TestMachinePanelController::useActionForAVanishedPortSearches()
{
    // The spy starts after the rig's first listing, so it counts only a scan begun by the action
    // below.
    QSignalSpy started(rig->controller->portScanner(), &PortScanner::started);
    // The action carries the port name after "use:". This port is not present, so the controller
    // must search again and not try to open it.
    emit rig->page->portFindingAction(QStringLiteral("use:pts/9999"));
    QCOMPARE(started.size(), 1);
    QVERIFY(!rig->link->isConnected());
    QCOMPARE(rig->link->linkState(), 0);
}

// Q_OBJECT in a .cpp file needs its moc file included at the end, as below; without it the class's
// meta-object code is undefined at link time.
INKVANE_TEST_MAIN_HOLDING_PORTS(TestMachinePanelController)

#include "tst_machinepanelcontroller.moc"
