/*
 * Tests both ends of an update's handover: what install() arms and the quit signal then starts,
 * and what the next program start makes of the result, journal, plan and lock file in the updates
 * folder. One release server, which offers 6.1.0, serves the whole run, while each test gets a
 * fresh temporary folder holding a 6.0.0 program. Install tests use a controller that has really
 * checked and downloaded; start-up tests lay out files by hand and run an UpdateCoordinator, or
 * single controller calls, on them. A shell script takes the installer's place and records its
 * starts in run/starts.txt, and a last "barrier" start shows when that record can be read.
 */
#include "common/ReleaseArchive.h"
#include "common/SmallDisk.h"
#include "common/TestMain.h"
#include "common/UpdateReleaseServer.h"

#include "help/NotificationCenter.h"
#include "platform/UninstallEntry.h"
#include "update/UpdateController.h"
#include "update/UpdateCoordinator.h"
#include "update/UpdateStaging.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QScopeGuard>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using ReleaseArchive::Entries;

namespace {

// In milliseconds, and an upper limit only: each wait ends as soon as its condition holds, so the
// full minute is spent only by a test that is about to fail.
constexpr int controllerWait = 60000;

// Stands in for the installer where only its start is of interest: it notes
// its working folder and arguments beside itself and ends.
const QByteArray recordingInstaller = "#!/bin/sh\nprintf '%s|%s\\n' \"$(pwd)\" \"$*\" >> \"$(dirname \"$0\")/starts.txt\"\n";

// A file that cannot be opened reads as empty, so an empty answer does not tell a missing file
// from an empty one; where that matters, the tests also ask QFileInfo::exists().
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Creates the parent folders first, so a test can name backup/Inkvane_v6 in an updates folder that
// does not exist yet. Truncating lets a test replace a journal or result written earlier. The
// mkpath() result is not looked at because the open fails anyway when the folder is missing.
bool writeFile(const QString &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size();
}

// Skipping empty parts drops the piece after the last newline: "a\nb\n" gives two entries, not
// three, and a missing file gives an empty list.
QStringList lines(const QString &path)
{
    return QString::fromUtf8(readAll(path)).split('\n', Qt::SkipEmptyParts);
}

// Plays the program's end without ending the test's event loop. aboutToQuit can be emitted only by
// Qt itself, so it is invoked by name; the direct call returns after the directly connected slots
// have run, which is why a barrier started next comes after whatever they started.
void emitAboutToQuit()
{
    QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit", Qt::DirectConnection);
}

// The lock that a live installer holds on its lock file, taken the way the
// installer takes it; dropped when this object goes.
class InstallerLockHolder
{
public:
    // The lock file is created when missing, but its folder is not: without an updates folder the
    // open fails and isHeld() is false, so each test checks isHeld() before relying on the lock.
    // O_CLOEXEC keeps a started installer script from inheriting the descriptor and holding the
    // lock past this object.
    explicit InstallerLockHolder(const QString &path)
        : m_fd(::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644))
    {
        // Zeroed, so start and length are 0, and with SEEK_SET a length of 0 means the whole file
        // however long it grows. An F_OFD_ lock also demands that l_pid be 0.
        struct flock whole{};
        whole.l_type = F_WRLCK;
        whole.l_whence = SEEK_SET;
        // An F_OFD_ lock belongs to the open file, not to the process. That is what lets the
        // controller, which runs in this same process, find the lock taken when it opens the file
        // itself; a plain F_SETLK lock would never conflict within one process. The call does not
        // wait: a lock held elsewhere just leaves m_held false.
        m_held = m_fd >= 0 && ::fcntl(m_fd, F_OFD_SETLK, &whole) == 0;
    }
    ~InstallerLockHolder()
    {
        // Closing the only descriptor drops the lock. The lock file itself stays on disk,
        // unlocked.
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool isHeld() const { return m_held; }

private:
    int m_fd = -1;
    bool m_held = false;
};

// Should a read of one of these pipes wait for a writer after all, this
// opens them for writing once `patienceMs` has passed, so that the test
// fails instead of hanging; `hadToRelease` tells whether it had to.
class PipeRelease
{
public:
    // The pipe names are copied into the thread's function, so the caller's list may change or go
    // while the thread runs.
    PipeRelease(const QStringList &pipes, int patienceMs)
        : m_thread([this, pipes, patienceMs] {
            std::unique_lock<std::mutex> lock(m_mutex);
            // Returns true as soon as the destructor sets m_finished, so a test whose reads never
            // block does not pay for the patience. False means that the time ran out with the test
            // still running.
            if (m_done.wait_for(lock, std::chrono::milliseconds(patienceMs), [this] { return m_finished; }))
                return;
            // Set before the first pipe is opened, so a reader that is let go finds hadToRelease()
            // already true.
            m_released = true;
            // Goes round every 50 ms because a reader freed from one pipe may block on the next,
            // or on the same one again. The wait gives up the mutex meanwhile, so the destructor
            // can get in and end the loop.
            while (!m_done.wait_for(lock, std::chrono::milliseconds(50), [this] { return m_finished; })) {
                for (const QString &pipe : pipes) {
                    // With O_NONBLOCK, opening a pipe for writing fails at once when nobody has it
                    // open for reading, so this thread cannot hang itself. When a reader is
                    // waiting, the open succeeds and lets it through, and the close then gives it
                    // an end of file.
                    const int fd = ::open(QFile::encodeName(pipe).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                    if (fd >= 0)
                        ::close(fd);
                }
            }
        })
    {
    }
    ~PipeRelease()
    {
        {
            // The flag changes under the mutex so that it cannot slip in between the thread's look
            // at it and its going to sleep, which would lose the wake-up. The join must follow, as
            // destroying a thread that is still joinable ends the whole program.
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_finished = true;
        }
        m_done.notify_all();
        m_thread.join();
    }
    // Read from the test's thread without the mutex while the helper may still be running, hence
    // the atomic.
    bool hadToRelease() const { return m_released; }

private:
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_finished = false;
    std::atomic<bool> m_released{false};
    // Must stay the last member: members are built in the order of declaration, and the thread
    // uses the mutex, the condition and both flags as soon as it starts.
    std::thread m_thread;
};

} // namespace

// Qt Test runs the private slots in the order they are declared. A slot ending in _data fills the
// table for the test of the same name, which then runs once per row; init() and cleanup() surround
// every row, so no row sees the files or settings of another.
class TestUpdateHandover : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void installOutsideReadyDoesNothing();
    void hookRefusalKeepsTheReleaseReady();
    void blockedBackupFolderFailsTheInstall();
    void installingAgainStartsTheInstallerOnce();
    void cancelAfterInstallStartsNothing();
    void olderVersionInstallSkipsTheLeftVersion_data();
    void olderVersionInstallSkipsTheLeftVersion();
    void startupReportsTheInstallersVerdict_data();
    void startupReportsTheInstallersVerdict();
    void resultWithoutStatusIsSettledFromTheJournal_data();
    void resultWithoutStatusIsSettledFromTheJournal();
    void untestableLockCountsAsHeld_data();
    void untestableLockCountsAsHeld();
    void startupWaitsOnNoPipe();
    void startupWaitsOnNoPipeSwappedIn();
    void stagedPlanNamesHaveOneForm();
    void interruptedUpdateStartsRecovery_data();
    void interruptedUpdateStartsRecovery();
    void confirmedStartCompletesTheRecord_data();
    void confirmedStartCompletesTheRecord();
    void confirmedUpdateWithoutEndIsToldOnce();
    void toldRollBackIsNotToldAgainBesideAnInstallerAtWork();
    void journalClosedOnAFullDiskKeepsNoPartOfTheLine_data();
    void journalClosedOnAFullDiskKeepsNoPartOfTheLine();
    void confirmedStartReplacesALinkAtTheResult();
    void confirmedStartEndsNoJournalThroughALink();
    void journalIsReadWithinThePlansBound_data();
    void journalIsReadWithinThePlansBound();
    void cleaningKeepsResultAndLogAndStopsAtOpenJournal();
    void cleaningLeavesAnInstallerAtWorkAlone_data();
    void cleaningLeavesAnInstallerAtWorkAlone();
    void resultPollEndsAfterItsLastTick();
    void markerIsWrittenAfterThreeSeconds();
    void displayVersionFollowsTheInstalledVersion();

private:
    std::unique_ptr<UpdateController> readyController();
    std::unique_ptr<UpdateController> plainController();
    // The start-up of a program started by the user, on this test's folders.
    void startPlainly(UpdateCoordinator &coordinator);
    void startRecordingBarrier();
    QStringList installerStarts(int expected);
    // Lies beside the program folder, not inside it, and does not exist until a test or the
    // controller creates it.
    QString updates() const { return m_dir->filePath("data/updates"); }

    // Started once in initTestCase() and left unchanged by the tests, so its release is the same
    // for every one of them.
    UpdateReleaseServer m_server;
    // Replaced by init(); letting go of the old object deletes the previous test's folder with
    // everything in it.
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestUpdateHandover::initTestCase()
{
    QCoreApplication::setApplicationVersion(QStringLiteral("6.0.0"));
    QVERIFY2(m_server.start(), qPrintable(m_server.errorString()));
    // The release's own InkvaneUpdater is the recording script, so a downloaded and installed
    // release starts the script and no real installer.
    const Entries files{{QStringLiteral("Inkvane_v6"), QByteArray("new program")},
                        {QStringLiteral("InkvaneUpdater"), recordingInstaller}};
    QVERIFY(m_server.addRelease("6.1.0", files, "Inkvane_v6"));
    QVERIFY(m_server.publish(7));
}

// The settings are cleared before anything is stored in them, as clearing later would wipe out the
// entries made here. A test can therefore count on update/skippedVersion being unset at its start.
void TestUpdateHandover::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    QSettings().clear();
    m_server.pointSettingsHere();
    QSettings().setValue("update/autoCheck", false);
    QVERIFY(ReleaseArchive::makeInstalledProgram(m_dir->filePath("program"), "6.0.0"));
}

// Runs after a failed test too. The two uninstall entries have places of their own, which do not
// depend on the temporary folder, so they would outlive it and reach the next test; removing one
// that was never written just fails quietly.
void TestUpdateHandover::cleanup()
{
    QSettings().clear();
    QFile::remove(Platform::UninstallEntry::filePath(Platform::UninstallEntry::CurrentUser));
    QFile::remove(Platform::UninstallEntry::filePath(Platform::UninstallEntry::LocalMachine));
}

// A controller as a user's start would have it: the argument list holds the program's name alone,
// without --update-marker. Nothing has been checked or downloaded, so install() refuses until that
// is done.
std::unique_ptr<UpdateController> TestUpdateHandover::plainController()
{
    auto controller = std::make_unique<UpdateController>();
    controller->setProgramFolder(m_dir->filePath("program"));
    controller->setUpdatesFolder(updates());
    controller->setArguments({QStringLiteral("Inkvane_v6")});
    return controller;
}

// Gives the coordinator's own controller the same folders and arguments as plainController(). They
// have to be set before handleStartup(), which works on them.
void TestUpdateHandover::startPlainly(UpdateCoordinator &coordinator)
{
    coordinator.controller()->setProgramFolder(m_dir->filePath("program"));
    coordinator.controller()->setUpdatesFolder(updates());
    coordinator.controller()->setArguments({QStringLiteral("Inkvane_v6")});
    coordinator.handleStartup(8000);
    // The told verdict's record goes, and the recovery and the cleaning run,
    // once the event loop has shown the notice.
    QCoreApplication::processEvents();
}

// Takes a controller through a real check and a real download from the test's server. A null
// return means that one of the two failed or took too long, so callers verify the pointer before
// they use it.
std::unique_ptr<UpdateController> TestUpdateHandover::readyController()
{
    auto controller = plainController();
    QSignalSpy checked(controller.get(), &UpdateController::checkFinished);
    controller->check(true);
    // wait() counts only a signal emitted while it runs the event loop, so this relies on check()
    // answering later and not from within the call.
    if (!checked.wait(controllerWait))
        return nullptr;
    const auto result = checked.at(0).at(0).value<UpdateController::CheckResult>();
    if (!result.updateAvailable)
        return nullptr;
    // The end of the download is told by installFinished, the same signal that install() uses for
    // a refusal or failure. Tests therefore make their own spies after this method has returned
    // and start counting from zero.
    QSignalSpy finished(controller.get(), &UpdateController::installFinished);
    // The flag is false for an ordinary update; true stands for going back to an older version, as
    // in olderVersionInstallSkipsTheLeftVersion().
    controller->download(result.release, false);
    if (!finished.wait(controllerWait) || !finished.at(0).at(0).toBool())
        return nullptr;
    return controller;
}

// The installer copy's starts happen inside the quit signal; a start made
// afterwards lands after them, so its line closes the record.
void TestUpdateHandover::startRecordingBarrier()
{
    // Runs the same script with one argument, which adds the line "<updates>/run|barrier". The
    // script must already be in the run folder and be executable: either the controller has put it
    // there or the test has.
    QProcess::startDetached(updates() + "/run/InkvaneUpdater", {QStringLiteral("barrier")}, updates() + "/run");
}

// The barrier is started after whatever the controller started, but the two
// run side by side: a loaded machine can let the barrier write first. So the
// wait is for the barrier and for as many other starts as the test expects;
// a start beyond those that the barrier did not hold back stays possible, and
// shows when it has written by then.
QStringList TestUpdateHandover::installerStarts(int expected)
{
    const QString record = updates() + "/run/starts.txt";
    const QString barrier = updates() + "/run|barrier";
    QStringList starts;
    const bool done = QTest::qWaitFor(
        [&] {
            // Read afresh on each round. removeAll() does two jobs: its count tells whether the
            // barrier has written, and what stays in the list is the other starts alone.
            starts = lines(record);
            const bool passed = starts.removeAll(barrier) > 0;
            return passed && starts.size() >= expected;
        },
        controllerWait);
    // Without its barrier the record proves nothing, so a text that matches no expectation is
    // returned and an expected empty list cannot pass by accident. With the barrier there but too
    // few starts, the list goes back as it is, and the comparison shows what is missing.
    if (!done && !lines(record).contains(barrier))
        return {QStringLiteral("no barrier")};
    return starts;
}

// With no release ready, install() returns false and leaves no trace: no signal and no backups
// folder, so the refusal comes before the settings are backed up.
void TestUpdateHandover::installOutsideReadyDoesNothing()
{
    auto controller = plainController();
    QSignalSpy finished(controller.get(), &UpdateController::installFinished);
    QSignalSpy close(controller.get(), &UpdateController::closeRequested);
    QSignalSpy phases(controller.get(), &UpdateController::phaseChanged);
    QVERIFY(!controller->install());
    // One comparison for three signals; as counts are never negative, a sum of 0 means that each
    // of them is 0.
    QCOMPARE(finished.count() + close.count() + phases.count(), 0);
    QVERIFY(!QFileInfo::exists(controller->backupsFolder()));
}

// Text returned by the hook refuses the install and reaches the user unchanged through
// installFinished(false, text). The hook is asked before the backup is made, and the phase stays
// ReadyToInstall, so the same release can be installed once the job is done, without another
// download.
void TestUpdateHandover::hookRefusalKeepsTheReleaseReady()
{
    auto controller = readyController();
    QVERIFY(controller);
    const QString busy = QStringLiteral("The machine is running a job. Finish or stop it, then update.");
    controller->setPreInstallHook([busy] { return busy; });
    QSignalSpy finished(controller.get(), &UpdateController::installFinished);
    QSignalSpy close(controller.get(), &UpdateController::closeRequested);
    QVERIFY(!controller->install());
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.at(0).at(0).toBool(), false);
    QCOMPARE(finished.at(0).at(1).toString(), busy);
    QCOMPARE(close.count(), 0);
    QCOMPARE(controller->phase(), UpdateController::ReadyToInstall);
    QVERIFY(!controller->isInstallArmed());
    QVERIFY(!QFileInfo::exists(controller->backupsFolder()));
}

// A plain file at the folder's name makes creating the folder fail whatever rights the test runs
// with. Unlike a refusal by the hook, this ends in the Failed phase, and nothing stays armed for
// the quit.
void TestUpdateHandover::blockedBackupFolderFailsTheInstall()
{
    auto controller = readyController();
    QVERIFY(controller);
    QVERIFY(writeFile(controller->backupsFolder(), "a file where the folder belongs"));
    QSignalSpy finished(controller.get(), &UpdateController::installFinished);
    QVERIFY(!controller->install());
    QCOMPARE(controller->phase(), UpdateController::Failed);
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.at(0).at(1).toString(),
             QStringLiteral("Your settings could not be backed up, so nothing was changed. Could not create the backup "
                            "folder."));
    QVERIFY(!controller->isInstallArmed());
}

// Arming and starting are separate: install() only asks the program to close, and the installer
// starts at the quit signal. Two presses therefore give two close requests and two backups, but
// one start.
void TestUpdateHandover::installingAgainStartsTheInstallerOnce()
{
    auto controller = readyController();
    QVERIFY(controller);
    QSignalSpy close(controller.get(), &UpdateController::closeRequested);
    QVERIFY(controller->install());
    // The user kept the window open for unsaved work, then pressed again.
    controller->disarmInstall();
    QVERIFY(controller->install());
    QCOMPARE(close.count(), 2);
    QVERIFY(controller->isInstallArmed());
    // Both backups are there although they are made moments apart, so the second needs a name of
    // its own and must not overwrite the first.
    QCOMPARE(QDir(controller->backupsFolder()).entryList({"*.zip"}, QDir::Files).size(), 2);

    emitAboutToQuit();
    startRecordingBarrier();
    // The one line expected is the script's working folder, a bar and its arguments: started in
    // the run folder with --job and the path of the plan.
    QCOMPARE(installerStarts(1), QStringList{updates() + "/run|--job " + updates() + "/plan.txt"});
}

// The barrier is what gives the empty list its meaning: it shows that the script was in place and
// could run, so no other line means no other start.
void TestUpdateHandover::cancelAfterInstallStartsNothing()
{
    auto controller = readyController();
    QVERIFY(controller);
    QVERIFY(controller->install());
    controller->cancel();
    QCOMPARE(controller->phase(), UpdateController::Idle);
    QVERIFY(!controller->isInstallArmed());
    emitAboutToQuit();
    startRecordingBarrier();
    QCOMPARE(installerStarts(0), QStringList());
}

// The running version is 6.0.0. Going back from it marks it as skipped, so 5.9.0 is raised to
// 6.0.0, while a stored 6.5.0 stays, since lowering it would forget a version skipped later.
void TestUpdateHandover::olderVersionInstallSkipsTheLeftVersion_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("expected");
    QTest::newRow("none stored") << QString() << "6.0.0";
    QTest::newRow("lower stored") << "5.9.0" << "6.0.0";
    QTest::newRow("higher stored") << "6.5.0" << "6.5.0";
}

void TestUpdateHandover::olderVersionInstallSkipsTheLeftVersion()
{
    QFETCH(QString, stored);
    QFETCH(QString, expected);
    auto controller = plainController();
    QSignalSpy checked(controller.get(), &UpdateController::checkFinished);
    controller->check(true);
    QVERIFY(checked.wait(controllerWait));
    const auto result = checked.at(0).at(0).value<UpdateController::CheckResult>();
    QVERIFY(result.updateAvailable);
    QSignalSpy finished(controller.get(), &UpdateController::installFinished);
    // Played as the road back to an older version: only the flag matters here.
    controller->download(result.release, true);
    QVERIFY(finished.wait(controllerWait));
    QVERIFY(finished.at(0).at(0).toBool());
    // Stored only now, so that the check and the download above ran with no version skipped.
    if (!stored.isEmpty())
        QSettings().setValue("update/skippedVersion", stored);
    QVERIFY(controller->install());
    QCOMPARE(UpdateController::skippedVersion(), expected);
}

// Each row is one state that an installer can leave behind, and what the start must make of it. A
// severity of -1 means no notice at all; otherwise 1 goes with success, 2 with an update that was
// undone or never started, and 3 with one that could not be undone. Only a completed roll-back
// marks the version as skipped, so that it is not offered again.
void TestUpdateHandover::startupReportsTheInstallersVerdict_data()
{
    QTest::addColumn<QByteArray>("resultFile");
    QTest::addColumn<QByteArray>("journal"); // none when null
    QTest::addColumn<bool>("installerAlive");
    QTest::addColumn<int>("severity");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("details");
    QTest::addColumn<bool>("fileStays");
    QTest::addColumn<QString>("skipped");

    const QString undone = "Inkvane could not finish updating to 6.2.0, so the previous version was put back and is "
                           "running. Nothing was lost.";
    const QString leftAsItWas = "Inkvane could not update to 6.2.0 and was left as it was.";
    const QByteArray running = "status=running\nfrom=6.0.0\nto=6.2.0\nreason=\n";
    // The status line ends in "\r\n" here and the others in "\n": the carriage return must not
    // become part of the status, or "rolled-back" would count as unknown.
    QTest::newRow("rolled back") << QByteArray("status=rolled-back\r\nfrom=6.0.0\nto=6.2.0\nreason=the new version did "
                                               "not finish starting\n")
                                 << QByteArray() << false << 2 << "The update was undone" << undone
                                 << "the new version did not finish starting" << false << "6.2.0";
    // A failed start changed nothing, so the version is not skipped and can be tried again.
    QTest::newRow("failed") << QByteArray("status=failed\nfrom=6.0.0\nto=6.2.0\nreason=Inkvane did not close in time.\n")
                            << QByteArray() << false << 2 << "The update did not start" << leftAsItWas
                            << "Inkvane did not close in time." << false << QString();
    QTest::newRow("ok for this version") << QByteArray("status=ok\nfrom=5.9.0\nto=6.0.0\nreason=\n") << QByteArray()
                                         << false << 1 << "Inkvane updated" << "Inkvane is now version 6.0.0."
                                         << QString() << false << QString();
    // Claims 6.2.0 while 6.0.0 is running, so telling the user of an update would be untrue. The
    // file goes all the same and does not come up again at the next start.
    QTest::newRow("ok for another version") << QByteArray("status=ok\nfrom=6.0.0\nto=6.2.0\nreason=\n") << QByteArray()
                                            << false << -1 << QString() << QString() << QString() << false << QString();
    // The version is not skipped: installing it again is one way out.
    QTest::newRow("incomplete")
        << QByteArray("status=incomplete\nfrom=6.0.0\nto=6.2.0\nreason=The update could not be undone: lib/a.so is "
                      "still the new version.\n")
        << QByteArray() << false << 3 << "The update could not be undone"
        << "Inkvane could not finish updating to 6.2.0 and could not put the whole previous version back. Start "
           "Inkvane again to try once more; if this message comes back, install Inkvane again."
        << "The update could not be undone: lib/a.so is still the new version." << false << QString();
    // A status that the reader does not know is dropped without a notice, and its file with it.
    QTest::newRow("unknown status") << QByteArray("status=odd\nto=6.2.0\n") << QByteArray() << false << -1 << QString()
                                    << QString() << QString() << false << QString();
    // The held lock tells a live installer from a dead one that left the same files. While it is
    // held, the result is the installer's to finish and is not touched.
    QTest::newRow("running, installer at work") << running << QByteArray("BEGIN\n") << true << -1 << QString()
                                                << QString() << QString() << true << QString();
    // The journal is closed already, but the lock outweighs it: settling the result now would cut
    // in before the installer has written its own.
    QTest::newRow("running, installer between its roll-back and its result")
        << running << QByteArray("BEGIN\nB a\nROLLEDBACK\n") << true << -1 << QString() << QString() << QString()
        << true << QString();
    // No journal means that no file of the program had been touched, so "running" with the
    // installer gone reads as an update that did not start.
    QTest::newRow("running, installer gone before the file step")
        << running << QByteArray() << false << 2 << "The update did not start" << leftAsItWas
        << "The update was interrupted before it changed anything." << false << QString();
    // A journal with nothing but a blank line has no BEGIN and counts like a missing one.
    QTest::newRow("running, installer gone with an empty journal")
        << running << QByteArray("\n") << false << 2 << "The update did not start" << leftAsItWas
        << "The update was interrupted before it changed anything." << false << QString();
    // END proves that the update was completed, so the stale "running" is read as "ok". The
    // versions are 5.9.0 to 6.0.0 because a success is told only when it names the running
    // version.
    QTest::newRow("running, installer gone after its end")
        << QByteArray("status=running\nfrom=5.9.0\nto=6.0.0\nreason=\n") << QByteArray("BEGIN\nAPPLIED\nEND\n") << false
        << 1 << "Inkvane updated" << "Inkvane is now version 6.0.0." << QString() << false << QString();
    // ROLLEDBACK gives the same verdict as status=rolled-back, skipped version included; only the
    // reason is made up by the start, as the installer left none.
    QTest::newRow("running, installer gone after its roll-back")
        << running << QByteArray("BEGIN\nB a\nROLLEDBACK\n") << false << 2 << "The update was undone" << undone
        << "The update was interrupted and has been undone." << false << "6.2.0";
    // The recovery answers an unfinished journal; the result waits for it.
    QTest::newRow("running, installer gone mid-update") << running << QByteArray("BEGIN\nB a\n") << false << -1
                                                        << QString() << QString() << QString() << true << QString();
}

// Lays out the files of one row, runs one start of the program and checks what the user sees, what
// stays on disk and which version is skipped from then on.
void TestUpdateHandover::startupReportsTheInstallersVerdict()
{
    QFETCH(QByteArray, resultFile);
    QFETCH(QByteArray, journal);
    QFETCH(bool, installerAlive);
    QFETCH(int, severity);
    QFETCH(QString, title);
    QFETCH(QString, text);
    QFETCH(QString, details);
    QFETCH(bool, fileStays);
    QFETCH(QString, skipped);
    QVERIFY(writeFile(updates() + "/result.txt", resultFile));
    QVERIFY(writeFile(updates() + "/updater.log", "log"));
    if (!journal.isNull())
        QVERIFY(writeFile(updates() + "/journal.txt", journal));
    // Lives until the end of the test, so the lock is still held while startPlainly() runs.
    std::unique_ptr<InstallerLockHolder> installer;
    if (installerAlive) {
        installer = std::make_unique<InstallerLockHolder>(updates() + "/updater.lock");
        QVERIFY(installer->isHeld());
    }
    // A file of the program of the name that write tests once had: no
    // verdict takes it for one.
    const QString probe = m_dir->filePath("program/\\.inkvane-write-test");
    // The backslash is an ordinary character in a file name on this platform, so this is a single
    // file lying directly in the program folder.
    QVERIFY(writeFile(probe, "old"));

    QWidget window;
    NotificationCenter centre;
    UpdateCoordinator coordinator(&window, &centre);
    startPlainly(coordinator);

    if (severity < 0) {
        QCOMPARE(centre.notifications().size(), 0);
    } else {
        QCOMPARE(centre.notifications().size(), 1);
        const Notification &notice = centre.notifications().first();
        QCOMPARE(notice.severity, severity);
        QCOMPARE(notice.title, title);
        QCOMPARE(notice.text, text);
        QCOMPARE(notice.details, details);
        QVERIFY(notice.key.isEmpty());
        QVERIFY(notice.actionLabel.isEmpty());
    }
    QCOMPARE(QFileInfo::exists(updates() + "/result.txt"), fileStays);
    QCOMPARE(UpdateController::skippedVersion(), skipped);
    // The log outlives every verdict, with its content unchanged, whether or not the result file
    // is removed.
    QCOMPARE(readAll(updates() + "/updater.log"), QByteArray("log"));
    QCOMPARE(readAll(probe), QByteArray("old"));
}

// Here the result file has no status line, so the verdict comes from the journal's last word and
// the versions from the plan: END gives "updated", ROLLEDBACK gives "undone". A held lock still
// comes first, and with no plan to name the versions there is nothing to tell, though the useless
// file is removed.
void TestUpdateHandover::resultWithoutStatusIsSettledFromTheJournal_data()
{
    QTest::addColumn<QByteArray>("resultFile");
    QTest::addColumn<QByteArray>("journal");
    QTest::addColumn<QByteArray>("plan"); // none when null
    QTest::addColumn<bool>("installerAlive");
    QTest::addColumn<QString>("title"); // no notice when empty
    QTest::addColumn<bool>("fileStays");
    QTest::addColumn<QString>("skipped");
    const QByteArray ended = "BEGIN\nB a\nR a\nAPPLIED\nEND\n";
    const QByteArray rolledBack = "BEGIN\nB a\nROLLEDBACK\n";
    const QByteArray toThis = "from=5.9.0\nto=6.0.0\n";
    const QByteArray toNext = "from=6.0.0\nto=6.2.0\n";
    QTest::newRow("empty, the journal ended") << QByteArray() << ended << toThis << false << "Inkvane updated" << false
                                              << QString();
    QTest::newRow("empty, the journal rolled back")
        << QByteArray() << rolledBack << toNext << false << "The update was undone" << false << "6.2.0";
    QTest::newRow("cut short before its status") << QByteArray("from=6.0.0\nto=6.2.0\n") << rolledBack << toNext << false
                                                 << "The update was undone" << false << "6.2.0";
    QTest::newRow("empty, installer at work") << QByteArray() << ended << toThis << true << QString() << true << QString();
    QTest::newRow("empty, no plan to name the versions")
        << QByteArray() << rolledBack << QByteArray() << false << QString() << false << QString();
}

// Calls the three steps by hand, in the order a start needs: read, tell, then forget. Without
// handleStartup() neither recovery nor cleaning runs, so what happens to the result file is due to
// these steps alone. The coordinator only shows the notice; the reading is done by a separate
// controller set to the test's folders.
void TestUpdateHandover::resultWithoutStatusIsSettledFromTheJournal()
{
    QFETCH(QByteArray, resultFile);
    QFETCH(QByteArray, journal);
    QFETCH(QByteArray, plan);
    QFETCH(bool, installerAlive);
    QFETCH(QString, title);
    QFETCH(bool, fileStays);
    QFETCH(QString, skipped);
    QVERIFY(writeFile(updates() + "/result.txt", resultFile));
    QVERIFY(writeFile(updates() + "/journal.txt", journal));
    if (!plan.isNull())
        QVERIFY(writeFile(updates() + "/plan.txt", plan));
    std::unique_ptr<InstallerLockHolder> installer;
    if (installerAlive) {
        installer = std::make_unique<InstallerLockHolder>(updates() + "/updater.lock");
        QVERIFY(installer->isHeld());
    }
    auto controller = plainController();
    QWidget window;
    NotificationCenter centre;
    UpdateCoordinator coordinator(&window, &centre);
    const UpdateController::UpdateResult result = controller->readUpdateResult();
    coordinator.reportUpdateResult(result);
    controller->forgetUpdateResult(result);
    // No notice counts as an empty title, so a single column covers both the silent rows and the
    // others.
    QCOMPARE(centre.notifications().isEmpty() ? QString() : centre.notifications().first().title, title);
    QCOMPARE(QFileInfo::exists(updates() + "/result.txt"), fileStays);
    QCOMPARE(UpdateController::skippedVersion(), skipped);
}

// Three things that can stand at the lock's name without being a plain file.
void TestUpdateHandover::untestableLockCountsAsHeld_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("a folder") << "folder";
    QTest::newRow("a link") << "link";
    QTest::newRow("a FIFO") << "fifo";
}

// When the lock cannot be tested, nobody can tell whether an installer is at work, so the start
// has to assume one: it begins no recovery, cleans nothing and leaves an unfinished result alone.
// The second half shows the limit of this caution: a verdict that is already final is still told.
void TestUpdateHandover::untestableLockCountsAsHeld()
{
    QFETCH(QString, kind);
    const QString lock = updates() + "/updater.lock";
    QVERIFY(QDir().mkpath(updates()));
    if (kind == "folder") {
        QVERIFY(QDir().mkpath(lock));
    } else if (kind == "link") {
        // The link leads to an ordinary file that nobody has locked. Following it would find a
        // free lock and let the recovery begin.
        QVERIFY(writeFile(m_dir->filePath("elsewhere.lock"), QByteArray()));
        QVERIFY(QFile::link(m_dir->filePath("elsewhere.lock"), lock));
    } else {
        QCOMPARE(::mkfifo(QFile::encodeName(lock).constData(), 0644), 0);
    }
    // An update that looks interrupted, with all the recovery would need.
    QVERIFY(writeFile(updates() + "/result.txt", "status=running\nfrom=6.0.0\nto=6.1.0\nreason=\n"));
    QVERIFY(writeFile(updates() + "/journal.txt", "BEGIN\nB Inkvane_v6\n"));
    QVERIFY(writeFile(updates() + "/plan.txt", "from=6.0.0\nto=6.1.0\n"));
    QVERIFY(writeFile(updates() + "/backup/Inkvane_v6", "old program"));
    QVERIFY(writeFile(updates() + "/stage_6.1.0/Inkvane_v6", "new program"));
    QVERIFY(writeFile(updates() + "/run/InkvaneUpdater", recordingInstaller));
    // writeFile() does not make a file executable, and without that right neither a recovery nor
    // the barrier could start the script, so an empty record would prove nothing.
    QVERIFY(QFile::setPermissions(updates() + "/run/InkvaneUpdater", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    // QDir::System is needed to see the pipe: without it entryList() leaves pipes out, and the
    // lock's loss would go unnoticed in that row. The list does not go into subfolders, so the
    // barrier's run/starts.txt does not change it.
    const auto entries = [this] {
        return QDir(updates()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System);
    };
    const QStringList before = entries();

    QWidget window;
    NotificationCenter centre;
    UpdateCoordinator coordinator(&window, &centre);
    startPlainly(coordinator);
    startRecordingBarrier();
    QCOMPARE(installerStarts(0), QStringList());
    QCOMPARE(centre.notifications().size(), 0);
    QCOMPARE(entries(), before);

    // A finished verdict is still told; the rest stays.
    QVERIFY(QFile::remove(updates() + "/journal.txt"));
    QVERIFY(writeFile(updates() + "/result.txt",
                      "status=failed\nfrom=6.0.0\nto=6.1.0\nreason=The installer's lock file is damaged.\n"));
    // A second start on the same notification centre. The first one added nothing, so the count of
    // 1 below is this start's notice.
    UpdateCoordinator next(&window, &centre);
    startPlainly(next);
    QCOMPARE(centre.notifications().size(), 1);
    QCOMPARE(centre.notifications().first().title, QStringLiteral("The update did not start"));
    // All of these but the lock file are things that cleanupUpdatesFolder() removes when the
    // journal is closed or missing and the lock is free; here the untestable lock is what keeps
    // them.
    for (const QString &kept : {"plan.txt", "backup", "stage_6.1.0", "run", "updater.lock"})
        QVERIFY2(QFileInfo::exists(updates() + "/" + kept) || QFileInfo(updates() + "/" + kept).isSymLink(),
                 qPrintable(kept));
}

void TestUpdateHandover::startupWaitsOnNoPipe()
{
    // Pipes where the start reads the installer's files: a read would wait
    // for a writer that never comes, and the program would not start.
    QVERIFY(QDir().mkpath(updates()));
    QStringList pipes;
    for (const QString &name : {"result.txt", "journal.txt", "plan.txt"}) {
        pipes << updates() + "/" + name;
        QCOMPARE(::mkfifo(QFile::encodeName(pipes.last()).constData(), 0644), 0);
    }
    // Set up before the start, since a read that blocks would never come back to do it.
    const PipeRelease release(pipes, controllerWait);
    QWidget window;
    NotificationCenter centre;
    UpdateCoordinator coordinator(&window, &centre);
    startPlainly(coordinator);
    // A start that returns is not enough, as the helper could have freed it after the wait; this
    // tells the two apart. That no notice appears shows that a pipe is taken for no result.
    QVERIFY(!release.hadToRelease());
    QCOMPARE(centre.notifications().size(), 0);
}

// The same pipes put in place of plain files, again and again, while the
// start reads them: a look at the name before the file is opened cannot tell
// what the opening meets.
void TestUpdateHandover::startupWaitsOnNoPipeSwappedIn()
{
    // The contents lead the calls on from file to file: the result has no status, so the journal
    // must settle it, and the journal is open, so the recovery turns to the plan.
    QVERIFY(writeFile(updates() + "/journal.txt.file", "BEGIN\nB Inkvane_v6\n"));
    QVERIFY(writeFile(updates() + "/result.txt.file", "from=6.0.0\nto=6.1.0\n"));
    QVERIFY(writeFile(updates() + "/plan.txt.file", "from=6.0.0\nto=6.1.0\nnew=Inkvane_v6\n"));
    const QStringList names{"journal.txt", "result.txt", "plan.txt"};
    QStringList pipes;
    for (const QString &name : names) {
        pipes << updates() + "/" + name + ".pipe";
        QCOMPARE(::mkfifo(QFile::encodeName(pipes.last()).constData(), 0644), 0);
    }
    auto controller = plainController();
    std::atomic<bool> swapping{true};
    // Set by a scope guard, so it becomes true on the early return as well. Without it the loop
    // below would wait for ever for swaps that no longer come.
    std::atomic<bool> swapperEnded{false};
    std::atomic<int> swaps{0};
    std::thread swapper([&] {
        const auto ended = qScopeGuard([&] { swapperEnded = true; });
        // Each kind keeps a second name, so a reader stuck on a pipe can be
        // let go through it.
        const auto put = [](const QString &from, const QString &to) {
            // The new entry is linked under a spare name and then renamed over the target. The
            // rename replaces the target in one step, so a reader meets either the file or the
            // pipe and never a missing name. The unlink before it clears a leftover spare, on
            // which link() would fail.
            const QByteArray spare = QFile::encodeName(to + ".next");
            ::unlink(spare.constData());
            return ::link(QFile::encodeName(from).constData(), spare.constData()) == 0
                && ::rename(spare.constData(), QFile::encodeName(to).constData()) == 0;
        };
        while (swapping) {
            // Each name becomes a plain file and then a pipe. One swap counts a full pass over all
            // three names, so it stands for six replacements.
            for (const QString &name : names) {
                const QString target = updates() + "/" + name;
                if (!put(target + ".file", target) || !put(target + ".pipe", target))
                    return;
            }
            ++swaps;
        }
    });
    {
        const PipeRelease release(pipes, controllerWait);
        // Runs at least 3000 rounds, and further until the swapper has made 3000 passes too, so
        // that a slow thread on either side does not leave the two hardly overlapping. A swapper
        // that gave up ends the wait.
        for (int round = 0; round < 3000 || (swaps < 3000 && !swapperEnded); ++round) {
            controller->readUpdateResult();
            controller->recoverInterruptedUpdate();
        }
        // Stop and join come before the check: a failing QVERIFY2 returns at once, and leaving the
        // function with the thread unjoined would end the whole test program.
        swapping = false;
        swapper.join();
        QVERIFY2(!release.hadToRelease(), "a read waited on a pipe");
    }
    // Fails when the swapper stopped early because a link or rename did not work, in which case
    // the rounds above proved little.
    QVERIFY(swaps >= 3000);
}

// The installer is to meet one spelling of each file. A name made of "." parts alone names no file
// and is refused; a "." part within a name is allowed and dropped when the plan is written.
void TestUpdateHandover::stagedPlanNamesHaveOneForm()
{
    QVERIFY(!isSafeRelativeName(QStringLiteral(".")));
    QVERIFY(!isSafeRelativeName(QStringLiteral("./.")));
    QVERIFY(isSafeRelativeName(QStringLiteral("./a")));
    // The installed list spells two names with "." parts; the release lists
    // one file twice, once with a "." part.
    const QString program = m_dir->filePath("program");
    const Entries installed{{QStringLiteral("./Inkvane_v6"), QByteArray("old program")},
                            {QStringLiteral("lib/./b.so"), QByteArray("old b")}};
    QVERIFY(writeFile(program + "/files.json", ReleaseArchive::fileList("6.0.0", "Inkvane_v6", installed)));
    const Entries archived{{QStringLiteral("Inkvane_v6"), QByteArray("new program")},
                           {QStringLiteral("lib/a.so"), QByteArray("new a")},
                           {QStringLiteral("InkvaneUpdater"), recordingInstaller}};
    Entries listed = archived;
    // Goes in at index 2, right after lib/a.so, so the release's list names that file twice in a
    // row while the archive holds it once.
    listed.insert(2, {QStringLiteral("lib/./a.so"), QByteArray("new a")});
    Entries zipped = archived;
    // Added to the archive but not to its own list, so the plan has to bring in files.json by
    // itself.
    zipped.append({QStringLiteral("files.json"), ReleaseArchive::fileList("6.1.0", "Inkvane_v6", listed)});
    const QString zip = m_dir->filePath("release.zip");
    QVERIFY(ReleaseArchive::writeQtZip(zip, zipped));

    UpdateStaging::Request request;
    request.zipPath = zip;
    request.version = QStringLiteral("6.1.0");
    request.installDir = program;
    request.updatesDir = updates();
    request.fromVersion = QStringLiteral("6.0.0");
    request.pid = 42;
    const UpdateStaging::Result result = UpdateStaging::prepare(request);
    QVERIFY2(result.ok, qPrintable(result.error));
    QStringList names;
    for (const QString &line : lines(result.planPath)) {
        if (line.startsWith("new=") || line.startsWith("old="))
            names << line;
    }
    // Both spellings of lib/a.so come out alike, and the repeated entry is kept, not merged.
    // "./Inkvane_v6" and "lib/./b.so" from the installed list turn into old=Inkvane_v6 and
    // old=lib/b.so. files.json closes each group although neither list names it.
    QCOMPARE(names, (QStringList{"new=Inkvane_v6", "new=lib/a.so", "new=lib/a.so", "new=InkvaneUpdater", "new=files.json",
                                 "old=Inkvane_v6", "old=lib/b.so", "old=files.json"}));
}

// A recovery needs all of these: a journal with no closing line, a start that was not made by the
// installer, and a plan to work from. The closing line is matched as a whole line after trimming
// blanks, so "  END \t" closes the journal and "ENDED" does not; APPLIED alone does not close it
// either.
void TestUpdateHandover::interruptedUpdateStartsRecovery_data()
{
    QTest::addColumn<QByteArray>("journal");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("withPlan");
    QTest::addColumn<bool>("recovers");
    const QStringList plain{"Inkvane_v6"};
    QTest::newRow("open journal") << QByteArray("BEGIN\nCOPY a\nAPPLIED\n") << plain << true << true;
    QTest::newRow("ENDED is no end") << QByteArray("BEGIN\nENDED\n") << plain << true << true;
    QTest::newRow("END with blanks") << QByteArray("BEGIN\n  END \t\n") << plain << true << false;
    QTest::newRow("rolled back") << QByteArray("BEGIN\nROLLEDBACK\n") << plain << true << false;
    QTest::newRow("started by the installer") << QByteArray("BEGIN\n") << QStringList{"Inkvane_v6", "--update-marker"}
                                              << true << false;
    QTest::newRow("no plan") << QByteArray("BEGIN\n") << plain << false << false;
}

// Recovering is the installer's work: the start only launches it with --recover and the plan's
// path. It leaves the journal byte for byte as it was and writes no result.
void TestUpdateHandover::interruptedUpdateStartsRecovery()
{
    QFETCH(QByteArray, journal);
    QFETCH(QStringList, arguments);
    QFETCH(bool, withPlan);
    QFETCH(bool, recovers);
    QVERIFY(writeFile(updates() + "/journal.txt", journal));
    QVERIFY(writeFile(updates() + "/run/InkvaneUpdater", recordingInstaller));
    QVERIFY(QFile::setPermissions(updates() + "/run/InkvaneUpdater", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    if (withPlan)
        QVERIFY(writeFile(updates() + "/plan.txt", "from=6.0.0\nto=6.1.0\n"));
    auto controller = plainController();
    controller->setArguments(arguments);
    controller->recoverInterruptedUpdate();
    startRecordingBarrier();
    // The list's size, 1 or 0, also tells installerStarts() how many starts to wait for besides
    // the barrier.
    const QStringList expected =
        recovers ? QStringList{updates() + "/run|--recover " + updates() + "/plan.txt"} : QStringList();
    QCOMPARE(installerStarts(expected.size()), expected);
    QCOMPARE(readAll(updates() + "/journal.txt"), journal);
    QVERIFY(!QFileInfo::exists(updates() + "/result.txt"));
}

// What each row's result file holds before the start, and what it must hold afterwards. A null
// value stands for no file at all.
void TestUpdateHandover::confirmedStartCompletesTheRecord_data()
{
    QTest::addColumn<QByteArray>("resultFile");
    QTest::addColumn<QByteArray>("written");
    const QByteArray ok("status=ok\nfrom=6.0.0\nto=6.1.0\nreason=\n");
    QTest::newRow("running left") << QByteArray("status=running\nfrom=6.0.0\nto=6.1.0\nreason=\n") << ok;
    // QByteArray("") is empty but not null, so the test does write a file here, with nothing in
    // it. The next row's QByteArray() is null and writes none.
    QTest::newRow("result cut short") << QByteArray("") << ok;
    // Its "ok" was written and read (by the new version's poll); only END was not.
    QTest::newRow("verdict already read") << QByteArray() << QByteArray();
}

// APPLIED together with started.marker means that the new version was in place and had come up;
// only the closing was missing. The start then completes the record instead of undoing a good
// update: it ends the journal and turns an unfinished result into "ok", with the versions taken
// from the plan.
void TestUpdateHandover::confirmedStartCompletesTheRecord()
{
    QFETCH(QByteArray, resultFile);
    QFETCH(QByteArray, written);
    QVERIFY(writeFile(updates() + "/journal.txt", "BEGIN\nCOPY Inkvane_v6\nAPPLIED\n"));
    QVERIFY(writeFile(updates() + "/started.marker", "ok\n"));
    QVERIFY(writeFile(updates() + "/plan.txt", "install=/opt/x\nfrom=6.0.0\nto=6.1.0\n"));
    QVERIFY(writeFile(updates() + "/run/InkvaneUpdater", recordingInstaller));
    if (!resultFile.isNull())
        QVERIFY(writeFile(updates() + "/result.txt", resultFile));

    QWidget window;
    NotificationCenter centre;
    UpdateCoordinator coordinator(&window, &centre);
    startPlainly(coordinator);

    // The journal ended and went with the rest in the same start's cleaning.
    if (written.isNull()) {
        QCOMPARE(QDir(updates()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
    } else {
        // The completed result is left for a later start to tell, which is why there is no notice
        // yet. Everything else has been cleaned away.
        QCOMPARE(readAll(updates() + "/result.txt"), written);
        QCOMPARE(QDir(updates()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"result.txt"});
    }
    QCOMPARE(centre.notifications().size(), 0);
}

// An installer that wrote "ok" but could not end its journal keeps the
// backups; the start that tells its verdict also ends the journal, and the
// update is not told a second time at the next start.
void TestUpdateHandover::confirmedUpdateWithoutEndIsToldOnce()
{
    QVERIFY(writeFile(updates() + "/journal.txt", "BEGIN\nB Inkvane_v6\nCOPY Inkvane_v6\nAPPLIED\n"));
    QVERIFY(writeFile(updates() + "/started.marker", "ok\n"));
    QVERIFY(writeFile(updates() + "/plan.txt", "install=/opt/x\nfrom=5.9.0\nto=6.0.0\n"));
    QVERIFY(writeFile(updates() + "/result.txt", "status=ok\nfrom=5.9.0\nto=6.0.0\nreason=\n"));
    QVERIFY(writeFile(updates() + "/run/InkvaneUpdater", recordingInstaller));

    // Each round has its own notification centre, so the count belongs to that start alone: one
    // notice in the first round and none in the second, whose result and journal are already gone.
    for (int start = 0; start < 2; ++start) {
        QWidget window;
        NotificationCenter centre;
        UpdateCoordinator coordinator(&window, &centre);
        startPlainly(coordinator);
        QCOMPARE(centre.notifications().size(), start == 0 ? 1 : 0);
        QVERIFY(!QFileInfo::exists(updates() + "/result.txt"));
        QVERIFY(!QFileInfo::exists(updates() + "/journal.txt"));
    }
    QVERIFY(!QFileInfo::exists(updates() + "/run/starts.txt"));
}

// A roll-back already told, whose journal still lacks its closing line: a
// start while an installer is at work (the recovery that the last start
// began) leaves the result to the next start, and tells it no second time.
void TestUpdateHandover::toldRollBackIsNotToldAgainBesideAnInstallerAtWork()
{
    // No closing line: taken by itself, this journal would call for a recovery.
    const QByteArray journal = "BEGIN\nB Inkvane_v6\nR Inkvane_v6\n";
    QVERIFY(writeFile(updates() + "/journal.txt", journal));
    QVERIFY(writeFile(updates() + "/plan.txt", "install=/opt/x\nfrom=6.0.0\nto=6.1.0\n"));
    // told=yes marks a verdict that the user has already seen. The same status without that line
    // brings up a notice, as the table of verdicts shows.
    const QByteArray told = "status=rolled-back\nfrom=6.0.0\nto=6.1.0\nreason=r\ntold=yes\n";
    QVERIFY(writeFile(updates() + "/result.txt", told));
    QVERIFY(writeFile(updates() + "/run/InkvaneUpdater", recordingInstaller));
    {
        // In a block of its own, so that the lock is dropped at its end and the second start finds
        // no installer at work.
        const InstallerLockHolder installer(updates() + "/updater.lock");
        QVERIFY(installer.isHeld());
        QWidget window;
        NotificationCenter centre;
        UpdateCoordinator coordinator(&window, &centre);
        startPlainly(coordinator);
        QCOMPARE(centre.notifications().size(), 0);
        QCOMPARE(readAll(updates() + "/result.txt"), told);
        QCOMPARE(readAll(updates() + "/journal.txt"), journal);
    }
    // With the lock free, the start finishes what was left: still no notice, but the told result
    // goes, and the journal is closed and removed with it.
    QWidget window;
    NotificationCenter centre;
    UpdateCoordinator coordinator(&window, &centre);
    startPlainly(coordinator);
    QCOMPARE(centre.notifications().size(), 0);
    QVERIFY(!QFileInfo::exists(updates() + "/result.txt"));
    // Closed, so no recovery undoes it again, and cleaned away with it.
    QVERIFY(!QFileInfo::exists(updates() + "/journal.txt"));
    QVERIFY(!QFileInfo::exists(updates() + "/run/starts.txt"));
}

// The two closing lines are written on different paths: END by recoverInterruptedUpdate() once the
// marker confirms the update, ROLLEDBACK by readUpdateResult() when it meets a rolled-back result.
void TestUpdateHandover::journalClosedOnAFullDiskKeepsNoPartOfTheLine_data()
{
    QTest::addColumn<bool>("confirmed");
    QTest::addColumn<QByteArray>("closing");
    QTest::newRow("a confirmed update's END") << true << QByteArray("END\n");
    QTest::newRow("a told roll-back's ROLLEDBACK") << false << QByteArray("ROLLEDBACK\n");
}

// The start closes a journal by appending its closing line. On a disk that
// fills within the line only its first bytes land: a part left there would
// stand before the next try's whole line on one line, and the journal would
// never read as closed.
void TestUpdateHandover::journalClosedOnAFullDiskKeepsNoPartOfTheLine()
{
    QFETCH(bool, confirmed);
    QFETCH(QByteArray, closing);
    // A missing mount command fails the test, as the machine is not set up for it; a mount that is
    // refused only skips the test.
    QVERIFY2(!QStandardPaths::findExecutable("mount").isEmpty(), "mount is missing: run scripts/install-deps.sh");
    const SmallDisk disk(updates(), "64k");
    if (!disk.isMounted())
        QSKIP(qPrintable("no small tmpfs could be mounted (" + disk.refusal() + ")"));
    // Two bytes short of a page: the line's first two bytes fit in the
    // page the journal holds, the rest needs one that the disk lacks.
    QByteArray journal = "BEGIN\nB Inkvane_v6\nR Inkvane_v6\nAPPLIED\n";
    const QByteArray head = "B lib/";
    // The filler line goes in after "BEGIN\n", which is 6 bytes long. The journal has 40 bytes
    // before it and the head has 6, so 4094 - 40 - 6 - 1 = 4047 letters are added; with head and
    // newline that makes 4054 bytes, and 4094 in all.
    journal.insert(6, head + QByteArray(4094 - journal.size() - head.size() - 1, 'n') + '\n');
    QCOMPARE(journal.size(), 4094);
    QVERIFY(writeFile(updates() + "/journal.txt", journal));
    QVERIFY(writeFile(updates() + "/plan.txt", "install=/opt/x\nfrom=6.0.0\nto=6.1.0\n"));
    const QByteArray result = confirmed ? QByteArray("status=running\nfrom=6.0.0\nto=6.1.0\nreason=\n")
                                        : QByteArray("status=rolled-back\nfrom=6.0.0\nto=6.1.0\nreason=r\n");
    QVERIFY(writeFile(updates() + "/result.txt", result));
    if (confirmed)
        QVERIFY(writeFile(updates() + "/started.marker", "ok\n"));
    // A new controller for each try, as a later start of the program would have; nothing
    // remembered from the first try can help the second.
    const auto closeJournal = [&] {
        auto controller = plainController();
        if (confirmed)
            controller->recoverInterruptedUpdate();
        else
            controller->readUpdateResult();
    };
    {
        QFile filler(updates() + "/filler");
        QVERIFY(filler.open(QIODevice::WriteOnly));
        const QByteArray page(4096, 'f');
        // The flush after each page matters: QFile buffers writes, so a full disk may show only
        // when the data is pushed out. The loop ends at the first page that does not fit.
        while (filler.write(page) == page.size() && filler.flush()) {
        }
    }
    closeJournal();
    // Byte for byte the old journal: the "EN" or "RO" that fitted into the last two bytes of the
    // page must have been taken back.
    QCOMPARE(readAll(updates() + "/journal.txt"), journal);

    QVERIFY(QFile::remove(updates() + "/filler"));
    // Puts the result back as it was, so that the second try starts from the same state whatever
    // the first one did to the file.
    QVERIFY(writeFile(updates() + "/result.txt", result));
    closeJournal();
    // With room on the disk, the whole line follows straight after the old content, with nothing
    // left over from the first try between them.
    QCOMPARE(readAll(updates() + "/journal.txt"), journal + closing);
}

// Completing the record must not write through a link. The file it points to keeps its "running",
// and the link gives way to a plain file that holds the "ok".
void TestUpdateHandover::confirmedStartReplacesALinkAtTheResult()
{
    QVERIFY(writeFile(updates() + "/journal.txt", "BEGIN\nB Inkvane_v6\nAPPLIED\n"));
    QVERIFY(writeFile(updates() + "/started.marker", "ok\n"));
    QVERIFY(writeFile(updates() + "/plan.txt", "install=/opt/x\nfrom=6.0.0\nto=6.1.0\n"));
    const QString outside = m_dir->filePath("outside.txt");
    QVERIFY(writeFile(outside, "status=running\nfrom=6.0.0\nto=6.1.0\nreason=\n"));
    QVERIFY(QFile::link(outside, updates() + "/result.txt"));
    auto controller = plainController();
    controller->recoverInterruptedUpdate();
    QCOMPARE(readAll(outside), QByteArray("status=running\nfrom=6.0.0\nto=6.1.0\nreason=\n"));
    // isSymLink() looks at the entry itself, whereas exists() follows a link and would say yes in
    // either case.
    QVERIFY(!QFileInfo(updates() + "/result.txt").isSymLink());
    QCOMPARE(readAll(updates() + "/result.txt"), QByteArray("status=ok\nfrom=6.0.0\nto=6.1.0\nreason=\n"));
}

// The installer reads no journal through a link, and writes none there: a
// link at the journal's name is no journal to the start either. No END
// goes through it, no result is made up from it, and the cleaning removes
// the link, never what it names.
void TestUpdateHandover::confirmedStartEndsNoJournalThroughALink()
{
    // The file behind the link would do as a journal to complete: it is open, applied, and has the
    // marker beside it. If nothing happens, that is due to the link alone.
    const QString outside = m_dir->filePath("outside.txt");
    QVERIFY(writeFile(outside, "BEGIN\nB Inkvane_v6\nAPPLIED\n"));
    QVERIFY(writeFile(updates() + "/started.marker", "ok\n"));
    QVERIFY(QFile::link(outside, updates() + "/journal.txt"));
    QVERIFY(writeFile(updates() + "/plan.txt", "install=/opt/x\nfrom=6.0.0\nto=6.1.0\n"));
    auto controller = plainController();
    controller->recoverInterruptedUpdate();
    QVERIFY(!QFileInfo::exists(updates() + "/result.txt"));
    // With no journal that counts, the cleaning goes ahead, which is why the plan is gone below.
    controller->cleanupUpdatesFolder();
    QCOMPARE(readAll(outside), QByteArray("BEGIN\nB Inkvane_v6\nAPPLIED\n"));
    QVERIFY(!QFileInfo(updates() + "/journal.txt").isSymLink());
    QVERIFY(!QFileInfo::exists(updates() + "/plan.txt"));
}

void TestUpdateHandover::journalIsReadWithinThePlansBound_data()
{
    QTest::addColumn<int>("listed"); // 200-byte names in the plan
    QTest::addColumn<bool>("readable");
    // A closed journal of 1.5 MB: within the bound of a plan that lists its
    // 7,400 names, past that of one of a few.
    QTest::newRow("within the bound") << 7400 << true;
    QTest::newRow("past the bound") << 5 << false;
}

// A journal past the bound that its plan gives is one the installer cannot
// read: the start keeps it, and the plan and backups with it, as an open
// one.
void TestUpdateHandover::journalIsReadWithinThePlansBound()
{
    QFETCH(int, listed);
    QFETCH(bool, readable);
    QByteArray plan = "install=/opt/x\nstage=s\nbackup=b\njournal=j\nexe=Inkvane_v6\nfrom=6.0.0\nto=6.1.0\n";
    // Only the plan's length differs between the rows. The journal below always has 7,400 entries,
    // so with 5 listed names it is far longer than that plan can account for.
    for (int i = 0; i < listed; ++i)
        plan += "new=many/" + QByteArray::number(i).rightJustified(6, '0') + QByteArray(189, 'n') + "\n";
    QVERIFY(writeFile(updates() + "/plan.txt", plan));
    // Each line takes 7 + 6 + 189 + 1 = 203 bytes, so 7,400 of them make 1,502,200; with BEGIN,
    // APPLIED and END the journal has 1,502,218 bytes.
    QByteArray journal = "BEGIN\n";
    for (int i = 0; i < 7400; ++i)
        journal += "R many/" + QByteArray::number(i).rightJustified(6, '0') + QByteArray(189, 'n') + "\n";
    journal += "APPLIED\nEND\n";
    QVERIFY(journal.size() > 1024 * 1024);
    QVERIFY(writeFile(updates() + "/journal.txt", journal));
    QVERIFY(writeFile(updates() + "/backup/Inkvane_v6", "old"));
    auto controller = plainController();
    controller->cleanupUpdatesFolder();
    // The three go or stay together. The journal does end in END, but past the bound that line
    // counts as unread, and removing the backup would take away what a recovery needs.
    QCOMPARE(QFileInfo::exists(updates() + "/journal.txt"), !readable);
    QCOMPARE(QFileInfo::exists(updates() + "/plan.txt"), !readable);
    QCOMPARE(QFileInfo::exists(updates() + "/backup/Inkvane_v6"), !readable);
}

// The same folder is cleaned twice, first with an open journal and then with a closed one. The
// open journal stops the cleaning altogether, as the stage, backup and run folders are what a
// recovery works with.
void TestUpdateHandover::cleaningKeepsResultAndLogAndStopsAtOpenJournal()
{
    const QStringList files{"downloads/Inkvane-6.1.0-linux-x64.zip.part", "stage_6.1.0/Inkvane_v6", "stage_x/a",
                            "backup/Inkvane_v6", "run/InkvaneUpdater", "plan.txt", "started.marker", "result.txt",
                            "updater.log", "stage_file"};
    for (const QString &file : files)
        QVERIFY(writeFile(updates() + "/" + file, "x"));
    QVERIFY(writeFile(updates() + "/journal.txt", "BEGIN\nCOPY a\n"));
    auto controller = plainController();
    controller->cleanupUpdatesFolder();
    for (const QString &file : files)
        QVERIFY2(QFileInfo::exists(updates() + "/" + file), qPrintable(file));

    // Adding END is the only change, so it alone accounts for all that goes now. stage_file stays
    // because only folders with the stage_ prefix are cleaned away, and result.txt and updater.log
    // stay by rule.
    QVERIFY(writeFile(updates() + "/journal.txt", "BEGIN\nCOPY a\nEND\n"));
    controller->cleanupUpdatesFolder();
    QCOMPARE(QDir(updates()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name),
             (QStringList{"result.txt", "stage_file", "updater.log"}));
}

// In each of these rows the journal would allow the cleaning, so the held lock has to stop it.
void TestUpdateHandover::cleaningLeavesAnInstallerAtWorkAlone_data()
{
    QTest::addColumn<QByteArray>("journal"); // none when null
    QTest::newRow("no journal yet") << QByteArray();
    // A journal that an earlier update closed, which no start has cleaned
    // away yet: the installer at work has not begun its own.
    QTest::newRow("an earlier update's, ended") << QByteArray("BEGIN\nB a\nR a\nAPPLIED\nEND\n");
    QTest::newRow("an earlier update's, rolled back") << QByteArray("BEGIN\nB a\nROLLEDBACK\n");
}

// Cleaning now would take the stage, the plan and the installer's own folder from under an
// installer that is about to use them. The lock therefore has to be looked at whatever the journal
// says.
void TestUpdateHandover::cleaningLeavesAnInstallerAtWorkAlone()
{
    QFETCH(QByteArray, journal);
    const QStringList files{"stage_6.1.0/Inkvane_v6", "backup/Inkvane_v6", "run/InkvaneUpdater", "plan.txt",
                            "result.txt"};
    for (const QString &file : files)
        QVERIFY(writeFile(updates() + "/" + file, "x"));
    if (!journal.isNull())
        QVERIFY(writeFile(updates() + "/journal.txt", journal));
    // The installer is waiting for the program that handed it the update.
    const InstallerLockHolder installer(updates() + "/updater.lock");
    QVERIFY(installer.isHeld());
    auto controller = plainController();
    controller->cleanupUpdatesFolder();
    for (const QString &file : files)
        QVERIFY2(QFileInfo::exists(updates() + "/" + file), qPrintable(file));
}

// A start with --update-marker and a path is one made by the installer, and such a start polls for
// the result. None ever comes here, so the poll has to end by itself.
void TestUpdateHandover::resultPollEndsAfterItsLastTick()
{
    QVERIFY(writeFile(updates() + "/journal.txt", "BEGIN\nAPPLIED\n"));
    QVERIFY(writeFile(updates() + "/plan.txt", "from=6.0.0\nto=6.1.0\n"));
    QWidget window;
    NotificationCenter centre;
    UpdateCoordinator coordinator(&window, &centre);
    coordinator.controller()->setProgramFolder(m_dir->filePath("program"));
    coordinator.controller()->setUpdatesFolder(updates());
    const QString marker = m_dir->filePath("marker/started.marker");
    coordinator.controller()->setArguments({QStringLiteral("Inkvane_v6"), QStringLiteral("--update-marker"), marker});
    coordinator.handleStartup(8000);
    // Held by QPointer, which turns null when the coordinator destroys its timer; that is how the
    // test notices the end of the poll.
    QPointer<QTimer> poll = coordinator.findChild<QTimer *>(QStringLiteral("updateResultPoll"));
    QVERIFY(poll);
    QCOMPARE(poll->interval(), 1000);
    QVERIFY(poll->isActive());
    QSignalSpy ticks(poll.data(), &QTimer::timeout);
    // Shortened from 1000 ms only after the real interval has been checked. The 120 ticks then
    // take about a quarter of a second instead of two minutes.
    poll->setInterval(2);
    QTRY_VERIFY_WITH_TIMEOUT(poll.isNull(), controllerWait);
    QCOMPARE(ticks.count(), 120);
    QCOMPARE(centre.notifications().size(), 0);
    // The cleaning ran and stopped at the journal of the update under way.
    QVERIFY(QFileInfo::exists(updates() + "/plan.txt"));
    QVERIFY(QFileInfo::exists(updates() + "/journal.txt"));
}

// The marker says that the new version has come up and stayed up, so it must not appear at once:
// it is missing right after handleStartup() and is written from the event loop some three seconds
// later.
void TestUpdateHandover::markerIsWrittenAfterThreeSeconds()
{
    QWidget window;
    NotificationCenter centre;
    UpdateCoordinator coordinator(&window, &centre);
    coordinator.controller()->setProgramFolder(m_dir->filePath("program"));
    coordinator.controller()->setUpdatesFolder(updates());
    // None of these folders exists, so writing the marker includes creating the path to it.
    const QString marker = m_dir->filePath("not/yet/there/started.marker");
    coordinator.controller()->setArguments({QStringLiteral("Inkvane_v6"), QStringLiteral("--update-marker"), marker});
    QElapsedTimer clock;
    clock.start();
    coordinator.handleStartup(8000);
    QVERIFY(!QFileInfo::exists(marker));
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(marker), controllerWait);
    // Allows 100 ms below the three seconds, since a timer may fire a little early.
    QVERIFY2(clock.elapsed() >= 2900, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(readAll(marker), QByteArray("ok\n"));

    // With no path after the option: no marker, no poll.
    UpdateCoordinator bare(&window, &centre);
    // The program folder is left unset on this coordinator, as only the handling of the arguments
    // is of interest.
    bare.controller()->setUpdatesFolder(updates());
    bare.controller()->setArguments({QStringLiteral("Inkvane_v6"), QStringLiteral("--update-marker")});
    bare.handleStartup(8000);
    QVERIFY(!bare.findChild<QTimer *>(QStringLiteral("updateResultPoll")));
}

// An uninstall entry is brought up to the installed version only if it belongs to this copy of the
// program, which is decided by its InstallLocation. The folders are compared as places, not as
// texts.
void TestUpdateHandover::displayVersionFollowsTheInstalledVersion()
{
    using Platform::UninstallEntry;
    const QString program = m_dir->filePath("program");
    UninstallEntry user(UninstallEntry::CurrentUser);
    // Differs from the real folder in letter case and by a slash at the end, and must still match.
    QVERIFY(user.setValue("InstallLocation", program.toUpper() + "/"));
    QVERIFY(user.setValue("DisplayVersion", "5.9.0"));
    UninstallEntry machine(UninstallEntry::LocalMachine);
    // Goes up and back down again and ends in two slashes: the same folder once the path is
    // cleaned.
    QVERIFY(machine.setValue("InstallLocation", program + "/../program//"));
    QVERIFY(machine.setValue("DisplayVersion", "5.9.0"));
    auto controller = plainController();
    controller->syncUninstallDisplayVersion();
    // Read through new objects, so the values come from what was stored and not from the ones that
    // wrote them.
    QCOMPARE(UninstallEntry(UninstallEntry::CurrentUser).value("DisplayVersion"), QStringLiteral("6.0.0"));
    QCOMPARE(UninstallEntry(UninstallEntry::LocalMachine).value("DisplayVersion"), QStringLiteral("6.0.0"));

    // Another copy's entry stays as it is.
    QVERIFY(machine.setValue("InstallLocation", m_dir->filePath("elsewhere")));
    QVERIFY(machine.setValue("DisplayVersion", "5.9.0"));
    controller->syncUninstallDisplayVersion();
    QCOMPARE(UninstallEntry(UninstallEntry::LocalMachine).value("DisplayVersion"), QStringLiteral("5.9.0"));
}

// The test class is declared in this source file and not in a header, so the code that moc makes
// for its Q_OBJECT has to be included at the end.
INKVANE_TEST_MAIN(TestUpdateHandover)
#include "tst_updatehandover.moc"
