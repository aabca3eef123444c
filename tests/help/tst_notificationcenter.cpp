/*
 * Checks the rules by which NotificationCenter merges, orders, caps and flags notices, without any
 * widget. Where time matters, the centre reads a clock backed by m_now, so a two-second gap is a
 * change to a variable instead of a sleep. Qt Test calls init() before each test function and each
 * data row, which puts that clock back to the same start. Many tests watch the signals as well as
 * the list, because they differ: a merged repeat emits changed but not posted.
 */
#include "help/NotificationCenter.h"

#include "common/TestMain.h"

#include <QSignalSpy>

class TestNotificationCenter : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void repeatWithinTwoSecondsRefreshesTheNewest_data();
    void repeatWithinTwoSecondsRefreshesTheNewest();
    void onlyTheNewestIsCompared();
    void postsDifferingInDetailsMergeKeepingTheFirst();
    void plainRepeatOfAFreshKeyedNoticeRefreshesIt();
    void listHoldsTwoHundred();
    void keyedPostWithOnlyAnotherActionChangesNothing();
    void keyedPostWithNewTextMovesToTheTopUnread();
    void removeAndClearEmitOnlyWhenSomethingChanges();
    void unreadWarningCount();
    void copyText_data();
    void copyText();

private:
    // The time the attached centre sees. It moves only through init() and advance(), so posts with
    // no advance between them carry the same time.
    QDateTime m_now;
    // A negative value moves the clock back, which one data row relies on.
    void advance(int ms) { m_now = m_now.addMSecs(ms); }
    void attachClock(NotificationCenter &centre)
    {
        // Captures this rather than a copy of the time, so an advance() made after attaching is
        // seen by the centre. The centre must not use this clock after the test object is gone.
        centre.setClock([this] { return m_now; });
    }
};

void TestNotificationCenter::init()
{
    // copyText_data() spells out this exact moment in its expected strings, so the two have to
    // change together.
    m_now = QDateTime(QDate(2026, 3, 14), QTime(9, 26, 53));
}

void TestNotificationCenter::repeatWithinTwoSecondsRefreshesTheNewest_data()
{
    QTest::addColumn<int>("gapMs");
    QTest::addColumn<int>("entries");
    // The merge window excludes its upper end: a repeat after 1999 ms joins the first notice, one
    // after 2000 ms is a new entry.
    QTest::newRow("1999 ms") << 1999 << 1;
    QTest::newRow("2000 ms") << 2000 << 2;
    // A negative gap counts as inside the window, so a clock set back doesn't produce a duplicate.
    QTest::newRow("clock went back") << -5000 << 1;
}

void TestNotificationCenter::repeatWithinTwoSecondsRefreshesTheNewest()
{
    QFETCH(int, gapMs);
    QFETCH(int, entries);
    NotificationCenter centre;
    attachClock(centre);
    QSignalSpy posted(&centre, &NotificationCenter::posted);
    QSignalSpy changed(&centre, &NotificationCenter::changed);
    centre.post(2, QStringLiteral("Busy"), QStringLiteral("Wait."));
    advance(gapMs);
    centre.post(2, QStringLiteral("Busy"), QStringLiteral("Wait."));
    QCOMPARE(centre.notifications().size(), entries);
    // One expected number serves both checks, since posted fires once per new entry. With a 1999
    // ms gap that is one posted but two changed, as the refresh also counts as a change.
    QCOMPARE(posted.size(), entries);
    QCOMPARE(changed.size(), 2);
    // Holds for merged and new entries alike: a merge takes the time of the repeat, even when that
    // is earlier.
    QCOMPARE(centre.notifications().first().time, m_now);
}

void TestNotificationCenter::onlyTheNewestIsCompared()
{
    NotificationCenter centre;
    attachClock(centre);
    centre.post(0, QStringLiteral("A"), QStringLiteral("a"));
    advance(300);
    centre.post(0, QStringLiteral("B"), QStringLiteral("b"));
    advance(300);
    // Only 600 ms after the first A, so well inside the window, but B is now the newest and the
    // two don't match.
    centre.post(0, QStringLiteral("A"), QStringLiteral("a"));
    QCOMPARE(centre.notifications().size(), 3);
    QCOMPARE(centre.notifications().at(0).title, QStringLiteral("A"));
    QCOMPARE(centre.notifications().at(1).title, QStringLiteral("B"));
}

void TestNotificationCenter::postsDifferingInDetailsMergeKeepingTheFirst()
{
    NotificationCenter centre;
    attachClock(centre);
    centre.post(3, QStringLiteral("Lost"), QStringLiteral("Gone."), QStringLiteral("first"));
    advance(500);
    // Details aren't part of the comparison. The repeat is merged and its own details are dropped.
    centre.post(3, QStringLiteral("Lost"), QStringLiteral("Gone."), QStringLiteral("second"));
    QCOMPARE(centre.notifications().size(), 1);
    QCOMPARE(centre.notifications().first().details, QStringLiteral("first"));
}

void TestNotificationCenter::plainRepeatOfAFreshKeyedNoticeRefreshesIt()
{
    NotificationCenter centre;
    attachClock(centre);
    centre.postKeyed(QStringLiteral("link.unstable"), 2, QStringLiteral("Slow"), QStringLiteral("Slow."));
    advance(1000);
    // The key isn't compared either: a plain post with the same severity, title and text refreshes
    // the keyed entry, which keeps its key.
    centre.post(2, QStringLiteral("Slow"), QStringLiteral("Slow."));
    QCOMPARE(centre.notifications().size(), 1);
    QCOMPARE(centre.notifications().first().key, QStringLiteral("link.unstable"));
    QCOMPARE(centre.notifications().first().time, m_now);
}

void TestNotificationCenter::listHoldsTwoHundred()
{
    NotificationCenter centre;
    // One post more than the list holds. Notice 0, the oldest, falls out, leaving 200 down to 1.
    // The differing titles prevent merging however fast the loop runs.
    for (int i = 0; i < 201; ++i)
        centre.post(0, QStringLiteral("Notice %1").arg(i), QString());
    QCOMPARE(centre.notifications().size(), 200);
    QCOMPARE(centre.notifications().first().title, QStringLiteral("Notice 200"));
    QCOMPARE(centre.notifications().last().title, QStringLiteral("Notice 1"));
}

void TestNotificationCenter::keyedPostWithOnlyAnotherActionChangesNothing()
{
    NotificationCenter centre;
    attachClock(centre);
    centre.postKeyed(QStringLiteral("open-fill-shapes"), 2, QStringLiteral("Open"), QStringLiteral("3 shapes"),
                     QStringLiteral("select-open-fill"), QStringLiteral("Show Me"));
    // Pushes the keyed notice down to index 1, so a repost that wrongly moved it to the top would
    // show.
    centre.post(0, QStringLiteral("Later"), QString());
    // Marked read and then left for five seconds, so a repost that reset the flag or the time
    // would be noticed.
    centre.markAllRead();
    const QDateTime first = centre.notifications().at(1).time;
    advance(5000);
    // The spies start after the setup, so they count the repost alone.
    QSignalSpy changed(&centre, &NotificationCenter::changed);
    QSignalSpy posted(&centre, &NotificationCenter::posted);
    // Severity, title and text are unchanged; the new action isn't enough to update the notice,
    // and the old one stays.
    centre.postKeyed(QStringLiteral("open-fill-shapes"), 2, QStringLiteral("Open"), QStringLiteral("3 shapes"),
                     QStringLiteral("other"), QStringLiteral("Other"));
    QCOMPARE(changed.size(), 0);
    QCOMPARE(posted.size(), 0);
    const Notification &kept = centre.notifications().at(1);
    QCOMPARE(kept.actionId, QStringLiteral("select-open-fill"));
    QCOMPARE(kept.time, first);
    QVERIFY(!kept.unread);
}

void TestNotificationCenter::keyedPostWithNewTextMovesToTheTopUnread()
{
    NotificationCenter centre;
    attachClock(centre);
    centre.postKeyed(QStringLiteral("k"), 2, QStringLiteral("Open"), QStringLiteral("3 shapes"));
    centre.post(0, QStringLiteral("Later"), QString());
    centre.markAllRead();
    advance(5000);
    QSignalSpy posted(&centre, &NotificationCenter::posted);
    centre.postKeyed(QStringLiteral("k"), 2, QStringLiteral("Open"), QStringLiteral("4 shapes"));
    QCOMPARE(posted.size(), 1);
    // Two entries, not three: the new text replaces the notice with that key instead of adding
    // another beside it.
    QCOMPARE(centre.notifications().size(), 2);
    const Notification &top = centre.notifications().first();
    QCOMPARE(top.text, QStringLiteral("4 shapes"));
    QVERIFY(top.unread);
    QCOMPARE(top.time, m_now);
}

void TestNotificationCenter::removeAndClearEmitOnlyWhenSomethingChanges()
{
    NotificationCenter centre;
    QSignalSpy changed(&centre, &NotificationCenter::changed);
    // An unknown key, an empty list and nothing unread: none of these three calls may emit.
    centre.removeKeyed(QStringLiteral("none"));
    centre.clearAll();
    centre.markAllRead();
    QCOMPARE(changed.size(), 0);
    QVERIFY(!centre.hasKey(QStringLiteral("none")));
    centre.postKeyed(QStringLiteral("k"), 2, QStringLiteral("t"), QStringLiteral("x"));
    QVERIFY(centre.hasKey(QStringLiteral("k")));
    centre.removeKeyed(QStringLiteral("k"));
    QVERIFY(!centre.hasKey(QStringLiteral("k")));
    // One change from the keyed post and one from its removal.
    QCOMPARE(changed.size(), 2);
}

void TestNotificationCenter::unreadWarningCount()
{
    NotificationCenter centre;
    // Severities 2, 3, 4 and 7 count, 0 and 1 don't, which gives four. The 7 shows that values
    // above 4 are still treated as warnings.
    for (int severity : {0, 1, 2, 3, 4, 7})
        centre.post(severity, QStringLiteral("S%1").arg(severity), QString());
    QCOMPARE(centre.unreadWarningCount(), 4);
    centre.markAllRead();
    QCOMPARE(centre.unreadWarningCount(), 0);
}

void TestNotificationCenter::copyText_data()
{
    QTest::addColumn<QString>("details");
    QTest::addColumn<QString>("expected");
    // Without details the text ends after the body, with no empty details line or trailing line
    // break.
    QTest::newRow("no details") << QString() << QStringLiteral("[2026-03-14 09:26:53] Warning - Title\nBody");
    QTest::newRow("details")
        << QStringLiteral("x") << QStringLiteral("[2026-03-14 09:26:53] Warning - Title\nBody\nDetails: x");
}

void TestNotificationCenter::copyText()
{
    QFETCH(QString, details);
    QFETCH(QString, expected);
    NotificationCenter centre;
    attachClock(centre);
    centre.post(2, QStringLiteral("Title"), QStringLiteral("Body"), details);
    QCOMPARE(notificationCopyText(centre.notifications().first()), expected);
}

INKVANE_TEST_MAIN(TestNotificationCenter)
#include "tst_notificationcenter.moc"
