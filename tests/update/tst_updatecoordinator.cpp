/*
 * Drives an UpdateCoordinator against a local release server and checks what the user would see:
 * notices in the notification centre, the state text on the About card, the history and licences
 * windows, and URLs handed to the desktop. A test publishes releases, builds a coordinator over a
 * temporary program folder, then starts checks through the controller or emits the dialogs'
 * signals in place of clicks. Results arrive through the event loop, so signal spies are set up
 * before the action they watch. Server, window and notification centre are shared by the tests, so
 * each test depends on the reset done before it.
 */
#include "common/ReleaseArchive.h"
#include "common/TestMain.h"
#include "common/UpdateReleaseServer.h"

#include "help/AboutDialog.h"
#include "help/NotificationCenter.h"
#include "help/VersionHistoryDialog.h"
#include "update/UpdateController.h"
#include "update/UpdateCoordinator.h"

#include <QDesktopServices>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>

#include <memory>

using ReleaseArchive::Entries;

namespace {

// Upper limit in milliseconds, one minute. Waits return as soon as their signal arrives, so a
// passing run doesn't spend this time.
constexpr int coordinatorWait = 60000;

// Receives what the coordinator hands to the desktop's URL opener.
class UrlRecorder : public QObject
{
    Q_OBJECT
public:
    // Kept in order of arrival; an empty list proves that nothing was handed over.
    QList<QUrl> opened;
public slots:
    // Must stay a slot taking a QUrl: setUrlHandler() finds it at run time by the name "open", so
    // a rename would still compile.
    void open(const QUrl &url) { opened.append(url); }
};

// Returns the first notice with this key, or nullptr, which tests use to prove a notice is absent.
// The result points at the list element, so look it up again after a check instead of keeping it.
const Notification *keyed(const NotificationCenter &centre, const QString &key)
{
    for (const Notification &notice : centre.notifications()) {
        if (notice.key == key)
            return &notice;
    }
    return nullptr;
}

} // namespace

// Qt Test runs the private slots as tests, calling init() and cleanup() around each one; the slot
// ending in _data supplies rows to the test of the same name.
class TestUpdateCoordinator : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void automaticOfferPostsTheNoticeOnly();
    void criticalOfferIsAnImportantWarning();
    void upToDateRemovesTheNoticeAndAFailedCheckKeepsIt();
    void stagedReleaseIsReadyUntilCancelled();
    void openUpdateActionOpensTheAbout();
    void periodicChecksFollowTheSettingAndThePhase();
    void cardShowsThePhaseThenTheLastCheck();
    void hookRefusalAtInstallKeepsTheReadyCard();
    void olderVersionsWaitForACheck();
    void pageOpensOnlyForWebAddresses_data();
    void pageOpensOnlyForWebAddresses();
    void licencesWindowNeedsItsFile();

private:
    std::unique_ptr<UpdateCoordinator> makeCoordinator();
    void publishNewer(const QJsonObject &fields = {});
    bool manualCheck(UpdateCoordinator &coordinator);
    QString chip() const;

    UpdateReleaseServer m_server;
    // Replaced for each test; assigning the new directory deletes the previous one with its
    // contents.
    std::unique_ptr<QTemporaryDir> m_dir;
    // Parent given to the coordinator. A successful restart request closes it, which is why init()
    // shows it again.
    QWidget m_window;
    NotificationCenter m_centre;
    // Package contents shared by the published releases; only version and fields differ between
    // them.
    Entries m_files;
    // Borrowed from the unique_ptr that makeCoordinator() returns, so chip() may be used only
    // while that test's coordinator is alive.
    UpdateCoordinator *m_current = nullptr;
};

void TestUpdateCoordinator::initTestCase()
{
    // Lower than the 6.1.0 that publishNewer() offers by default, so a default check finds an
    // update.
    QCoreApplication::setApplicationVersion(QStringLiteral("6.0.0"));
    QVERIFY2(m_server.start(), qPrintable(m_server.errorString()));
    // The updater entry is a shell script that exits with 0 at once, so running it would succeed
    // and change nothing.
    m_files = {{QStringLiteral("Inkvane_v6"), QByteArray("new program")},
               {QStringLiteral("InkvaneUpdater"), QByteArray("#!/bin/sh\nexit 0\n")}};
}

void TestUpdateCoordinator::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // Wipe first: clearing later would also erase what the following lines store.
    QSettings().clear();
    m_server.pointSettingsHere();
    // Keeps automatic checks off so that a test counts only the checks it starts. The periodic
    // test relies on this before turning the setting on.
    QSettings().setValue("update/autoCheck", false);
    // The same "program" folder that makeCoordinator() passes to the controller, so it has to
    // exist before a test builds one.
    QVERIFY(ReleaseArchive::makeInstalledProgram(m_dir->filePath("program"), "6.0.0"));
    // The centre outlives each test; a notice left behind would let a later keyed() lookup succeed
    // wrongly.
    m_centre.clearAll();
    m_server.clearReleases();
    publishNewer();
    m_window.show();
}

// Also runs when a failed QVERIFY has made the test return early, so global state such as
// settings, URL handlers and the version is restored here and not at the end of a test.
void TestUpdateCoordinator::cleanup()
{
    QSettings().clear();
    QDesktopServices::unsetUrlHandler("http");
    QDesktopServices::unsetUrlHandler("https");
    QDesktopServices::unsetUrlHandler("file");
    // The older-versions test raises this to 6.1.0; left there, the default release would no
    // longer be newer than the running program.
    QCoreApplication::setApplicationVersion(QStringLiteral("6.0.0"));
}

// Publishes exactly one release, laying the given fields over the defaults. For example, {version
// 6.2.0, critical true} gives a 6.2.0 release that keeps the default notes and pageUrl and gains
// the critical flag.
void TestUpdateCoordinator::publishNewer(const QJsonObject &fields)
{
    m_server.clearReleases();
    QJsonObject release{{"notes", QJsonArray{"Faster previews.", "Fewer crashes."}},
                        {"pageUrl", "https://example.org/inkvane/6.1.0"}};
    // insert() replaces a key that is already there, so a caller's notes, even an empty array, win
    // over the default ones.
    for (auto it = fields.begin(); it != fields.end(); ++it)
        release.insert(it.key(), it.value());
    QVERIFY(m_server.addRelease(fields.value("version").toString("6.1.0"), m_files, "Inkvane_v6", release));
    QVERIFY(m_server.publish(7));
}

std::unique_ptr<UpdateCoordinator> TestUpdateCoordinator::makeCoordinator()
{
    auto coordinator = std::make_unique<UpdateCoordinator>(&m_window, &m_centre);
    // Both folders lie inside the temporary directory, so downloads and staging stay away from a
    // real installation.
    coordinator->controller()->setProgramFolder(m_dir->filePath("program"));
    coordinator->controller()->setUpdatesFolder(m_dir->filePath("data/updates"));
    coordinator->controller()->setArguments({QStringLiteral("Inkvane_v6")});
    m_current = coordinator.get();
    return coordinator;
}

// Returns true once a check has finished, whether or not it succeeded: it is also true after
// unpublish(). It tells only that the outcome can now be inspected.
bool TestUpdateCoordinator::manualCheck(UpdateCoordinator &coordinator)
{
    // wait() reports only signals emitted after it is called, so this relies on checkNow()
    // delivering its result later, through the event loop.
    QSignalSpy finished(coordinator.controller(), &UpdateController::checkFinished);
    coordinator.controller()->checkNow();
    return finished.wait(coordinatorWait);
}

// Reads the state text from the card. "<no card>" stands for a missing dialog or label, which
// keeps it distinct from an empty chip, the state before the first check.
QString TestUpdateCoordinator::chip() const
{
    AboutDialog *about = m_current ? m_current->aboutDialog() : nullptr;
    QLabel *label = about ? about->findChild<QLabel *>(QStringLiteral("chip")) : nullptr;
    return label ? label->text() : QStringLiteral("<no card>");
}

void TestUpdateCoordinator::automaticOfferPostsTheNoticeOnly()
{
    auto coordinator = makeCoordinator();
    QSignalSpy finished(coordinator->controller(), &UpdateController::checkFinished);
    // False marks an automatic check, the value checkStarted carries for timer checks; a check the
    // user asks for carries true.
    coordinator->controller()->check(false);
    QVERIFY(finished.wait(coordinatorWait));
    const Notification *notice = keyed(m_centre, "update-available");
    QVERIFY(notice);
    QCOMPARE(notice->severity, int(Notification::Info));
    QCOMPARE(notice->title, QStringLiteral("Inkvane 6.1.0 is available"));
    // Only the first of the two published notes becomes the text.
    QCOMPARE(notice->text, QStringLiteral("Faster previews."));
    QCOMPARE(notice->actionId, QStringLiteral("open-update"));
    QCOMPARE(notice->actionLabel, QStringLiteral("View Update"));
    // An automatic offer must not open a window on its own.
    QVERIFY(!coordinator->aboutDialog());

    // The same release again leaves the notice as it was.
    const QDateTime first = notice->time;
    // Marked read so that a notice posted again would show up as unread or with a new time.
    m_centre.markAllRead();
    coordinator->controller()->check(false);
    QVERIFY(finished.wait(coordinatorWait));
    QCOMPARE(m_centre.notifications().size(), 1);
    QCOMPARE(keyed(m_centre, "update-available")->time, first);
    QVERIFY(!keyed(m_centre, "update-available")->unread);
}

void TestUpdateCoordinator::criticalOfferIsAnImportantWarning()
{
    publishNewer({{"version", "6.2.0"}, {"critical", true}, {"notes", QJsonArray{"Fixes the cut order."}}});
    // The offered version is also the skipped one, so this shows that a critical release is
    // announced in spite of the skip.
    QSettings().setValue("update/skippedVersion", "6.2.0");
    auto coordinator = makeCoordinator();
    QSignalSpy finished(coordinator->controller(), &UpdateController::checkFinished);
    coordinator->controller()->check(false);
    QVERIFY(finished.wait(coordinatorWait));
    const Notification *notice = keyed(m_centre, "update-available");
    QVERIFY(notice);
    QCOMPARE(notice->severity, int(Notification::Warning));
    QCOMPARE(notice->title, QStringLiteral("Important update: Inkvane 6.2.0"));
    QCOMPARE(notice->text, QStringLiteral("Fixes the cut order."));

    // Without notes the text says what there is.
    publishNewer({{"version", "6.3.0"}, {"notes", QJsonArray{}}});
    coordinator->controller()->check(false);
    QVERIFY(finished.wait(coordinatorWait));
    // Still one notice: the 6.3.0 offer took the place of the 6.2.0 one under the same key. It
    // isn't critical, so the title returns to the ordinary form.
    QCOMPARE(m_centre.notifications().size(), 1);
    QCOMPARE(keyed(m_centre, "update-available")->title, QStringLiteral("Inkvane 6.3.0 is available"));
    QCOMPARE(keyed(m_centre, "update-available")->text, QStringLiteral("A new version of Inkvane is ready to download."));
}

// Runs three checks in a row: an offer posts the notice, a failure leaves it, and an answer
// without releases removes it.
void TestUpdateCoordinator::upToDateRemovesTheNoticeAndAFailedCheckKeepsIt()
{
    auto coordinator = makeCoordinator();
    QVERIFY(manualCheck(*coordinator));
    QVERIFY(keyed(m_centre, "update-available"));
    // With nothing published the check fails, which doesn't show that the offer has gone, so the
    // notice must survive.
    m_server.unpublish();
    QVERIFY(manualCheck(*coordinator));
    QVERIFY(keyed(m_centre, "update-available"));
    // An empty but published list is a valid answer: there is no update.
    m_server.clearReleases();
    QVERIFY(m_server.publish(8));
    QVERIFY(manualCheck(*coordinator));
    QVERIFY(!keyed(m_centre, "update-available"));
}

void TestUpdateCoordinator::stagedReleaseIsReadyUntilCancelled()
{
    auto coordinator = makeCoordinator();
    coordinator->showAbout();
    QVERIFY(manualCheck(*coordinator));
    QSignalSpy finished(coordinator->controller(), &UpdateController::installFinished);
    emit coordinator->aboutDialog()->updateClicked();
    QVERIFY(finished.wait(coordinatorWait));
    // The first argument of installFinished is success; the second carries the reason for a
    // refusal, as the hook test reads it.
    QVERIFY(finished.at(0).at(0).toBool());
    const Notification *ready = keyed(m_centre, "update-ready");
    QVERIFY(ready);
    QCOMPARE(ready->severity, int(Notification::Info));
    QCOMPARE(ready->title, QStringLiteral("Inkvane 6.1.0 is ready to install"));
    QCOMPARE(ready->text, QStringLiteral("Restart Inkvane to finish updating."));
    QCOMPARE(ready->actionId, QStringLiteral("open-update"));
    QCOMPARE(ready->actionLabel, QStringLiteral("View Update"));
    QCOMPARE(chip(), QStringLiteral("Ready to install"));
    // Cancelling a staged release takes effect at once, so phase and notice are checked without
    // waiting.
    emit coordinator->aboutDialog()->cancelClicked();
    QCOMPARE(coordinator->controller()->phase(), UpdateController::Idle);
    QVERIFY(!keyed(m_centre, "update-ready"));
}

void TestUpdateCoordinator::openUpdateActionOpensTheAbout()
{
    auto coordinator = makeCoordinator();
    // The return value says whether the coordinator handled the action. An id that isn't its own
    // gives false and must not create the dialog.
    QVERIFY(!coordinator->onNotificationAction("select-open-fill"));
    QVERIFY(!coordinator->aboutDialog());
    QVERIFY(coordinator->onNotificationAction("open-update"));
    QVERIFY(coordinator->aboutDialog());
    QVERIFY(coordinator->aboutDialog()->isVisible());
    QCOMPARE(coordinator->aboutDialog()->parentWidget(), &m_window);
    // Closed, it is hidden and comes back the same.
    AboutDialog *first = coordinator->aboutDialog();
    // Closing only hides the dialog, so the pointer stays valid and must be the one shown again.
    first->close();
    QVERIFY(coordinator->onNotificationAction("open-update"));
    QCOMPARE(coordinator->aboutDialog(), first);
    QVERIFY(first->isVisible());
}

void TestUpdateCoordinator::periodicChecksFollowTheSettingAndThePhase()
{
    auto coordinator = makeCoordinator();
    QSignalSpy started(coordinator->controller(), &UpdateController::checkStarted);
    coordinator->handleStartup(1);
    QTimer *periodic = coordinator->findChild<QTimer *>(QStringLiteral("updateCheckTimer"));
    QVERIFY(periodic);
    // 12 × 60 × 60 × 1000 ms, which is twelve hours.
    QCOMPARE(periodic->interval(), 43200000);
    QVERIFY(periodic->isActive());
    QSignalSpy ticks(periodic, &QTimer::timeout);
    // Shortened so that five ticks take about a tenth of a second. Ticks are counted to prove the
    // timer fired while no check began.
    periodic->setInterval(20);
    QTRY_VERIFY_WITH_TIMEOUT(ticks.count() >= 5, coordinatorWait);
    // Neither the first check (the setting was off at start) nor any tick.
    QCOMPARE(started.count(), 0);

    // The same timer now starts a check without a new coordinator, so the setting is read at each
    // tick and not just at startup.
    QSettings().setValue("update/autoCheck", true);
    QVERIFY(started.wait(coordinatorWait));
    QCOMPARE(started.at(0).at(0).toBool(), false);
    periodic->stop();
    QSignalSpy finished(coordinator->controller(), &UpdateController::checkFinished);
    // Accepts a result that is already recorded, since wait() would only notice a later one.
    QVERIFY(finished.count() == 1 || finished.wait(coordinatorWait));

    // A staged release waits for the user; no tick checks meanwhile.
    const auto result = finished.last().at(0).value<UpdateController::CheckResult>();
    QVERIFY(result.updateAvailable);
    QSignalSpy staged(coordinator->controller(), &UpdateController::installFinished);
    coordinator->controller()->download(result.release, false);
    QVERIFY(staged.wait(coordinatorWait));
    QCOMPARE(coordinator->controller()->phase(), UpdateController::ReadyToInstall);
    // Both counts restart from zero, and autoCheck is still on, so only the ReadyToInstall phase
    // can be holding the ticks back.
    started.clear();
    ticks.clear();
    periodic->start();
    QTRY_VERIFY_WITH_TIMEOUT(ticks.count() >= 5, coordinatorWait);
    periodic->stop();
    QCOMPARE(started.count(), 0);
}

void TestUpdateCoordinator::cardShowsThePhaseThenTheLastCheck()
{
    auto coordinator = makeCoordinator();
    coordinator->showAbout();
    QCOMPARE(chip(), QString());
    QVERIFY(manualCheck(*coordinator));
    QCOMPARE(chip(), QStringLiteral("Update available"));

    // A refused download fails the road; the card shows why until cancelled.
    coordinator->setPreInstallHook([] { return QStringLiteral("Not now."); });
    emit coordinator->aboutDialog()->updateClicked();
    QCOMPARE(chip(), QStringLiteral("Update failed"));
    bool reasonShown = false;
    // The reason label is found by its text, and isVisibleTo() leaves out labels hidden inside the
    // card.
    for (QLabel *label : coordinator->aboutDialog()->findChildren<QLabel *>())
        reasonShown = reasonShown || (label->isVisibleTo(coordinator->aboutDialog()) && label->text() == "Not now.");
    QVERIFY(reasonShown);
    emit coordinator->aboutDialog()->cancelClicked();
    QCOMPARE(coordinator->controller()->phase(), UpdateController::Idle);
    // Back in Idle the chip falls back to the last check's result, which was an offer.
    QCOMPARE(chip(), QStringLiteral("Update available"));
    for (QLabel *label : coordinator->aboutDialog()->findChildren<QLabel *>())
        QVERIFY(!(label->isVisibleTo(coordinator->aboutDialog()) && label->text() == "Not now."));

    coordinator->setPreInstallHook(nullptr);
    QStringList chips;
    // Qt calls slots in the order they were connected, so connections made by the coordinator
    // earlier have already run when the chip is read here.
    connect(coordinator->controller(), &UpdateController::phaseChanged, this, [&] { chips << chip(); });
    QSignalSpy finished(coordinator->controller(), &UpdateController::installFinished);
    emit coordinator->aboutDialog()->updateClicked();
    QVERIFY(finished.wait(coordinatorWait));
    QCOMPARE(chips, (QStringList{"Downloading", "Checking", "Ready to install"}));
    emit coordinator->aboutDialog()->cancelClicked();
    QCOMPARE(chip(), QStringLiteral("Update available"));

    // Skipping keeps the offer on the card but takes it out of the bell.
    QVERIFY(keyed(m_centre, "update-available"));
    emit coordinator->aboutDialog()->skipClicked();
    QCOMPARE(UpdateController::skippedVersion(), QStringLiteral("6.1.0"));
    QVERIFY(!keyed(m_centre, "update-available"));
    QCOMPARE(chip(), QStringLiteral("Update available"));

    m_server.unpublish();
    QVERIFY(manualCheck(*coordinator));
    // A failed manual check replaces the offer on the chip, although a failure leaves an existing
    // notice in place.
    QCOMPARE(chip(), QStringLiteral("Can't connect"));
}

void TestUpdateCoordinator::hookRefusalAtInstallKeepsTheReadyCard()
{
    auto coordinator = makeCoordinator();
    coordinator->showAbout();
    QVERIFY(manualCheck(*coordinator));
    QSignalSpy finished(coordinator->controller(), &UpdateController::installFinished);
    emit coordinator->aboutDialog()->updateClicked();
    QVERIFY(finished.wait(coordinatorWait));
    const QString busy = QStringLiteral("The machine is running a job. Finish or stop it, then update.");
    // Set only after staging, because the hook is also asked before a download and would have
    // stopped it there.
    coordinator->setPreInstallHook([busy] { return busy; });
    finished.clear();
    emit coordinator->aboutDialog()->restartClicked();
    // The refusal is reported during the emit itself, so the signal is counted without waiting.
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.at(0).at(1).toString(), busy);
    QCOMPARE(coordinator->controller()->phase(), UpdateController::ReadyToInstall);
    QCOMPARE(chip(), QStringLiteral("Ready to install"));
    QVERIFY(m_window.isVisible());

    // Let through, the install closes the window it was given.
    coordinator->setPreInstallHook(nullptr);
    emit coordinator->aboutDialog()->restartClicked();
    QVERIFY(!m_window.isVisible());
    QVERIFY(coordinator->controller()->isInstallArmed());
    // Takes back the arming just confirmed, so that no install stays pending after the test.
    coordinator->controller()->disarmInstall();
}

// The program counts as 6.1.0 here and the floor is 6.0.0, so 6.0.2 and 6.0.1 are both offered as
// older versions, while 6.1.0 itself isn't listed.
void TestUpdateCoordinator::olderVersionsWaitForACheck()
{
    QCoreApplication::setApplicationVersion(QStringLiteral("6.1.0"));
    m_server.clearReleases();
    QVERIFY(m_server.addRelease("6.1.0", m_files, "Inkvane_v6", {{"downgradeFloor", "6.0.0"}}));
    QVERIFY(m_server.addRelease("6.0.2", m_files, "Inkvane_v6",
                                {{"pageUrl", "https://example.org/inkvane/old"}, {"notes", QJsonArray{"Older."}}}));
    QVERIFY(m_server.addRelease("6.0.1", m_files, "Inkvane_v6"));
    QVERIFY(m_server.publish(9));
    auto coordinator = makeCoordinator();
    coordinator->showAbout();
    QSignalSpy started(coordinator->controller(), &UpdateController::checkStarted);
    QSignalSpy finished(coordinator->controller(), &UpdateController::checkFinished);
    emit coordinator->aboutDialog()->olderVersionsClicked();
    VersionHistoryDialog *history = coordinator->historyDialog();
    QVERIFY(history);
    QVERIFY(history->isVisible());
    QCOMPARE(history->parentWidget(), coordinator->aboutDialog());
    // Opening the history before any check starts one, flagged true as asked for by the user.
    // Until it finishes the list shows a placeholder.
    QCOMPARE(started.count(), 1);
    QCOMPARE(started.at(0).at(0).toBool(), true);
    QLabel *empty = history->findChild<QLabel *>(QStringLiteral("emptyLabel"));
    QVERIFY(empty);
    QCOMPARE(empty->text(), QStringLiteral("Looking for versions…"));
    QVERIFY(finished.wait(coordinatorWait));
    // Collects the first line of each visible row, so "Version 6.0.2" is compared without whatever
    // follows the line break.
    const auto shownRows = [history] {
        QStringList shown;
        for (QPushButton *row : history->findChildren<QPushButton *>(QStringLiteral("versionRow"))) {
            if (row->isVisibleTo(history))
                shown << row->text().section(QLatin1Char('\n'), 0, 0);
        }
        return shown;
    };
    // The dialog's layout shows new rows on the next pass of the event loop.
    QTRY_COMPARE_WITH_TIMEOUT(shownRows(), (QStringList{"Version 6.0.2", "Version 6.0.1"}), 60000);

    // Picking a version that is no longer offered does nothing.
    QSignalSpy phases(coordinator->controller(), &UpdateController::phaseChanged);
    // 6.0.0 equals the floor but was never published, so there is no release to fetch and the
    // phase must not move.
    emit history->installRequested("6.0.0");
    QCOMPARE(phases.count(), 0);
    emit history->installRequested("6.0.2");
    QCOMPARE(coordinator->controller()->phase(), UpdateController::Downloading);
    QVERIFY(coordinator->controller()->pendingIsOlder());
    QCOMPARE(coordinator->controller()->pendingRelease().version, QStringLiteral("6.0.2"));
    coordinator->controller()->cancel();
    // The download is interrupted midway, so Idle is polled for and not expected at once.
    QTRY_COMPARE_WITH_TIMEOUT(coordinator->controller()->phase(), UpdateController::Idle, coordinatorWait);
}

void TestUpdateCoordinator::pageOpensOnlyForWebAddresses_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<bool>("opened");
    QTest::newRow("https") << "https://example.org/inkvane/6.1.0" << true;
    QTest::newRow("http") << "http://example.org/inkvane" << true;
    QTest::newRow("local file") << "file:///etc/passwd" << false;
    QTest::newRow("other scheme") << "smb://server/share/setup" << false;
}

void TestUpdateCoordinator::pageOpensOnlyForWebAddresses()
{
    QFETCH(QString, page);
    QFETCH(bool, opened);
    publishNewer({{"pageUrl", page}});
    UrlRecorder recorder;
    // All four schemes go to the recorder, so an address that should be refused would be recorded
    // and not opened on the desktop.
    for (const char *scheme : {"http", "https", "file", "smb"})
        QDesktopServices::setUrlHandler(scheme, &recorder, "open");
    // A copy not installed from a package offers the page instead.
    QVERIFY(QFile::remove(m_dir->filePath("program/files.json")));
    auto coordinator = makeCoordinator();
    coordinator->showAbout();
    QVERIFY(manualCheck(*coordinator));
    QPushButton *primary = coordinator->aboutDialog()->findChild<QPushButton *>(QStringLiteral("primaryBtn"));
    QVERIFY(primary);
    // The button appears for every row, refused schemes included; the address is judged on the
    // click.
    QCOMPARE(primary->text(), QStringLiteral("Open Download Page"));
    QTest::mouseClick(primary, Qt::LeftButton);
    // Removed here because cleanup() unsets only http, https and file.
    QDesktopServices::unsetUrlHandler("smb");
    QCOMPARE(recorder.opened, opened ? QList<QUrl>{QUrl(page)} : QList<QUrl>());
}

// Without the notices file the click must open nothing; once the file exists, the link shows and
// the window displays its text.
void TestUpdateCoordinator::licencesWindowNeedsItsFile()
{
    auto coordinator = makeCoordinator();
    coordinator->showAbout();
    emit coordinator->aboutDialog()->licencesClicked();
    QVERIFY(!coordinator->aboutDialog()->findChild<QDialog *>(QStringLiteral("licencesDialog")));

    QFile notices(m_dir->filePath("program/THIRD_PARTY_NOTICES.txt"));
    QVERIFY(notices.open(QIODevice::WriteOnly));
    // The dash isn't ASCII, so the later comparison also proves that the file is read as UTF-8.
    notices.write(QStringLiteral("zlib — Jean-loup Gailly and Mark Adler\n").toUtf8());
    notices.close();
    // Runs a check after writing the file and before looking for the link on the card.
    QVERIFY(manualCheck(*coordinator));
    bool linkShown = false;
    for (QPushButton *link : coordinator->aboutDialog()->findChildren<QPushButton *>(QStringLiteral("linkBtn")))
        linkShown = linkShown || (link->text() == "Licences" && link->isVisibleTo(coordinator->aboutDialog()));
    QVERIFY(linkShown);

    emit coordinator->aboutDialog()->licencesClicked();
    // QPointer turns null when the dialog is destroyed, which lets the end of the test prove that
    // closing deletes it and doesn't just hide it.
    QPointer<QDialog> dialog = coordinator->aboutDialog()->findChild<QDialog *>(QStringLiteral("licencesDialog"));
    QVERIFY(dialog);
    QVERIFY(dialog->isVisible());
    QCOMPARE(dialog->windowModality(), Qt::WindowModal);
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Licences"));
    QCOMPARE(dialog->size(), QSize(620, 480));
    auto *text = dialog->findChild<QPlainTextEdit *>();
    QVERIFY(text);
    QVERIFY(text->isReadOnly());
    QCOMPARE(text->toPlainText(), QStringLiteral("zlib — Jean-loup Gailly and Mark Adler\n"));
    QPushButton *close = dialog->findChild<QPushButton *>();
    QVERIFY(close);
    QCOMPARE(close->text(), QStringLiteral("Close"));
    QTest::mouseClick(close, Qt::LeftButton);
    // Polled, because the deletion may only happen on a later pass of the event loop.
    QTRY_VERIFY_WITH_TIMEOUT(dialog.isNull(), 60000);
}

// The moc include after this is needed because classes with Q_OBJECT are defined in a .cpp;
// without it their meta-object code would be missing at link time.
INKVANE_TEST_MAIN(TestUpdateCoordinator)
#include "tst_updatecoordinator.moc"
