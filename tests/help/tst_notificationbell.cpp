/*
 * Drives the notification bell and its panel with simulated mouse clicks and checks what they
 * show. Notices go into a local NotificationCenter, and the results are read back through the
 * badge text, the clipboard, the centre's signals or child widgets found by object name. Those
 * object names are therefore a contract with the panel: after a rename, findChild() returns null
 * here. Each centre is declared before the bell or panel that gets its address, so the widgets are
 * destroyed first.
 */
#include "app/DpiScaling.h"
#include "help/NotificationBell.h"
#include "help/NotificationCenter.h"
#include "help/NotificationPanel.h"

#include "common/TestMain.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>

class TestNotificationBell : public QObject
{
    Q_OBJECT

private slots:
    void badgeText_data();
    void badgeText();
    void clickMarksAllReadBeforeThePanelOpens();
    void actionHidesThePanelThenEmits();
    void noticeWithoutLabelHasNoButton();
    void copyAllJoinsByAnEmptyLine();
    void emptyListShowsTheCaughtUpState();
    void clearAllWhileOpenEmptiesThePanel();
};

void TestNotificationBell::badgeText_data()
{
    QTest::addColumn<int>("warnings");
    QTest::addColumn<int>("infos");
    QTest::addColumn<QString>("expected");
    // Severities 0 and 1 don't count towards the badge, so five of them leave it empty rather than
    // showing a zero.
    QTest::newRow("only info and success") << 0 << 5 << QString();
    QTest::newRow("nine") << 9 << 2 << QStringLiteral("9");
    // Ten is the first count with two digits, and the badge caps it as 9+.
    QTest::newRow("ten") << 10 << 0 << QStringLiteral("9+");
}

void TestNotificationBell::badgeText()
{
    QFETCH(int, warnings);
    QFETCH(int, infos);
    QFETCH(QString, expected);
    NotificationCenter centre;
    NotificationBell bell(&centre);
    // Severity cycles through 2, 3 and 4, so each of these levels has to count. The numbered
    // titles matter: equal posts in quick succession merge into one entry and would lower the
    // count.
    for (int i = 0; i < warnings; ++i)
        centre.post(2 + i % 3, QStringLiteral("W%1").arg(i), QString());
    for (int i = 0; i < infos; ++i)
        centre.post(i % 2, QStringLiteral("I%1").arg(i), QString());
    QCOMPARE(bell.badgeText(), expected);
}

void TestNotificationBell::clickMarksAllReadBeforeThePanelOpens()
{
    NotificationCenter centre;
    NotificationBell bell(&centre);
    bell.show();
    centre.post(3, QStringLiteral("Lost"), QStringLiteral("Gone."));
    QCOMPARE(bell.badgeText(), QStringLiteral("1"));
    // Both start with values that fail the checks below, so the test can't pass if the click emits
    // no change at all.
    bool panelShownAtRead = true;
    int unreadAtRead = -1;
    // Connected after the post, so only changes caused by the click are recorded. The lambda runs
    // inside the emission and thus captures the panel's state at that very moment.
    connect(&centre, &NotificationCenter::changed, this, [&] {
        panelShownAtRead = bell.panel()->isVisible();
        unreadAtRead = centre.unreadWarningCount();
    });
    QTest::mouseClick(&bell, Qt::LeftButton);
    QTRY_VERIFY(bell.panel()->isVisible());
    QCOMPARE(unreadAtRead, 0);
    QVERIFY(!panelShownAtRead);
    QCOMPARE(bell.badgeText(), QString());
}

void TestNotificationBell::actionHidesThePanelThenEmits()
{
    NotificationCenter centre;
    NotificationBell bell(&centre);
    bell.show();
    centre.postKeyed(QStringLiteral("open-fill-shapes"), 2, QStringLiteral("Open shapes won't engrave"),
                     QStringLiteral("3 shapes"), QStringLiteral("select-open-fill"), QStringLiteral("Show Me"));
    QTest::mouseClick(&bell, Qt::LeftButton);
    QTRY_VERIFY(bell.panel()->isVisible());
    auto *button = bell.panel()->findChild<QPushButton *>(QStringLiteral("noticeAction"));
    QVERIFY(button);
    QCOMPARE(button->text(), QStringLiteral("Show Me"));
    bool visibleWhenEmitted = true;
    QString id;
    connect(&centre, &NotificationCenter::actionRequested, this, [&](const QString &actionId) {
        visibleWhenEmitted = bell.panel()->isVisible();
        id = actionId;
    });
    // The id is compared straight after the click with no waiting, so the request has to be
    // emitted while the click is being handled.
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(id, QStringLiteral("select-open-fill"));
    QVERIFY(!visibleWhenEmitted);
    // Requesting the action doesn't remove the notice from the list.
    QCOMPARE(centre.notifications().size(), 1);
}

void TestNotificationBell::noticeWithoutLabelHasNoButton()
{
    NotificationCenter centre;
    // An action id is given but its label is empty: the label decides whether a button appears.
    centre.postKeyed(QStringLiteral("k"), 2, QStringLiteral("T"), QStringLiteral("x"), QStringLiteral("id"),
                     QString());
    NotificationPanel panel(&centre);
    QVERIFY(!panel.findChild<QPushButton *>(QStringLiteral("noticeAction")));
    // The row must still exist, otherwise the missing button would prove nothing.
    QCOMPARE(panel.findChildren<QFrame *>(QStringLiteral("noticeRow")).size(), 1);
}

void TestNotificationBell::copyAllJoinsByAnEmptyLine()
{
    NotificationCenter centre;
    centre.post(0, QStringLiteral("A"), QStringLiteral("a"));
    centre.post(2, QStringLiteral("B"), QStringLiteral("b"), QStringLiteral("why"));
    NotificationBell bell(&centre);
    bell.show();
    QTest::mouseClick(&bell, Qt::LeftButton);
    QTRY_VERIFY(bell.panel()->isVisible());
    auto *copy = bell.panel()->findChild<QToolButton *>(QStringLiteral("copyAllBtn"));
    QVERIFY(copy);
    QTest::mouseClick(copy, Qt::LeftButton);
    // The list is newest first, so entry 0 is B, the one with details.
    const QList<Notification> &entries = centre.notifications();
    const QString expected = notificationCopyText(entries.at(0)) + QStringLiteral("\n\n")
                             + notificationCopyText(entries.at(1));
    QCOMPARE(QApplication::clipboard()->text(), expected);
    // Pins the seam independently of the joined string above: B ends with its details, one empty
    // line follows, then A starts with its bracketed time.
    QVERIFY(expected.contains(QStringLiteral("Details: why\n\n[")));
    QVERIFY(bell.panel()->isVisible());
}

void TestNotificationBell::emptyListShowsTheCaughtUpState()
{
    NotificationCenter centre;
    NotificationPanel panel(&centre);
    panel.popupAt(QPoint(400, 100));
    // isVisible() is true only when the parents are shown too, hence the popup before this check.
    QVERIFY(panel.findChild<QWidget *>(QStringLiteral("emptyState"))->isVisible());
    QVERIFY(!panel.findChild<QLabel *>(QStringLiteral("panelCount"))->isVisible());
    QCOMPARE(panel.findChild<QScrollArea *>(QStringLiteral("panelScroll"))->height(), scaledForDpi(&panel, 150));
    QCOMPARE(panel.findChild<QLabel *>(QStringLiteral("emptyTitle"))->text(), QStringLiteral("You're all caught up"));
}

void TestNotificationBell::clearAllWhileOpenEmptiesThePanel()
{
    NotificationCenter centre;
    // Thirty distinct titles stay thirty entries, enough rows to bring the scroll area to its 360
    // height, against 150 when empty.
    for (int i = 0; i < 30; ++i)
        centre.post(i % 5, QStringLiteral("Notice %1").arg(i), QStringLiteral("Some text of notice %1.").arg(i));
    NotificationPanel panel(&centre);
    panel.popupAt(QPoint(500, 100));
    auto *scroll = panel.findChild<QScrollArea *>(QStringLiteral("panelScroll"));
    QCOMPARE(scroll->height(), scaledForDpi(&panel, 360));
    QCOMPARE(panel.findChild<QLabel *>(QStringLiteral("panelCount"))->text(), QStringLiteral("30"));
    // The panel stays open here, and the checks that follow don't wait, so it must rebuild itself
    // during the click.
    QTest::mouseClick(panel.findChild<QToolButton *>(QStringLiteral("clearAllBtn")), Qt::LeftButton);
    QVERIFY(centre.notifications().isEmpty());
    QVERIFY(panel.findChild<QWidget *>(QStringLiteral("emptyState"))->isVisible());
    QCOMPARE(scroll->height(), scaledForDpi(&panel, 150));
}

INKVANE_TEST_MAIN(TestNotificationBell)
#include "tst_notificationbell.moc"
