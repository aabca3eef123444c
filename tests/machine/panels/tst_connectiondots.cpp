/*
 * Checks a ConnectionDots row of three pills, one per link, through the texts, tool tips and
 * pixels of its buttons. The pills are fetched in layout order, and the tests use that position as
 * the link number for setLinkState, setLinkVisible and the clicked signal. Tests of text and state
 * work on an unshown row, while those that need a pointer, focus or clicks use DotsWindow. The
 * last test covers the static lookups that turn a state number into its word and colours.
 */
#include "common/TestMain.h"

#include "app/DpiScaling.h"
#include "machine/panels/ConnectionDots.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QImage>
#include <QSignalSpy>

namespace {

// Returns the buttons in layout order, so index 0 is Port, 1 is WiFi and 2 is Ethernet. Layout
// items without a widget, such as spacing, cast to null and are left out.
QList<QAbstractButton *> pills(const ConnectionDots &dots)
{
    QList<QAbstractButton *> buttons;
    for (int i = 0; i < dots.layout()->count(); ++i) {
        if (auto *button = qobject_cast<QAbstractButton *>(dots.layout()->itemAt(i)->widget()))
            buttons << button;
    }
    return buttons;
}

// A point inside the pill right of its text: only the pill's fill is there.
QRgb fillAt(QAbstractButton *pill)
{
    // grab() renders the pill afresh with its present hover and focus, so the colour reflects the
    // moment of the call.
    return pill->grab().toImage().pixel(pill->width() - 4, pill->height() / 2);
}

// The dots at the left of a window with room to move the pointer to.
struct DotsWindow
{
    DotsWindow()
    {
        auto *layout = new QHBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        // The window is the parent and deletes the row, so the raw pointer kept in the struct is
        // not to be deleted.
        dots = new ConnectionDots(&window);
        layout->addWidget(dots);
        // This empty strip gives the pointer a place inside the same window but off the pills, so
        // that a pill can be made to lose its hover.
        layout->addSpacing(80);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
    }

    QWidget window;
    ConnectionDots *dots = nullptr;
};

} // namespace

class TestConnectionDots : public QObject
{
    Q_OBJECT

private slots:
    void newRow();
    void linkState_data();
    void linkState();
    void unknownStateDrawsAsNotConnected();
    void highlight_data();
    void highlight();
    void clicksAndVisibility();
    void vocabulary_data();
    void vocabulary();
};

void TestConnectionDots::newRow()
{
    ConnectionDots dots;
    const QList<QAbstractButton *> buttons = pills(dots);
    QCOMPARE(buttons.size(), 3);
    const QStringList names = {QStringLiteral("Port"), QStringLiteral("WiFi"), QStringLiteral("Ethernet")};
    for (int link = 0; link < 3; ++link) {
        QCOMPARE(buttons.at(link)->text(), names.at(link));
        // A fresh link already has the detail "Not connected", so the words appear twice: once for
        // the state and once as the detail line.
        QCOMPARE(buttons.at(link)->toolTip(), names.at(link) + QStringLiteral(": Not connected\nNot connected"));
        QCOMPARE(buttons.at(link)->height(), scaledForDpi(buttons.at(link), 30));
        // Tab reaches a pill but a click does not give it the focus, so clicking leaves no focus
        // highlight behind.
        QCOMPARE(buttons.at(link)->focusPolicy(), Qt::TabFocus);
        QCOMPARE(dots.linkState(link), 0);
    }
    // A longer name makes a wider pill.
    QVERIFY(buttons.at(2)->sizeHint().width() > buttons.at(1)->sizeHint().width());
}

void TestConnectionDots::linkState_data()
{
    QTest::addColumn<int>("link");
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("detail");
    QTest::addColumn<QString>("toolTip");
    QTest::addColumn<QString>("accessibleName");
    // The tool tip is the name, a colon and the state word, then the detail on its own line. The
    // accessible name has neither colon nor detail.
    QTest::newRow("connecting") << 1 << 1 << QStringLiteral("x") << QStringLiteral("WiFi: Connecting\nx")
                                << QStringLiteral("WiFi Connecting");
    // An empty detail drops the line break too, leaving no blank second line.
    QTest::newRow("no detail") << 2 << 2 << QString() << QStringLiteral("Ethernet: Connected")
                               << QStringLiteral("Ethernet Connected");
    QTest::newRow("problem") << 0 << 3 << QStringLiteral("Cable unplugged")
                             << QStringLiteral("Port: Problem\nCable unplugged") << QStringLiteral("Port Problem");
    QTest::newRow("network found") << 1 << 4 << QStringLiteral("10.42.0.1")
                                   << QStringLiteral("WiFi: Network found\n10.42.0.1")
                                   << QStringLiteral("WiFi Network found");
    QTest::newRow("unknown state") << 0 << 9 << QStringLiteral("d") << QStringLiteral("Port: Not connected\nd")
                                   << QStringLiteral("Port Not connected");
}

void TestConnectionDots::linkState()
{
    QFETCH(int, link);
    QFETCH(int, state);
    QFETCH(QString, detail);
    QFETCH(QString, toolTip);
    QFETCH(QString, accessibleName);
    ConnectionDots dots;
    dots.setLinkState(link, state, detail);
    QAbstractButton *pill = pills(dots).at(link);
    QCOMPARE(pill->toolTip(), toolTip);
    QCOMPARE(pill->accessibleName(), accessibleName);
    // The state comes back as it was given. In the row with state 9 the texts say "Not connected",
    // yet linkState() still returns 9.
    QCOMPARE(dots.linkState(link), state);
    QCOMPARE(dots.linkDetail(link), detail);
}

void TestConnectionDots::unknownStateDrawsAsNotConnected()
{
    ConnectionDots dots;
    dots.resize(dots.sizeHint());
    QAbstractButton *pill = pills(dots).at(0);
    const QImage idle = pill->grab().toImage();
    dots.setLinkState(0, 2, QString());
    // Proves that the picture does change with the state; without this, the final comparison would
    // also pass for a pill that ignores its state.
    QVERIFY(pill->grab().toImage() != idle);
    dots.setLinkState(0, 9, QString());
    QCOMPARE(pill->grab().toImage(), idle);
}

void TestConnectionDots::highlight_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<QColor>("plain");
    QTest::addColumn<QColor>("highlighted");
    // The two states with a white fill turn grey when highlighted, while the connected row expects
    // the same green both times.
    QTest::newRow("not connected") << 0 << QColor(0xFF, 0xFF, 0xFF) << QColor(0xEE, 0xF1, 0xF5);
    QTest::newRow("network found") << 4 << QColor(0xFF, 0xFF, 0xFF) << QColor(0xEE, 0xF1, 0xF5);
    QTest::newRow("connected") << 2 << QColor(0xE8, 0xF7, 0xEE) << QColor(0xE8, 0xF7, 0xEE);
}

// Hovering and keyboard focus highlight a quiet pill; a live one keeps its
// state's fill.
void TestConnectionDots::highlight()
{
    QFETCH(int, state);
    QFETCH(QColor, plain);
    QFETCH(QColor, highlighted);
    DotsWindow window;
    ConnectionDots *dots = window.dots;
    dots->setLinkState(0, state, QString());
    QAbstractButton *pill = pills(*dots).at(0);
    // The shown window gave the first pill the focus.
    pill->clearFocus();
    // The pointer may already rest over the pill, so it is parked in the empty strip before the
    // plain colour is read.
    QTest::mouseMove(&window.window, QPoint(window.window.width() - 5, 5));
    // Enter and leave events arrive through the event loop, so the hover state is polled instead
    // of read once.
    QTRY_VERIFY_WITH_TIMEOUT(!pill->underMouse(), 60000);
    QCOMPARE(QColor(fillAt(pill)), plain);

    QTest::mouseMove(pill, pill->rect().center());
    QTRY_VERIFY_WITH_TIMEOUT(pill->underMouse(), 60000);
    QCOMPARE(QColor(fillAt(pill)), highlighted);
    // Hover is taken away again so that the highlight checked at the end can come from the focus
    // alone.
    QTest::mouseMove(&window.window, QPoint(window.window.width() - 5, 5));
    QTRY_VERIFY_WITH_TIMEOUT(!pill->underMouse(), 60000);
    QCOMPARE(QColor(fillAt(pill)), plain);

    // hasFocus() stays false while the window is inactive, so activation has to come before
    // setFocus.
    window.window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window.window));
    pill->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY_WITH_TIMEOUT(pill->hasFocus(), 60000);
    QCOMPARE(QColor(fillAt(pill)), highlighted);
}

void TestConnectionDots::clicksAndVisibility()
{
    DotsWindow window;
    ConnectionDots *dots = window.dots;
    QSignalSpy spy(dots, &ConnectionDots::clicked);
    // These pointers are used again after pills are hidden and shown, so hiding must keep the same
    // button objects.
    const QList<QAbstractButton *> buttons = pills(*dots);
    // Clicking link 2 before link 0 shows that the signal carries the link's number and not a
    // running count.
    QTest::mouseClick(buttons.at(2), Qt::LeftButton);
    QTest::mouseClick(buttons.at(0), Qt::LeftButton);
    QCOMPARE(spy.count(), 2);
    QCOMPARE(spy.at(0).at(0).toInt(), 2);
    QCOMPARE(spy.at(1).at(0).toInt(), 0);

    dots->setLinkVisible(0, false);
    dots->setLinkVisible(2, false);
    QVERIFY(buttons.at(0)->isHidden());
    QVERIFY(!buttons.at(1)->isHidden());
    QVERIFY(buttons.at(2)->isHidden());
    // A hidden pill keeps its state.
    dots->setLinkState(0, 2, QStringLiteral("Connected on ttyUSB0"));
    dots->setLinkVisible(0, true);
    // The state was set while the pill was hidden, and both the getter and the tool tip must have
    // it once the pill is back.
    QCOMPARE(dots->linkState(0), 2);
    QCOMPARE(buttons.at(0)->toolTip(), QStringLiteral("Port: Connected\nConnected on ttyUSB0"));
}

void TestConnectionDots::vocabulary_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("word");
    QTest::addColumn<QString>("dot");
    QTest::addColumn<QString>("fill");
    QTest::addColumn<QString>("border");
    QTest::addColumn<QString>("text");
    // Plain literals fit the QString columns because the test data's stream operator converts
    // them.
    QTest::newRow("0") << 0 << "Not connected" << "#9aa3af" << "#ffffff" << "#e4e7ec" << "#3c4450";
    QTest::newRow("1") << 1 << "Connecting" << "#f1c40f" << "#fff8db" << "#f3de8a" << "#8a6d00";
    QTest::newRow("2") << 2 << "Connected" << "#2ecc71" << "#e8f7ee" << "#b9e4cb" << "#18794e";
    QTest::newRow("3") << 3 << "Problem" << "#e74c3c" << "#fdecea" << "#f4bdb7" << "#b3261e";
    // The yellow of connecting on the neutral pill.
    QTest::newRow("4") << 4 << "Network found" << "#f1c40f" << "#ffffff" << "#e4e7ec" << "#8a6d00";
    // The values just outside 0 to 4 are tried on both sides, and each must give the same word and
    // colours as state 0.
    QTest::newRow("-1") << -1 << "Not connected" << "#9aa3af" << "#ffffff" << "#e4e7ec" << "#3c4450";
    QTest::newRow("5") << 5 << "Not connected" << "#9aa3af" << "#ffffff" << "#e4e7ec" << "#3c4450";
}

void TestConnectionDots::vocabulary()
{
    QFETCH(int, state);
    QFETCH(QString, word);
    QFETCH(QString, dot);
    QFETCH(QString, fill);
    QFETCH(QString, border);
    QFETCH(QString, text);
    QCOMPARE(ConnectionDots::stateText(state), word);
    // QColor::name() writes lower-case "#rrggbb", so the expected colours have to be spelled that
    // way.
    QCOMPARE(ConnectionDots::dotColour(state).name(), dot);
    QCOMPARE(ConnectionDots::fillColour(state).name(), fill);
    QCOMPARE(ConnectionDots::borderColour(state).name(), border);
    QCOMPARE(ConnectionDots::textColour(state).name(), text);
    // Link numbers run from 0 to 2; one beyond them falls back to the first link's name.
    QCOMPARE(ConnectionDots::linkName(7), QStringLiteral("Port"));
}

INKVANE_TEST_MAIN(TestConnectionDots)
#include "tst_connectiondots.moc"
