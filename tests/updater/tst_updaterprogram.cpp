#include "common/InstallerTestSupport.h"
#include "common/SmallDisk.h"
#include "common/WholeSecondsDisk.h"
#include "common/TestMain.h"

#include "help/NotificationCenter.h"
#include "platform/FileLock.h"
#include "update/UpdateController.h"
#include "update/UpdateCoordinator.h"
#include "updater/JournalBound.h"
#include "updater/UpdatePlan.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QWidget>

#include <memory>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>


using namespace InstallerTestSupport;

namespace {

// A loaded machine takes the largest journals minutes.
constexpr int programWait = 300000;

struct Run
{
    int exitCode = -1;
    QByteArray err;
    bool crashed = false;
};

// The status that a start's notice reports.
QString verdictOf(const QString &noticeTitle)
{
    if (noticeTitle == QLatin1String("Inkvane updated"))
        return QStringLiteral("ok");
    if (noticeTitle == QLatin1String("The update was undone"))
        return QStringLiteral("rolled-back");
    if (noticeTitle == QLatin1String("The update did not start"))
        return QStringLiteral("failed");
    if (noticeTitle == QLatin1String("The update could not be undone"))
        return QStringLiteral("incomplete");
    return noticeTitle;
}

// The starts that a program of the fixture recorded, one line each.
int startsIn(const QString &record)
{
    return fileLines(record).size();
}

// The kill test stops the installer after every change it makes; the suite
// takes every few of them, scripts/kill-sweep.sh all.
int killStride()
{
    const int stride = qEnvironmentVariableIntValue("INKVANE_KILL_STRIDE");
    return stride > 0 ? stride : 6;
}

} // namespace

class TestUpdaterProgram : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void commandLine();
    void jobWithMissingPlanWritesNothing();
    void confirmedJob();
    void newVersionThatClosesIsRolledBack();
    void oldProgramThatStaysChangesNothing();
    void crashAtEveryJournalLineIsRecovered();
    void crashWhileTheBigCopyGrowsIsRecovered();
    void crashDuringRollBackIsRecoveredAgain();
    void blockedReplacementIsRolledBack();
    void applyFilesWritesTheDisplayVersion_data();
    void applyFilesWritesTheDisplayVersion();
    void displayVersionWithALineBreakIsNotWritten();
    void elevatedModesRefuseForeignFolders();
    void elevatedModesRefuseAFolderNameWithANul_data();
    void elevatedModesRefuseAFolderNameWithANul();
    void plantedLinksAreRefused_data();
    void plantedLinksAreRefused();
    void crashAtEveryFileOperationIsRecovered_data();
    void crashAtEveryFileOperationIsRecovered();
    void runningResultOfALiveInstallerIsLeftAlone();
    void namesWithANulAreRefused_data();
    void namesWithANulAreRefused();
    void twoSpellingsAreOneFile_data();
    void twoSpellingsAreOneFile();
    void oldNameInAnotherSpellingIsNotRemoved();
    void unsafeNamesAreRefusedBeforeAnyChange_data();
    void unsafeNamesAreRefusedBeforeAnyChange();
    void damagedLockStopsTheJob_data();
    void damagedLockStopsTheJob();
    void markerThatCannotBeRemovedStopsTheJob();
    void rollBackThatCannotRestoreIsIncomplete();
    void fileWhereTheUpdateNeedsAFolderIsRolledBack();
    void failedWritesEndOldOrNew_data();
    void failedWritesEndOldOrNew();
    void programFolderThatFillsIsRolledBack();
    void fullUpdatesFolderChangesNothing();
    void elevatedStepRefusesSecondNames_data();
    void elevatedStepRefusesSecondNames();
    void oversizedPlanAndJournalAreRefused();
    void startedProgramsHoldNoInstallerFile();
    void resultAndLogReplaceNoLinkTarget();
    void largeReleaseIsRolledBackWhole_data();
    void largeReleaseIsRolledBackWhole();
    void largeReleaseKilledLateIsRecoveredAtStart();
    void planOfTwoMegabytesIsInstalled();
    void hugeJournalAtStartIsKept();
    void scratchNamesAreNoFileOfTheRelease_data();
    void scratchNamesAreNoFileOfTheRelease();
    void closingLineThatCannotBeWrittenIsToldOnce_data();
    void closingLineThatCannotBeWrittenIsToldOnce();
    void rollBackNamesWhatItCouldNotPutBack();
    void rollBackWithoutItsBackupsEndsAndNamesThem_data();
    void rollBackWithoutItsBackupsEndsAndNamesThem();
    void hugeNamePlanIsRefusedInLittleMemory();
    void journalThatIsNoFileIsNoJournal_data();
    void journalThatIsNoFileIsNoJournal();
    void journalOfBeginAloneEndsFailed();
    void journalAtItsBoundIsRecoveredTwice();
    void journalOpenPastItsBoundIsRefusedEveryTime();
    void jobBesideAnOpenJournalChangesNothing_data();
    void jobBesideAnOpenJournalChangesNothing();
    void journalBegunWithinItsSecondIsTheJobs();
    void craftedJournalIsRolledBackInBoundedMemory_data();
    void craftedJournalIsRolledBackInBoundedMemory();
    void secondJobOfOnePlanKeepsTheFirstsWord_data();
    void secondJobOfOnePlanKeepsTheFirstsWord();
    void scratchCopyLeftBehindGoesWithTheNextUpdate();
    void startKilledAtEveryChangeTellsTheVerdict_data();
    void startKilledAtEveryChangeTellsTheVerdict();
    void firstOfTwoJobsKilledInItsApplyLeavesNoFalseWord_data();
    void firstOfTwoJobsKilledInItsApplyLeavesNoFalseWord();
    void journalCutInItsLastLineIsClosedByItsFirstRecovery_data();
    void journalCutInItsLastLineIsClosedByItsFirstRecovery();

private:
    void makeFixture(const QByteArray &newProgram, const QByteArray &big = {});
    QString writePlan(const QByteArray &extra = {});
    // The address space is bounded when `addressSpace` is above 0.
    Run run(const QStringList &arguments, const QMap<QString, QString> &environment = {}, bool crashDriver = false,
            qint64 addressSpace = 0);
    Run runMeasured(const QStringList &arguments, long *peakKilobytes);
    QByteArray markerScript() const;
    QByteArray failingScript() const;
    void startTheProgram(QString *noticeTitle, QString *noticeDetails = nullptr);
    // The verdict told by the first of the next two starts that tells one (a
    // verdict that a recovery writes is told at the start after), and the
    // first start's notice.
    QString verdictOfTheNextStarts(QString *firstNotice = nullptr);
    void checkTheVerdictAfterAFailedWrite(const QByteArray &where, bool confirms);
    void writeUninstallEntry();
    QByteArray stageManyFiles(int count, QStringList *names);
    bool startInItsOwnProcess(const QString &version, const QString &report, int killAfter);

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_install;
    QString m_updates;
    QString m_plan;
    QByteArray m_big;
    QMap<QString, QByteArray> m_oldTree;
    QMap<QString, QByteArray> m_newTree;
};

void TestUpdaterProgram::initTestCase()
{
    QVERIFY2(QFileInfo(INKVANE_UPDATER_PROGRAM).isExecutable(), INKVANE_UPDATER_PROGRAM);
    m_big.resize(20 * 1024 * 1024);
    QRandomGenerator generator(20);
    for (int i = 0; i < m_big.size(); i += 4) {
        const quint32 word = generator.generate();
        memcpy(m_big.data() + i, &word, 4);
    }
}

void TestUpdaterProgram::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    makeFixture(markerScript());
    QVERIFY(!m_plan.isEmpty());
    QSettings().clear();
    QSettings().setValue("update/autoCheck", false);
}

// A new version that records its start and ends before it writes the
// marker.
QByteArray TestUpdaterProgram::failingScript() const
{
    return "#!/bin/sh\necho \"$@\" >> \"" + m_dir->filePath("new-args.txt").toUtf8() + "\"\nexit 0\n";
}

QByteArray TestUpdaterProgram::markerScript() const
{
    return "#!/bin/sh\n"
           "args=\"" + m_dir->filePath("new-args.txt").toUtf8() + "\"\n"
           "[ -e \"$2\" ] && echo stale-marker >> \"$args\"\n"
           "echo \"$@\" >> \"$args\"\n"
           "[ \"$1\" = --update-marker ] && echo ok > \"$2\"\n"
           "exit 0\n";
}

void TestUpdaterProgram::makeFixture(const QByteArray &newProgram, const QByteArray &big)
{
    m_install = m_dir->filePath("install");
    m_updates = m_dir->filePath("updates");
    const QByteArray oldProgram = "#!/bin/sh\necho restarted >> \"" + m_dir->filePath("old-restarted").toUtf8() + "\"\n";
    QVERIFY(writeFile(m_install + "/Inkvane_v6", oldProgram, true));
    QVERIFY(writeFile(m_install + "/keep.txt", "old keep"));
    QVERIFY(writeFile(m_install + "/gone.txt", "old gone"));
    QVERIFY(writeFile(m_install + "/lib/a.so", "old lib"));
    QVERIFY(writeFile(m_install + "/files.json", "old list"));
    // Files of the old program that no list names, under the names that the
    // installer's scratch files once had: no clean-up may take them for its
    // own, whatever ends the job.
    QVERIFY(writeFile(m_install + "/lib/a.so\\.inkvane-new", "old, in no list"));
    QVERIFY(writeFile(m_install + "/\\.inkvane-write-test", "old, in no list"));
    // A link the program folder holds by design and no list names.
    QVERIFY(writeFile(m_dir->filePath("tools/plink"), "#!/bin/sh\n", true));
    QFile::remove(m_install + "/plink");
    QVERIFY(QFile::link(m_dir->filePath("tools/plink"), m_install + "/plink"));
    const QString stage = m_updates + "/stage_6.1.0";
    QVERIFY(writeFile(stage + "/Inkvane_v6", newProgram, true));
    QVERIFY(writeFile(stage + "/keep.txt", "new keep"));
    QVERIFY(writeFile(stage + "/lib/a.so", "new lib"));
    QVERIFY(writeFile(stage + "/added/nested/deep/file.txt", "added"));
    QVERIFY(writeFile(stage + "/big.bin", big.isNull() ? m_big : big));
    QVERIFY(writeFile(stage + "/files.json", "new list"));
    // The installer's copy that the program starts for a recovery.
    QVERIFY(QDir().mkpath(m_updates + "/run"));
    QFile::remove(m_updates + "/run/InkvaneUpdater");
    QVERIFY(QFile::copy(INKVANE_UPDATER_PROGRAM, m_updates + "/run/InkvaneUpdater"));
    m_oldTree = tree(m_install);
    m_newTree = m_oldTree;
    m_newTree.remove("gone.txt");
    const QMap<QString, QByteArray> staged = tree(stage);
    for (auto it = staged.begin(); it != staged.end(); ++it)
        m_newTree.insert(it.key(), it.value());
    m_plan = writePlan();
}

void TestUpdaterProgram::writeUninstallEntry()
{
    const QString entry = qEnvironmentVariable("ProgramData") + "/Halvik/inkvane-uninstall.ini";
    QVERIFY(writeFile(entry, "[General]\nInstallLocation=" + m_install.toUtf8() + "\nDisplayVersion=6.0.0\n"));
}

// One plain start of the program that the folder now holds, as a user makes
// it: the installer's verdict read and reported, an interrupted update handed
// to the installer's copy in "run" (which runs detached, as the program
// leaves it), the updates folder cleaned.
void TestUpdaterProgram::startTheProgram(QString *noticeTitle, QString *noticeDetails)
{
    const bool newProgram = readFile(m_install + "/Inkvane_v6") == m_newTree.value("Inkvane_v6");
    QCoreApplication::setApplicationVersion(newProgram ? "6.1.0" : "6.0.0");
    // A journal past any bound is one the start cannot read: it recovers
    // from it as from an open one. A "rolled-back" result tells the start
    // that only the journal's closing line is missing.
    const QFileInfo journalEntry(m_updates + "/journal.txt");
    const bool hugeJournal = journalEntry.size() > (qint64(64) << 20);
    // A folder, a link or a pipe at the journal's name is no journal.
    const bool noJournal = journalEntry.isSymLink() || !journalEntry.isFile();
    const QStringList journal = noJournal ? QStringList()
        : hugeJournal                    ? QStringList{"?"}
                                         : lines(readFile(m_updates + "/journal.txt"));
    const bool recovers = !journal.isEmpty() && !journal.contains("END") && !journal.contains("ROLLEDBACK")
        && !QFileInfo::exists(m_updates + "/started.marker")
        && fileLines(m_updates + "/result.txt").value(0) != QLatin1String("status=rolled-back");
    QWidget window;
    NotificationCenter centre;
    UpdateCoordinator coordinator(&window, &centre);
    coordinator.controller()->setProgramFolder(m_install);
    coordinator.controller()->setUpdatesFolder(m_updates);
    coordinator.controller()->setArguments({QStringLiteral("Inkvane_v6")});
    coordinator.handleStartup(3600 * 1000);
    // The told verdict's record goes, and the recovery and the cleaning run,
    // once the event loop has shown the notice.
    QCoreApplication::processEvents();
    if (recovers) {
        // Done once its verdict is written and its lock is free; one that
        // finds nothing to undo removes the journal as it says so.
        const auto settled = [this] {
            const QString status = fileLines(m_updates + "/result.txt").value(0);
            return status == QLatin1String("status=rolled-back") || status == QLatin1String("status=incomplete")
                || (status == QLatin1String("status=failed") && !QFileInfo::exists(m_updates + "/journal.txt"));
        };
        QTRY_VERIFY_WITH_TIMEOUT(settled() && !Platform::isLockedByAnotherProcess(m_updates + "/updater.lock"),
                                 programWait);
    }
    QVERIFY(centre.notifications().size() <= 1);
    *noticeTitle = centre.notifications().isEmpty() ? QString() : centre.notifications().first().title;
    if (noticeDetails)
        *noticeDetails = centre.notifications().isEmpty() ? QString() : centre.notifications().first().details;
}

QString TestUpdaterProgram::verdictOfTheNextStarts(QString *firstNotice)
{
    QString verdict;
    for (int start = 0; start < 2 && verdict.isEmpty(); ++start) {
        QString notice;
        startTheProgram(&notice);
        if (QTest::currentTestFailed())
            return {};
        if (start == 0 && firstNotice)
            *firstNotice = notice;
        verdict = verdictOf(notice);
    }
    return verdict;
}

QString TestUpdaterProgram::writePlan(const QByteArray &extra)
{
    const QByteArray updates = m_updates.toUtf8();
    const QByteArray text = "install=" + m_install.toUtf8() + "\n"
        "stage=" + updates + "/stage_6.1.0\n"
        "backup=" + updates + "/backup\n"
        "journal=" + updates + "/journal.txt\n"
        "result=" + updates + "/result.txt\n"
        "marker=" + updates + "/started.marker\n"
        "log=" + updates + "/updater.log\n"
        "exe=Inkvane_v6\nfrom=6.0.0\nto=6.1.0\npid=0\n"
        "new=Inkvane_v6\nnew=keep.txt\nnew=lib/a.so\nnew=added/nested/deep/file.txt\nnew=big.bin\nnew=files.json\n"
        "old=Inkvane_v6\nold=keep.txt\nold=gone.txt\nold=lib/a.so\nold=files.json\n" + extra;
    const QString path = m_updates + "/plan.txt";
    return writeFile(path, text) ? path : QString();
}

namespace {

// A child whose address space the system bounds: an allocation past it
// fails there, as on a machine without more memory.
class BoundedProcess : public QProcess
{
public:
    explicit BoundedProcess(qint64 bytes)
        : m_bytes(bytes)
    {
    }

protected:
    void setupChildProcess() override
    {
        if (m_bytes <= 0)
            return;
        const rlimit limit{rlim_t(m_bytes), rlim_t(m_bytes)};
        ::setrlimit(RLIMIT_AS, &limit);
    }

private:
    qint64 m_bytes;
};

} // namespace

Run TestUpdaterProgram::run(const QStringList &arguments, const QMap<QString, QString> &environment, bool crashDriver,
                            qint64 addressSpace)
{
    BoundedProcess process(addressSpace);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (auto it = environment.begin(); it != environment.end(); ++it)
        env.insert(it.key(), it.value());
    process.setProcessEnvironment(env);
    process.start(crashDriver ? QStringLiteral(INKVANE_UPDATER_CRASH_DRIVER) : QStringLiteral(INKVANE_UPDATER_PROGRAM),
                  arguments);
    Run result;
    if (!process.waitForFinished(programWait))
        return result;
    result.crashed = process.exitStatus() != QProcess::NormalExit;
    result.exitCode = process.exitCode();
    result.err = process.readAllStandardError();
    return result;
}

// The shipped installer, and the largest resident size it reached. A
// process that this one starts is counted at least at this one's own size
// (the system keeps the peak of the memory it had before its exec): a small
// program in between, which waits for the installer, counts the
// installer's alone.
Run TestUpdaterProgram::runMeasured(const QStringList &arguments, long *peakKilobytes)
{
    const QString time = QStandardPaths::findExecutable("time", {"/usr/bin"});
    const QString report = m_dir->filePath("measured.txt");
    const Run r = [&] {
        QProcess process;
        process.start(time, QStringList{"-f", "%M", "-o", report, INKVANE_UPDATER_PROGRAM} + arguments);
        Run result;
        if (!process.waitForFinished(programWait))
            return result;
        result.crashed = process.exitStatus() != QProcess::NormalExit || process.exitCode() > 128;
        result.exitCode = process.exitCode();
        result.err = process.readAllStandardError();
        return result;
    }();
    const QStringList reported = fileLines(report);
    *peakKilobytes = reported.isEmpty() ? 0 : reported.last().toLong();
    return r;
}


void TestUpdaterProgram::commandLine()
{
    Run r = run({});
    QCOMPARE(r.exitCode, 2);
    QCOMPARE(r.err, QByteArray("usage: InkvaneUpdater --job|--recover|--apply-files|--rollback-files <plan>\n"));
    r = run({"--job"});
    QCOMPARE(r.exitCode, 2);
    r = run({"--bogus", m_plan});
    QCOMPARE(r.exitCode, 2);
    QCOMPARE(r.err, QByteArray("unknown mode --bogus\n"));
    r = run({"--bogus", m_plan + ".missing"});
    QCOMPARE(r.exitCode, 2);
    QCOMPARE(r.err, QByteArray("cannot open the plan file\n"));
    QCOMPARE(run({"--recover", m_plan}).exitCode, 1); // no journal: nothing to recover
    QCOMPARE(tree(m_install), m_oldTree);
}

void TestUpdaterProgram::jobWithMissingPlanWritesNothing()
{
    QVERIFY(QFile::remove(m_plan));
    const QStringList before = QDir(m_updates).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    QCOMPARE(run({"--job", m_plan}).exitCode, 1);
    QCOMPARE(QDir(m_updates).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
    QVERIFY(!QFileInfo::exists(m_updates + "/updater.log"));
    QVERIFY(!QFileInfo::exists(m_updates + "/result.txt"));
}

void TestUpdaterProgram::confirmedJob()
{
    QVERIFY(writeFile(m_updates + "/started.marker", "from an earlier attempt"));
    const QString entry = qEnvironmentVariable("ProgramData") + "/Halvik/inkvane-uninstall.ini";
    const QByteArray entryText = "[General]\nInstallLocation=" + m_install.toUtf8() + "\nDisplayVersion=6.0.0\n";
    QVERIFY(writeFile(entry, entryText));
    const Run r = run({"--job", m_plan});
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(lines(readFile(m_updates + "/result.txt")), QStringList({"status=ok", "from=6.0.0", "to=6.1.0", "reason="}));
    QCOMPARE(lines(readFile(m_updates + "/journal.txt")).last(), QStringLiteral("END"));
    QVERIFY(!QFileInfo::exists(m_updates + "/backup"));
    QVERIFY(!QFileInfo::exists(m_updates + "/stage_6.1.0"));
    QCOMPARE(lines(readFile(m_dir->filePath("new-args.txt"))),
             QStringList{"--update-marker " + m_updates + "/started.marker"});
    QCOMPARE(readFile(m_install + "/keep.txt"), QByteArray("new keep"));
    QCOMPARE(readFile(m_install + "/big.bin"), m_big);
    QVERIFY(!QFileInfo::exists(m_install + "/gone.txt"));
    QVERIFY(QFileInfo(m_install + "/Inkvane_v6").isExecutable());
    QVERIFY(pendingCopies(m_install).isEmpty());
    QCOMPARE(QFileInfo(m_install + "/plink").symLinkTarget(), m_dir->filePath("tools/plink"));
    const QByteArray log = readFile(m_updates + "/updater.log");
    QVERIFY(log.contains("  update 6.0.0 -> 6.1.0 started\n"));
    QVERIFY(log.contains("  new version confirmed; cleaning up\n"));
    // The job in a writable folder leaves the uninstall entry alone.
    QCOMPARE(readFile(entry), entryText);
    QVERIFY(QFile::remove(entry));
}

void TestUpdaterProgram::newVersionThatClosesIsRolledBack()
{
    makeFixture("#!/bin/sh\nexit 0\n");
    const Run r = run({"--job", m_plan});
    QCOMPARE(r.exitCode, 1);
    QCOMPARE(lines(readFile(m_updates + "/result.txt")),
             QStringList({"status=rolled-back", "from=6.0.0", "to=6.1.0",
                          "reason=the new version closed straight after starting"}));
    QCOMPARE(tree(m_install), m_oldTree);
    QCOMPARE(lines(readFile(m_updates + "/journal.txt")).last(), QStringLiteral("ROLLEDBACK"));
    QTRY_VERIFY_WITH_TIMEOUT(readFile(m_dir->filePath("old-restarted")).contains("restarted"), 10000);
}

void TestUpdaterProgram::oldProgramThatStaysChangesNothing()
{
    QProcess old;
    old.start("sleep", {"30"});
    QVERIFY(old.waitForStarted());
    m_plan = writePlan("pid=" + QByteArray::number(old.processId()) + "\nexitWait=1\n");
    const Run r = run({"--job", m_plan});
    old.kill();
    old.waitForFinished();
    QCOMPARE(r.exitCode, 1);
    QCOMPARE(lines(readFile(m_updates + "/result.txt")),
             QStringList({"status=failed", "from=6.0.0", "to=6.1.0", "reason=Inkvane did not close in time."}));
    QVERIFY(!QFileInfo::exists(m_updates + "/journal.txt"));
    QCOMPARE(tree(m_install), m_oldTree);
}

void TestUpdaterProgram::crashAtEveryJournalLineIsRecovered()
{
    // BEGIN, the scratch token, three replaced files, three new folders, two
    // added files, the file list, one deleted file, APPLIED.
    constexpr int applyLines = 20;
    for (int line = 1; line <= applyLines; ++line) {
        init();
        const Run crashed = run({"--job", m_plan}, {{"INKVANE_CRASH_AFTER_JOURNAL_LINE", QString::number(line)}}, true);
        QVERIFY2(crashed.crashed, qPrintable(QStringLiteral("line %1 did not crash").arg(line)));
        QCOMPARE(lines(readFile(m_updates + "/journal.txt")).size(), line);
        const Run recovered = run({"--recover", m_plan});
        QCOMPARE(tree(m_install), m_oldTree);
        QVERIFY(pendingCopies(m_install).isEmpty());
        // Before the line of its first change the job changed nothing: there
        // is nothing to undo, and the journal goes.
        const bool changed = line > 2;
        QCOMPARE(recovered.exitCode, changed ? 0 : 1);
        if (changed)
            QCOMPARE(lines(readFile(m_updates + "/journal.txt")).last(), QStringLiteral("ROLLEDBACK"));
        else
            QVERIFY(!QFileInfo::exists(m_updates + "/journal.txt"));
        QCOMPARE(lines(readFile(m_updates + "/result.txt")).first(),
                 changed ? QStringLiteral("status=rolled-back") : QStringLiteral("status=failed"));
    }
    QCOMPARE(lines(readFile(m_updates + "/journal.txt")).at(applyLines - 1), QStringLiteral("APPLIED"));
}

void TestUpdaterProgram::crashWhileTheBigCopyGrowsIsRecovered()
{
    const Run crashed = run({"--job", m_plan}, {{"INKVANE_CRASH_IN_COPY_OF", "big.bin"}}, true);
    QVERIFY(crashed.crashed);
    const QString copy = m_install + "/big.bin\\.inkvane-new-" + scratchToken(m_updates + "/journal.txt");
    QVERIFY(QFileInfo::exists(copy));
    QVERIFY(QFileInfo(copy).size() < m_big.size());
    QCOMPARE(run({"--recover", m_plan}).exitCode, 0);
    QCOMPARE(tree(m_install), m_oldTree);
    QVERIFY(pendingCopies(m_install).isEmpty());
}

void TestUpdaterProgram::crashDuringRollBackIsRecoveredAgain()
{
    const Run crashed = run({"--job", m_plan}, {{"INKVANE_CRASH_AFTER_JOURNAL_LINE", "20"}}, true);
    QVERIFY(crashed.crashed);
    const Run interrupted = run({"--recover", m_plan}, {{"INKVANE_CRASH_AFTER_RESTORE", "4"}}, true);
    QVERIFY(interrupted.crashed);
    QVERIFY(!lines(readFile(m_updates + "/journal.txt")).contains("ROLLEDBACK"));
    QCOMPARE(run({"--recover", m_plan}).exitCode, 0);
    QCOMPARE(tree(m_install), m_oldTree);
    QVERIFY(pendingCopies(m_install).isEmpty());
    QCOMPARE(lines(readFile(m_updates + "/journal.txt")).last(), QStringLiteral("ROLLEDBACK"));
}

void TestUpdaterProgram::blockedReplacementIsRolledBack()
{
    // A folder that no one, root included, can replace by a file, where the
    // step (given its scratch token) makes its copy of keep.txt.
    const QString token = "0123456789abcdef";
    QVERIFY(writeFile(m_install + "/keep.txt\\.inkvane-new-" + token + "/inside.txt", "blocks"));
    const QMap<QString, QByteArray> blocked = tree(m_install);
    const Run r = run({"--job", m_plan}, {{"INKVANE_SCRATCH_TOKEN", token}, {"INKVANE_RETRY_PAUSE_MS", "1"}}, true);
    QCOMPARE(r.exitCode, 1);
    QCOMPARE(lines(readFile(m_updates + "/result.txt")).last(), QStringLiteral("reason=could not replace keep.txt"));
    QCOMPARE(tree(m_install), blocked);
}

void TestUpdaterProgram::applyFilesWritesTheDisplayVersion_data()
{
    QTest::addColumn<bool>("trailingSlash");
    QTest::newRow("same folder") << false;
    QTest::newRow("with a trailing slash") << true;
}

void TestUpdaterProgram::applyFilesWritesTheDisplayVersion()
{
    QFETCH(bool, trailingSlash);
    const QString entry = qEnvironmentVariable("ProgramData") + "/Halvik/inkvane-uninstall.ini";
    QVERIFY(writeFile(entry, "[General]\nInstallLocation=" + m_install.toUtf8() + (trailingSlash ? "/" : "")
                                 + "\nDisplayVersion=6.0.0\nPublisher=Halvik\n"));
    const Run r = run({"--apply-files", m_plan});
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(lines(readFile(entry)),
             QStringList({"[General]", "InstallLocation=" + m_install + (trailingSlash ? "/" : ""),
                          "DisplayVersion=6.1.0", "Publisher=Halvik"}));
    QCOMPARE(readFile(m_install + "/keep.txt"), QByteArray("new keep"));
    QVERIFY(!QFileInfo::exists(m_updates + "/result.txt"));
    QVERIFY(!QFileInfo::exists(m_updates + "/updater.log"));
    QCOMPARE(run({"--rollback-files", m_plan}).exitCode, 0);
    QCOMPARE(tree(m_install), m_oldTree);
    QVERIFY(QFile::remove(entry));
}

void TestUpdaterProgram::displayVersionWithALineBreakIsNotWritten()
{
    // A version text no staging writes: to a reader of the entry that also
    // ends a line at a carriage return, it would set another key.
    writeUninstallEntry();
    const QString entry = qEnvironmentVariable("ProgramData") + "/Halvik/inkvane-uninstall.ini";
    const QByteArray before = readFile(entry);
    m_plan = writePlan("to=6.1.0\rInstallLocation=" + m_dir->filePath("elsewhere").toUtf8() + "\n");
    QCOMPARE(run({"--apply-files", m_plan}).exitCode, 0);
    QCOMPARE(readFile(m_install + "/keep.txt"), QByteArray("new keep"));
    QCOMPARE(QSettings(entry, QSettings::IniFormat).value("InstallLocation").toString(), m_install);
    QCOMPARE(readFile(entry), before);
    QVERIFY(QFile::remove(entry));
}

void TestUpdaterProgram::elevatedModesRefuseForeignFolders()
{
    const QString entry = qEnvironmentVariable("ProgramData") + "/Halvik/inkvane-uninstall.ini";
    const QByteArray other = m_dir->filePath("elsewhere").toUtf8();
    QVERIFY(QDir().mkpath(QString::fromUtf8(other)));
    QVERIFY(writeFile(entry, "[General]\nInstallLocation=" + other + "\nDisplayVersion=6.0.0\n"));
    for (const char *mode : {"--apply-files", "--rollback-files"}) {
        const Run r = run({mode, m_plan});
        QCOMPARE(r.exitCode, 1);
        QCOMPARE(r.err, QByteArray("the plan does not name the registered Inkvane folder\n"));
    }
    QCOMPARE(tree(m_install), m_oldTree);
    QVERIFY(!QFileInfo::exists(m_updates + "/journal.txt"));

    // The right folder, but the journal lies outside the plan's folder.
    QVERIFY(writeFile(entry, "[General]\nInstallLocation=" + m_install.toUtf8() + "\n"));
    m_plan = writePlan("journal=" + m_dir->filePath("journal.txt").toUtf8() + "\n");
    const Run r = run({"--apply-files", m_plan});
    QCOMPARE(r.exitCode, 1);
    QCOMPARE(r.err, QByteArray("the plan does not name the registered Inkvane folder\n"));
    QCOMPARE(tree(m_install), m_oldTree);
    QVERIFY(!QFileInfo::exists(m_dir->filePath("journal.txt")));
    QCOMPARE(lines(readFile(entry)).size(), 2);
    QVERIFY(QFile::remove(entry));
}

void TestUpdaterProgram::elevatedModesRefuseAFolderNameWithANul_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QByteArray>("key");
    for (const QString mode : {"--apply-files", "--rollback-files"}) {
        for (const QByteArray key : {"stage", "backup", "journal"})
            QTest::newRow(qPrintable(mode + " " + key)) << mode << key;
    }
}

void TestUpdaterProgram::elevatedModesRefuseAFolderNameWithANul()
{
    QFETCH(QString, mode);
    QFETCH(QByteArray, key);
    makeFixture(markerScript(), "big");
    writeUninstallEntry();
    // To the system the name ends at its NUL: the folder above the plan's,
    // which the account does not own in general.
    m_plan = writePlan(key + "=" + m_updates.toUtf8() + "/.." + '\0' + "\n");
    QVERIFY(writeFile(m_updates + "/journal.txt", "BEGIN\nB keep.txt\nR keep.txt\n"));
    QVERIFY(writeFile(m_install + "/keep.txt", "new keep"));
    QVERIFY(writeFile(m_dir->filePath("keep.txt"), "above the plan's folder"));
    const QMap<QString, QByteArray> before = tree(m_install);
    const QMap<QString, QByteArray> above = tree(m_dir->path());
    const Run r = run({mode, m_plan}, {{"INKVANE_RETRY_PAUSE_MS", "1"}}, true);
    QCOMPARE(r.exitCode, 1);
    QCOMPARE(r.err, QByteArray("the plan does not name the registered Inkvane folder\n"));
    QCOMPARE(tree(m_install), before);
    QCOMPARE(tree(m_dir->path()), above);
}

void TestUpdaterProgram::plantedLinksAreRefused_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("link");   // relative to the test folder
    QTest::addColumn<QString>("target"); // relative to the outside folder
    const QList<QPair<QString, QString>> places{{"updates/backup/lib", ""},
                                                {"updates/stage_6.1.0/lib", ""},
                                                {"updates/stage_6.1.0/keep.txt", "keep.txt"},
                                                {"updates/backup", ""},
                                                {"install/lib", ""}};
    for (const QString mode : {"--job", "--apply-files", "--rollback-files"}) {
        for (const auto &place : places)
            QTest::newRow(qPrintable(mode + " " + place.first)) << mode << place.first << place.second;
    }
}

void TestUpdaterProgram::plantedLinksAreRefused()
{
    QFETCH(QString, mode);
    QFETCH(QString, link);
    QFETCH(QString, target);
    makeFixture(markerScript(), "big");
    writeUninstallEntry();
    const QString outside = m_dir->filePath("outside");
    QVERIFY(writeFile(outside + "/a.so", "outside lib"));
    QVERIFY(writeFile(outside + "/keep.txt", "outside keep"));
    QVERIFY(writeFile(outside + "/lib/a.so", "outside nested lib"));
    // A roll-back reads the backups that a journal names: here an apply that
    // got as far as two backups, over a program folder still old.
    if (mode == "--rollback-files") {
        QVERIFY(writeFile(m_updates + "/backup/keep.txt", "old keep"));
        QVERIFY(writeFile(m_updates + "/backup/lib/a.so", "old lib"));
        QVERIFY(writeFile(m_updates + "/journal.txt", "BEGIN\nB keep.txt\nR keep.txt\nB lib/a.so\nR lib/a.so\n"));
    }
    const QString linkPath = m_dir->filePath(link);
    if (QFileInfo(linkPath).isDir())
        QVERIFY(QDir(linkPath).removeRecursively());
    else
        QFile::remove(linkPath);
    QVERIFY(QDir().mkpath(QFileInfo(linkPath).absolutePath()));
    QVERIFY(QFile::link(target.isEmpty() ? outside : outside + "/" + target, linkPath));
    const QMap<QString, QByteArray> outsideBefore = tree(outside);
    const QMap<QString, QByteArray> programBefore = tree(m_install);
    const QByteArray refusal = "refused to follow the link " + linkPath.toUtf8();

    if (mode == "--job") {
        const Run r = run({"--job", m_plan});
        QCOMPARE(r.exitCode, 1);
        QCOMPARE(lines(readFile(m_updates + "/result.txt")).value(3), QString("reason=" + refusal));
        // The stage and the backup folder are looked at before the first
        // change: their refusal changed nothing, and no journal began.
        const bool beforeAnyChange = link.startsWith("updates/stage") || link == "updates/backup";
        QCOMPARE(lines(readFile(m_updates + "/result.txt")).value(0),
                 beforeAnyChange ? QStringLiteral("status=failed") : QStringLiteral("status=rolled-back"));
        if (beforeAnyChange)
            QVERIFY(!QFileInfo::exists(m_updates + "/journal.txt"));
        else
            QCOMPARE(lines(readFile(m_updates + "/journal.txt")).last(), QStringLiteral("ROLLEDBACK"));
    } else if (mode == "--apply-files") {
        const Run r = run({"--apply-files", m_plan});
        QCOMPARE(r.exitCode, 1);
        QCOMPARE(r.err, refusal + "\n");
        // The job that started the elevated step rolls it back the same way.
        QCOMPARE(run({"--rollback-files", m_plan}).exitCode, 0);
    } else {
        // A backup that cannot be reached without the link is not put back,
        // and the step says so.
        const bool onRestoreRoad = link.startsWith("updates/backup") || link.startsWith("install/");
        const Run r = run({"--rollback-files", m_plan});
        QCOMPARE(r.exitCode, onRestoreRoad ? 1 : 0);
        if (onRestoreRoad)
            QVERIFY2(r.err.startsWith("The update could not be undone: ") && r.err.endsWith(" still the new version.\n"),
                     r.err.constData());
    }
    QCOMPARE(tree(m_install), programBefore);
    QCOMPARE(tree(outside), outsideBefore);
    QVERIFY(QFileInfo(linkPath).isSymLink());
    QVERIFY(pendingCopies(outside).isEmpty());
}

void TestUpdaterProgram::crashAtEveryFileOperationIsRecovered_data()
{
    QTest::addColumn<bool>("confirms");
    QTest::addColumn<bool>("byStartRule");
    QTest::addColumn<int>("offset");
    // Each row starts at another offset, so that the rows of one job
    // together stop at more of its changes.
    QTest::newRow("confirming job, the program's start") << true << true << 0;
    QTest::newRow("confirming job, --recover") << true << false << 1;
    QTest::newRow("rolling-back job, the program's start") << false << true << 2;
    QTest::newRow("rolling-back job, --recover") << false << false << 3;
}

void TestUpdaterProgram::crashAtEveryFileOperationIsRecovered()
{
    QFETCH(bool, confirms);
    QFETCH(bool, byStartRule);
    QFETCH(int, offset);
    const int stride = killStride();
    const QByteArray big(100 * 1024, 'b');
    int point = 1 + offset % stride;
    int kills = 0;
    int beforeAnyChange = 0;
    // The programs that a recovery starts run on after it; their folders go
    // once the sweep is over.
    std::vector<std::unique_ptr<QTemporaryDir>> swept;
    for (;; point += stride) {
        swept.push_back(std::move(m_dir));
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        makeFixture(confirms ? markerScript() : QByteArray("#!/bin/sh\nexit 0\n"), big);
        QSettings().remove("update/skippedVersion");
        const Run job = run({"--job", m_plan}, {{"INKVANE_CRASH_AFTER_FILE_OPERATION", QString::number(point)}}, true);
        if (!job.crashed)
            break; // past the job's last change
        ++kills;
        const QByteArray where = "killed after change " + QByteArray::number(point);
        const bool resultWritten = QFileInfo::exists(m_updates + "/result.txt");
        // The verdict follows the journal: a job stopped before the line of
        // its first change (a backup, an added file, a folder made) changed
        // nothing, and its version is offered again.
        bool changeRecorded = false;
        for (const QString &line : lines(readFile(m_updates + "/journal.txt")))
            changeRecorded = changeRecorded || (line.size() > 2 && line.at(1) == ' ' && QString("BAM").contains(line.at(0)));

        QString verdict;
        if (byStartRule) {
            verdict = verdictOfTheNextStarts();
            if (QTest::currentTestFailed())
                return;
            QVERIFY2(!QFileInfo::exists(m_updates + "/result.txt"), where.constData());
            QVERIFY2(!QFileInfo::exists(m_updates + "/journal.txt"), where.constData());
        } else {
            const Run recovered = run({"--recover", m_plan});
            QVERIFY2(!recovered.crashed && recovered.exitCode >= 0 && recovered.exitCode <= 1, where.constData());
            verdict = lines(readFile(m_updates + "/result.txt")).value(0).mid(7);
            const QStringList journal = lines(readFile(m_updates + "/journal.txt"));
            if (verdict == QLatin1String("ok")) {
                QCOMPARE(journal.last(), QStringLiteral("END"));
                QVERIFY2(!QFileInfo::exists(m_updates + "/backup"), where.constData());
                QVERIFY2(!QFileInfo::exists(m_updates + "/stage_6.1.0"), where.constData());
            } else {
                QVERIFY2(journal.isEmpty() || journal.last() == QLatin1String("ROLLEDBACK"), where.constData());
            }
            // The next start tells the same verdict, and skips the version
            // only after a roll-back.
            QString notice;
            startTheProgram(&notice);
            if (QTest::currentTestFailed())
                return;
            QVERIFY2(verdictOf(notice) == verdict, (where + ": the start told " + notice.toUtf8()).constData());
        }
        QVERIFY2(UpdateController::skippedVersion()
                     == (verdict == QLatin1String("rolled-back") ? QStringLiteral("6.1.0") : QString()),
                 (where + ": skipped " + UpdateController::skippedVersion().toUtf8()).constData());
        const QMap<QString, QByteArray> now = tree(m_install);
        QVERIFY2(now == m_oldTree || now == m_newTree, (where + ": a mix of the old and the new version").constData());
        if (now == m_newTree)
            QVERIFY2(verdict == QLatin1String("ok"), (where + ": new program, verdict " + verdict.toUtf8()).constData());
        else if (resultWritten)
            QVERIFY2(verdict == QLatin1String(changeRecorded ? "rolled-back" : "failed"),
                     (where + ": old program, verdict " + verdict.toUtf8()).constData());
        else
            QVERIFY2(verdict.isEmpty(), where.constData());
        beforeAnyChange += resultWritten && !changeRecorded ? 1 : 0;
        QVERIFY2(QFileInfo(m_install + "/plink").isSymLink(), where.constData());
    }
    // The sweep went through the whole job, its clean-up or roll-back included.
    QVERIFY2(point > (confirms ? 70 : 80), qPrintable(QString::number(point)));
    QVERIFY(kills > 0);
    qInfo("%d kills, %d of them before the line of the job's first change", kills, beforeAnyChange);
}

void TestUpdaterProgram::runningResultOfALiveInstallerIsLeftAlone()
{
    QProcess old;
    old.start("sleep", {"60"});
    QVERIFY(old.waitForStarted());
    m_plan = writePlan("pid=" + QByteArray::number(old.processId()) + "\n");
    QProcess installer;
    installer.start(INKVANE_UPDATER_PROGRAM, {"--job", m_plan});
    QVERIFY(installer.waitForStarted());
    // Waiting for the old program: the result says "running".
    QTRY_COMPARE_WITH_TIMEOUT(lines(readFile(m_updates + "/result.txt")).value(0), QStringLiteral("status=running"),
                              programWait);
    QString notice;
    startTheProgram(&notice);
    QVERIFY(notice.isEmpty());
    QCOMPARE(lines(readFile(m_updates + "/result.txt")).value(0), QStringLiteral("status=running"));
    // A recovery started by hand does not run beside the job either.
    QCOMPARE(run({"--recover", m_plan}).exitCode, 1);
    QCOMPARE(lines(readFile(m_updates + "/result.txt")).value(0), QStringLiteral("status=running"));
    QVERIFY(QFileInfo::exists(m_updates + "/stage_6.1.0"));

    installer.kill();
    QVERIFY(installer.waitForFinished(programWait));
    old.kill();
    old.waitForFinished();
    startTheProgram(&notice);
    QCOMPARE(notice, QStringLiteral("The update did not start"));
    QVERIFY(!QFileInfo::exists(m_updates + "/result.txt"));
    QCOMPARE(tree(m_install), m_oldTree);
}

void TestUpdaterProgram::namesWithANulAreRefused_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QByteArray>("planLine"); // added to the plan
    QTest::addColumn<QByteArray>("journal");  // written first when not null
    // To the system each of these names ends at its NUL: "..", one step out
    // of the program folder, the stage or the backup.
    const QByteArray climbing = QByteArray("..") + '\0' + "/planted.txt";
    for (const QString mode : {"--job", "--apply-files"}) {
        QTest::newRow(qPrintable(mode + " new=")) << mode << "new=" + climbing + "\n" << QByteArray();
        QTest::newRow(qPrintable(mode + " old=")) << mode << "old=" + climbing + "\n" << QByteArray();
    }
    const QByteArray journal = "BEGIN\nA " + climbing + "\nB " + climbing + "\n";
    for (const QString mode : {"--rollback-files", "--recover"})
        QTest::newRow(qPrintable(mode + " journal")) << mode << QByteArray() << journal;
}

void TestUpdaterProgram::namesWithANulAreRefused()
{
    QFETCH(QString, mode);
    QFETCH(QByteArray, planLine);
    QFETCH(QByteArray, journal);
    makeFixture(markerScript(), "big");
    writeUninstallEntry();
    m_plan = writePlan(planLine);
    // What a copy, a backup or a removal through the name would reach.
    QVERIFY(writeFile(m_updates + "/planted.txt", "planted"));
    QVERIFY(writeFile(m_dir->filePath("planted.txt"), "outside"));
    if (!journal.isNull())
        QVERIFY(writeFile(m_updates + "/journal.txt", journal));
    const QMap<QString, QByteArray> before = tree(m_install);

    const Run r = run({mode, m_plan});
    QCOMPARE(r.exitCode, 1);
    QCOMPARE(readFile(m_dir->filePath("planted.txt")), QByteArray("outside"));
    QCOMPARE(readFile(m_updates + "/planted.txt"), QByteArray("planted"));
    QCOMPARE(tree(m_install), before);
    const QString refused = "unsafe file name in the plan: ..?/planted.txt";
    const QString notUndone = "The update could not be undone: ..?/planted.txt and ..?/planted.txt are still the new "
                              "version.";
    // Refused before the journal began.
    if (mode == "--job") {
        QCOMPARE(fileLines(m_updates + "/result.txt").value(0), QStringLiteral("status=failed"));
        QCOMPARE(fileLines(m_updates + "/result.txt").value(3), "reason=" + refused);
        QVERIFY(!QFileInfo::exists(m_updates + "/journal.txt"));
    } else if (mode == "--apply-files") {
        QCOMPARE(QString::fromUtf8(r.err), refused + "\n");
        QVERIFY(!QFileInfo::exists(m_updates + "/journal.txt"));
    } else {
        if (mode == "--rollback-files")
            QCOMPARE(QString::fromUtf8(r.err), notUndone + "\n");
        else
            QCOMPARE(fileLines(m_updates + "/result.txt"),
                     (QStringList{"status=incomplete", "from=6.0.0", "to=6.1.0", "reason=" + notUndone}));
        // Not closed: it is not known what those entries stood for.
        QCOMPARE(readFile(m_updates + "/journal.txt"), journal);
    }
}

void TestUpdaterProgram::twoSpellingsAreOneFile_data()
{
    QTest::addColumn<QByteArray>("spelling");
    QTest::newRow("lib/./a.so") << QByteArray("lib/./a.so");
    QTest::newRow("lib//a.so") << QByteArray("lib//a.so");
    QTest::newRow("./lib/a.so") << QByteArray("./lib/a.so");
}

void TestUpdaterProgram::twoSpellingsAreOneFile()
{
    QFETCH(QByteArray, spelling);
    // A new version that closes at once, so the roll-back must find the old
    // file in the one backup that was made.
    makeFixture("#!/bin/sh\nexit 0\n", "big");
    m_plan = writePlan("new=" + spelling + "\n");
    QCOMPARE(run({"--job", m_plan}).exitCode, 1);
    QCOMPARE(fileLines(m_updates + "/result.txt").value(0), QStringLiteral("status=rolled-back"));
    const QStringList journal = fileLines(m_updates + "/journal.txt");
    QCOMPARE(journal.count("B lib/a.so"), 1);
    QCOMPARE(journal.count("R lib/a.so"), 1);
    QCOMPARE(readFile(m_install + "/lib/a.so"), QByteArray("old lib"));
    QCOMPARE(tree(m_install), m_oldTree);
}

void TestUpdaterProgram::oldNameInAnotherSpellingIsNotRemoved()
{
    makeFixture(markerScript(), "big");
    m_plan = writePlan("old=./lib/a.so\n");
    QCOMPARE(run({"--job", m_plan}).exitCode, 0);
    QCOMPARE(fileLines(m_updates + "/result.txt").value(0), QStringLiteral("status=ok"));
    QCOMPARE(readFile(m_install + "/lib/a.so"), QByteArray("new lib"));
    QCOMPARE(tree(m_install), m_newTree);
}

void TestUpdaterProgram::unsafeNamesAreRefusedBeforeAnyChange_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QString>("reason"); // as the kind of name makes it when null
    QTest::newRow("lib/../x") << QByteArray("lib/../x") << "unsafe file name in the plan: lib/../x";
    QTest::newRow("control byte") << QByteArray("lib/\x01" "a") << "unsafe file name in the plan: lib/?a";
    QTest::newRow("/x") << QByteArray("/x") << "unsafe file name in the plan: /x";
    QTest::newRow("a\\b") << QByteArray("a\\b") << "unsafe file name in the plan: a\\b";
    QTest::newRow("only dots") << QByteArray("./.") << "unsafe file name in the plan: ./.";
    QTest::newRow("C:x") << QByteArray("C:x") << "unsafe file name in the plan: C:x";
    QTest::newRow("..") << QByteArray("..") << "unsafe file name in the plan: ..";
    QTest::newRow(".") << QByteArray(".") << "unsafe file name in the plan: .";
    QTest::newRow("staged file missing") << QByteArray("lib/not-staged.so") << QString();
    QTest::newRow("name too long") << QByteArray(300, 'n') << QString();
    // No journal line holds it; it is told cut, with "…" after it.
    QTest::newRow("longer than any path") << QByteArray("a/").repeated(2100) + "x" << QString();
    // Names of 4,000 bytes in folders of their own: the journal's folder
    // lines alone would pass its top.
    QByteArray deep;
    for (int i = 0; i < 80; ++i)
        deep += (i ? "\nnew=d" : "d") + QByteArray::number(i) + QByteArray("/a").repeated(2000);
    QTest::newRow("journal past its top")
        << deep << "the update is too large to record: its journal could grow past 256 MiB";
}

void TestUpdaterProgram::unsafeNamesAreRefusedBeforeAnyChange()
{
    QFETCH(QByteArray, name);
    QFETCH(QString, reason);
    makeFixture(markerScript(), "big");
    m_plan = writePlan("new=" + name + "\n");
    QCOMPARE(run({"--job", m_plan}).exitCode, 1);
    const QString told
        = name.size() > 4095 ? QString::fromUtf8(name.left(4095)) + QChar(0x2026) : QString::fromUtf8(name);
    if (reason.isNull()) {
        reason = name.size() > 255 ? "the name of a new file is too long: " + told
                                   : "a new file is missing from the download: " + told;
    }
    // Nothing changed, so the verdict is "failed", no journal began, and the
    // version is offered again.
    QCOMPARE(fileLines(m_updates + "/result.txt"),
             (QStringList{"status=failed", "from=6.0.0", "to=6.1.0", "reason=" + reason}));
    QVERIFY(!QFileInfo::exists(m_updates + "/journal.txt"));
    QCOMPARE(tree(m_install), m_oldTree);
    QVERIFY(!QFileInfo::exists(m_dir->filePath("new-args.txt")));
    QTRY_VERIFY_WITH_TIMEOUT(readFile(m_dir->filePath("old-restarted")).contains("restarted"), programWait);
    QString notice;
    QString details;
    startTheProgram(&notice, &details);
    QCOMPARE(notice, QStringLiteral("The update did not start"));
    QVERIFY2(details.contains(reason), qPrintable(details));
    QCOMPARE(UpdateController::skippedVersion(), QString());
}

void TestUpdaterProgram::damagedLockStopsTheJob_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("a folder") << "folder";
    QTest::newRow("a link") << "link";
    QTest::newRow("a FIFO") << "fifo";
}

void TestUpdaterProgram::damagedLockStopsTheJob()
{
    QFETCH(QString, kind);
    const QString lock = m_updates + "/updater.lock";
    if (kind == "folder") {
        QVERIFY(QDir().mkpath(lock + "/inside"));
    } else if (kind == "link") {
        QVERIFY(writeFile(m_dir->filePath("elsewhere.lock"), QByteArray()));
        QVERIFY(QFile::link(m_dir->filePath("elsewhere.lock"), lock));
    } else {
        QCOMPARE(::mkfifo(QFile::encodeName(lock).constData(), 0644), 0);
    }
    QCOMPARE(run({"--job", m_plan}).exitCode, 1);
    QCOMPARE(fileLines(m_updates + "/result.txt"),
             (QStringList{"status=failed", "from=6.0.0", "to=6.1.0",
                          "reason=The installer's lock file is damaged: " + lock
                              + ". Remove it, then try the update again."}));
    QCOMPARE(tree(m_install), m_oldTree);
    QVERIFY(!QFileInfo::exists(m_updates + "/journal.txt"));
    QTRY_VERIFY_WITH_TIMEOUT(readFile(m_dir->filePath("old-restarted")).contains("restarted"), programWait);
    QCOMPARE(run({"--recover", m_plan}).exitCode, 1);

    // A start reports the verdict and leaves everything else where it is,
    // since it cannot tell whether an installer is at work.
    QStringList kept = QDir(m_updates).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System);
    kept.removeAll("result.txt");
    QString notice;
    startTheProgram(&notice);
    QCOMPARE(notice, QStringLiteral("The update did not start"));
    QCOMPARE(QDir(m_updates).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System), kept);
    QVERIFY(QFileInfo::exists(m_updates + "/stage_6.1.0/Inkvane_v6"));
    QCOMPARE(UpdateController::skippedVersion(), QString());
}

void TestUpdaterProgram::markerThatCannotBeRemovedStopsTheJob()
{
    QVERIFY(writeFile(m_updates + "/started.marker/inside.txt", "ok\n"));
    QCOMPARE(run({"--job", m_plan}).exitCode, 1);
    QCOMPARE(fileLines(m_updates + "/result.txt"),
             (QStringList{"status=failed", "from=6.0.0", "to=6.1.0",
                          "reason=The update's start marker could not be removed (" + m_updates
                              + "/started.marker); nothing was changed."}));
    QCOMPARE(tree(m_install), m_oldTree);
    QVERIFY(!QFileInfo::exists(m_updates + "/journal.txt"));
    QVERIFY(!QFileInfo::exists(m_dir->filePath("new-args.txt")));
}

void TestUpdaterProgram::rollBackThatCannotRestoreIsIncomplete()
{
    // The new version, before it closes, puts a folder where the roll-back
    // makes its copy of keep.txt, which no one can replace by a file.
    const QByteArray blocker = m_install.toUtf8() + "/keep.txt\\.inkvane-new-0123456789abcdef";
    makeFixture("#!/bin/sh\nmkdir -p \"" + blocker + "\" && echo x > \"" + blocker + "/inside\"\nexit 0\n", "big");
    QCOMPARE(run({"--job", m_plan}, {{"INKVANE_RETRY_PAUSE_MS", "1"}, {"INKVANE_SCRATCH_TOKEN", "0123456789abcdef"}}, true)
                 .exitCode,
             1);
    QCOMPARE(fileLines(m_updates + "/result.txt"),
             (QStringList{"status=incomplete", "from=6.0.0", "to=6.1.0",
                          "reason=The update could not be undone: keep.txt is still the new version."}));
    QCOMPARE(readFile(m_install + "/keep.txt"), QByteArray("new keep"));
    QCOMPARE(readFile(m_install + "/lib/a.so"), QByteArray("old lib"));
    QVERIFY(!fileLines(m_updates + "/journal.txt").contains("ROLLEDBACK"));
    QCOMPARE(readFile(m_updates + "/backup/keep.txt"), QByteArray("old keep"));

    // The next start tells it as a problem and tries again; once the folder
    // is gone the try after puts the old version back. The recoveries that
    // the starts run pause briefly between their tries.
    QVERIFY(QFile::remove(m_updates + "/run/InkvaneUpdater"));
    QVERIFY(QFile::copy(INKVANE_UPDATER_CRASH_DRIVER, m_updates + "/run/InkvaneUpdater"));
    qputenv("INKVANE_RETRY_PAUSE_MS", "1");
    const auto restorePause = qScopeGuard([] { qunsetenv("INKVANE_RETRY_PAUSE_MS"); });
    QString notice;
    QString details;
    startTheProgram(&notice, &details);
    QCOMPARE(notice, QStringLiteral("The update could not be undone"));
    QCOMPARE(details, QStringLiteral("The update could not be undone: keep.txt is still the new version."));
    QCOMPARE(UpdateController::skippedVersion(), QString());
    QVERIFY(QDir(QString::fromUtf8(blocker)).removeRecursively());
    startTheProgram(&notice);
    QCOMPARE(notice, QStringLiteral("The update could not be undone"));
    startTheProgram(&notice);
    QCOMPARE(notice, QStringLiteral("The update was undone"));
    QCOMPARE(tree(m_install), m_oldTree);
}

void TestUpdaterProgram::fileWhereTheUpdateNeedsAFolderIsRolledBack()
{
    // The installed version has a file where the new one has a folder: the
    // new file cannot be put there, and nothing was ever at its name.
    QVERIFY(writeFile(m_install + "/added", "an old file"));
    makeFixture(markerScript(), "big");
    QCOMPARE(run({"--job", m_plan}, {{"INKVANE_RETRY_PAUSE_MS", "1"}}, true).exitCode, 1);
    QCOMPARE(fileLines(m_updates + "/result.txt"),
             (QStringList{"status=rolled-back", "from=6.0.0", "to=6.1.0",
                          "reason=could not replace added/nested/deep/file.txt"}));
    QCOMPARE(tree(m_install), m_oldTree);
    QCOMPARE(fileLines(m_updates + "/journal.txt").last(), QStringLiteral("ROLLEDBACK"));
}

void TestUpdaterProgram::failedWritesEndOldOrNew_data()
{
    QTest::addColumn<bool>("confirms");
    QTest::addColumn<bool>("fromThereOn");
    QTest::addColumn<int>("offset");
    // As in the kill test, each row starts at another write.
    QTest::newRow("confirming job, one write fails") << true << false << 0;
    QTest::newRow("confirming job, every write from one on fails") << true << true << 1;
    QTest::newRow("rolling-back job, one write fails") << false << false << 2;
    QTest::newRow("rolling-back job, every write from one on fails") << false << true << 3;
}

// A write to the journal, the result or a copied file fails with ENOSPC at
// the N-th write (once, or from there on, as a disk that stays full), for
// every N of the job; the suite takes every few, scripts/kill-sweep.sh all.
void TestUpdaterProgram::failedWritesEndOldOrNew()
{
    QFETCH(bool, confirms);
    QFETCH(bool, fromThereOn);
    QFETCH(int, offset);
    const int stride = killStride();
    int failing = 1 + offset % stride;
    int failures = 0;
    std::vector<std::unique_ptr<QTemporaryDir>> swept;
    for (;; failing += stride) {
        swept.push_back(std::move(m_dir));
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        makeFixture(confirms ? markerScript() : QByteArray("#!/bin/sh\nexit 0\n"), "big");
        QSettings().remove("update/skippedVersion");
        const QString fired = m_dir->filePath("write-failed");
        const Run job = run({"--job", m_plan},
                            {{fromThereOn ? "INKVANE_FAIL_WRITES_FROM" : "INKVANE_FAIL_WRITE", QString::number(failing)},
                             {"INKVANE_FAIL_REPORT", fired},
                             {"INKVANE_RETRY_PAUSE_MS", "1"}},
                            true);
        QVERIFY(!job.crashed);
        if (!QFileInfo::exists(fired))
            break; // past the job's last write
        ++failures;
        checkTheVerdictAfterAFailedWrite("write " + QByteArray::number(failing) + " failed", confirms);
        if (QTest::currentTestFailed())
            return;
    }
    QVERIFY2(failing > 30, qPrintable(QString::number(failing)));
    QVERIFY(failures > 0);
    qInfo("%d failed writes", failures);
}

void TestUpdaterProgram::checkTheVerdictAfterAFailedWrite(const QByteArray &where, bool confirms)
{
    const QStringList result = fileLines(m_updates + "/result.txt");
    const QString status = result.value(0).mid(7);
    const QString reason = result.value(3).mid(7);
    const QStringList journal = fileLines(m_updates + "/journal.txt");
    const bool journalOpen = !journal.isEmpty() && !journal.contains("END") && !journal.contains("ROLLEDBACK");
    const QMap<QString, QByteArray> after = tree(m_install);
    const QByteArray told = where + ": " + status.toUtf8() + " (" + reason.toUtf8() + ")";
    if (status == QLatin1String("ok")) {
        QVERIFY2(after == m_newTree, told.constData());
    } else if (status == QLatin1String("rolled-back") || status == QLatin1String("failed")) {
        QVERIFY2(after == m_oldTree, told.constData());
        QVERIFY2(!journalOpen, told.constData());
        // The cause is told, not a made-up one.
        if (confirms)
            QVERIFY2(reason.contains("No space left on device") || reason.startsWith("could not "), told.constData());
    } else if (status == QLatin1String("incomplete")) {
        QVERIFY2(journalOpen, told.constData());
        QVERIFY2(reason.startsWith("The update could not be undone: "), told.constData());
    } else {
        // No verdict could be written: the folder is as it was, or the
        // journal holds what a start needs to settle it.
        QVERIFY2(status.isEmpty() || status == QLatin1String("running"), told.constData());
        QVERIFY2(after == m_oldTree || journalOpen || (after == m_newTree && !journal.isEmpty()), told.constData());
    }

    // The next starts agree with the verdict and with the folder.
    QString first;
    QString verdict;
    for (int start = 0; start < 3 && (verdict.isEmpty() || verdict == QLatin1String("incomplete")); ++start) {
        QString notice;
        startTheProgram(&notice);
        if (QTest::currentTestFailed())
            return;
        verdict = verdictOf(notice);
        if (start == 0)
            first = verdict;
    }
    if (status == QLatin1String("ok") || status == QLatin1String("rolled-back") || status == QLatin1String("failed")
        || status == QLatin1String("incomplete"))
        QVERIFY2(first == status, (told + ", first start: " + first.toUtf8()).constData());
    const QMap<QString, QByteArray> settled = tree(m_install);
    QVERIFY2(settled == m_oldTree || settled == m_newTree, (told + ": a mix of old and new at last").constData());
    if (settled == m_newTree)
        QVERIFY2(verdict == QLatin1String("ok"), (told + ", at last " + verdict.toUtf8()).constData());
    else
        QVERIFY2(verdict == QLatin1String("rolled-back") || verdict == QLatin1String("failed")
                     || (verdict.isEmpty() && status.isEmpty() && journal.isEmpty()),
                 (told + ", old at last, " + verdict.toUtf8()).constData());
    QCOMPARE(UpdateController::skippedVersion(),
             verdict == QLatin1String("rolled-back") ? QStringLiteral("6.1.0") : QString());
    QVERIFY2(!QFileInfo::exists(m_updates + "/journal.txt"), where.constData());
}

namespace {

QByteArray skipWithoutMount(const SmallDisk &disk)
{
    return ("no small tmpfs could be mounted (" + disk.refusal()
            + "); the failed writes of the crash driver cover the same roads")
        .toUtf8();
}

} // namespace

void TestUpdaterProgram::programFolderThatFillsIsRolledBack()
{
    QVERIFY2(!QStandardPaths::findExecutable("mount").isEmpty(), "mount is missing: run scripts/install-deps.sh");
    const SmallDisk disk(m_dir->filePath("install"), "1m");
    if (!disk.isMounted())
        QSKIP(skipWithoutMount(disk).constData());
    // The big file does not fit beside the old ones; the files before it do.
    makeFixture(markerScript(), QByteArray(3 * 1024 * 1024, 'b'));
    if (QTest::currentTestFailed())
        return;
    const Run r = run({"--job", m_plan}, {{"INKVANE_RETRY_PAUSE_MS", "1"}}, true);
    QCOMPARE(r.exitCode, 1);
    QCOMPARE(tree(m_install), m_oldTree);
    QCOMPARE(fileLines(m_updates + "/result.txt"),
             (QStringList{"status=rolled-back", "from=6.0.0", "to=6.1.0", "reason=could not replace big.bin"}));
    QString notice;
    QString details;
    startTheProgram(&notice, &details);
    QCOMPARE(notice, QStringLiteral("The update was undone"));
    QCOMPARE(details, QStringLiteral("could not replace big.bin"));
}

void TestUpdaterProgram::fullUpdatesFolderChangesNothing()
{
    QVERIFY2(!QStandardPaths::findExecutable("mount").isEmpty(), "mount is missing: run scripts/install-deps.sh");
    // Room for the fixture, whose installer's copy is large in some builds.
    const qint64 room = QFileInfo(INKVANE_UPDATER_PROGRAM).size() + 4 * 1024 * 1024;
    const SmallDisk disk(m_dir->filePath("updates"), QString::number(room / 1024) + "k");
    if (!disk.isMounted())
        QSKIP(skipWithoutMount(disk).constData());
    makeFixture(markerScript(), "big");
    if (QTest::currentTestFailed())
        return;
    QFile filler(m_updates + "/filler");
    QVERIFY(filler.open(QIODevice::WriteOnly));
    const QByteArray block(64 * 1024, 'f');
    while (filler.write(block) == block.size() && filler.flush()) {
    }
    filler.close();
    QVERIFY(!writeFile(m_updates + "/probe.txt", block));

    QCOMPARE(run({"--job", m_plan}).exitCode, 1);
    QCOMPARE(tree(m_install), m_oldTree);
    QVERIFY(fileLines(m_updates + "/journal.txt").isEmpty());
    QVERIFY(fileLines(m_updates + "/result.txt").isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(readFile(m_dir->filePath("old-restarted")).contains("restarted"), programWait);
    QVERIFY(!QFileInfo::exists(m_dir->filePath("new-args.txt")));
    QString notice;
    startTheProgram(&notice);
    QCOMPARE(notice, QString());
    QCOMPARE(tree(m_install), m_oldTree);
}

void TestUpdaterProgram::elevatedStepRefusesSecondNames_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("secondName"); // relative to the updates folder
    QTest::addColumn<QString>("error");
    QTest::newRow("a staged file") << "--apply-files" << "stage_6.1.0/keep.txt" << "refused %1, which has a second name";
    QTest::newRow("the journal, applying")
        << "--apply-files" << "journal.txt" << "The update could not record its progress (Too many links).";
    QTest::newRow("a backup") << "--rollback-files" << "backup/keep.txt"
                              << "The update could not be undone: keep.txt is still the new version.";
    QTest::newRow("the journal, rolling back")
        << "--rollback-files" << "journal.txt" << "The update could not be undone: its journal could not be read.";
}

void TestUpdaterProgram::elevatedStepRefusesSecondNames()
{
    QFETCH(QString, mode);
    QFETCH(QString, secondName);
    QFETCH(QString, error);
    makeFixture(markerScript(), "big");
    writeUninstallEntry();
    if (mode == "--rollback-files") {
        QVERIFY(writeFile(m_updates + "/journal.txt", "BEGIN\nB keep.txt\nR keep.txt\n"));
        QVERIFY(writeFile(m_install + "/keep.txt", "new keep"));
    }
    // A file that the account could not read or write, given a second name
    // in its own folder.
    const QString secret = m_dir->filePath("secret.txt");
    QVERIFY(writeFile(secret, "BEGIN\nB keep.txt\nsecret\n"));
    const QString linked = m_updates + "/" + secondName;
    QFile::remove(linked);
    QVERIFY(QDir().mkpath(QFileInfo(linked).absolutePath()));
    QCOMPARE(::link(QFile::encodeName(secret).constData(), QFile::encodeName(linked).constData()), 0);
    const QMap<QString, QByteArray> before = tree(m_install);

    const Run r = run({mode, m_plan});
    QCOMPARE(r.exitCode, 1);
    QCOMPARE(QString::fromUtf8(r.err), (error.contains("%1") ? error.arg(linked) : error) + "\n");
    QCOMPARE(readFile(secret), QByteArray("BEGIN\nB keep.txt\nsecret\n"));
    // The files replaced before the refusal go back as the job would put them.
    if (secondName.startsWith("stage"))
        QCOMPARE(run({"--rollback-files", m_plan}).exitCode, 0);
    QCOMPARE(tree(m_install), before);
}

void TestUpdaterProgram::oversizedPlanAndJournalAreRefused()
{
    writeUninstallEntry();
    const QByteArray plan = readFile(m_plan);
    // Holes, not bytes: the reader must refuse the size before it reads.
    QFile planFile(m_plan);
    QVERIFY(planFile.resize(qint64(6) << 30));
    for (const char *mode : {"--apply-files", "--rollback-files"}) {
        const Run r = run({mode, m_plan});
        QVERIFY(!r.crashed);
        QCOMPARE(r.exitCode, 2);
        QCOMPARE(r.err, QByteArray("cannot open the plan file\n"));
    }
    // The job cannot read it either, but still says so and gives the user
    // the old program back, from the keys that begin every plan.
    QCOMPARE(run({"--job", m_plan}).exitCode, 1);
    QCOMPARE(fileLines(m_updates + "/result.txt"),
             (QStringList{"status=failed", "from=6.0.0", "to=6.1.0",
                          "reason=The update's plan could not be read (cannot open the plan file); nothing was "
                          "changed."}));
    QTRY_VERIFY_WITH_TIMEOUT(readFile(m_dir->filePath("old-restarted")).contains("restarted"), programWait);
    QVERIFY(!QFileInfo::exists(m_updates + "/journal.txt"));
    QCOMPARE(tree(m_install), m_oldTree);
    QString notice;
    startTheProgram(&notice);
    QCOMPARE(notice, QStringLiteral("The update did not start"));
    QCOMPARE(UpdateController::skippedVersion(), QString());

    QVERIFY(writeFile(m_plan, plan));
    QVERIFY(writeFile(m_updates + "/journal.txt", "BEGIN\nB keep.txt\n"));
    QFile journal(m_updates + "/journal.txt");
    QVERIFY(journal.resize(2 * 1024 * 1024));
    const Run r = run({"--rollback-files", m_plan});
    QCOMPARE(r.exitCode, 1);
    QCOMPARE(r.err, QByteArray("The update could not be undone: its journal could not be read.\n"));
    QCOMPARE(tree(m_install), m_oldTree);
}

void TestUpdaterProgram::startedProgramsHoldNoInstallerFile()
{
    const QByteArray listing = m_dir->filePath("descriptors.txt").toUtf8();
    makeFixture("#!/bin/sh\nls -l /proc/$$/fd > \"" + listing + "\"\n"
                "[ \"$1\" = --update-marker ] && echo ok > \"$2\"\nexit 0\n",
                "big");
    QCOMPARE(run({"--job", m_plan}).exitCode, 0);
    const QByteArray descriptors = readFile(QString::fromUtf8(listing));
    QVERIFY(!descriptors.isEmpty());
    QVERIFY2(!descriptors.contains(m_updates.toUtf8()), descriptors.constData());
}

void TestUpdaterProgram::resultAndLogReplaceNoLinkTarget()
{
    const QString outsideResult = m_dir->filePath("outside-result.txt");
    const QString outsideLog = m_dir->filePath("outside-log.txt");
    QVERIFY(writeFile(outsideResult, "outside result"));
    QVERIFY(writeFile(outsideLog, "outside log"));
    QVERIFY(QFile::link(outsideResult, m_updates + "/result.txt"));
    QVERIFY(QFile::link(outsideLog, m_updates + "/updater.log"));
    QCOMPARE(run({"--job", m_plan}).exitCode, 0);
    QCOMPARE(readFile(outsideResult), QByteArray("outside result"));
    QCOMPARE(readFile(outsideLog), QByteArray("outside log"));
    QVERIFY(!QFileInfo(m_updates + "/result.txt").isSymLink());
    QCOMPARE(fileLines(m_updates + "/result.txt").value(0), QStringLiteral("status=ok"));
}

// Stages `count` added files of 200-byte names below "many/", as a large
// release brings them, and returns their plan lines; the new tree holds them.
QByteArray TestUpdaterProgram::stageManyFiles(int count, QStringList *names)
{
    QByteArray planLines;
    for (int i = 0; i < count; ++i) {
        const QByteArray number = QByteArray::number(i).rightJustified(6, '0');
        const QByteArray name = "many/" + number + QByteArray(200 - 5 - 6, 'n');
        const QString path = m_updates + "/stage_6.1.0/" + QString::fromUtf8(name);
        if (!writeFile(path, "file " + number))
            return {};
        m_newTree.insert(QString::fromUtf8(name), "file " + number);
        names->append(QString::fromUtf8(name));
        planLines += "new=" + name + "\n";
    }
    m_newTree.insert("many", "<dir>");
    return planLines;
}

void TestUpdaterProgram::largeReleaseIsRolledBackWhole_data()
{
    QTest::addColumn<int>("count");
    // A plan of 0.62 MB whose journal (two lines a file) grows past 1 MiB.
    QTest::newRow("3,000 files") << 3000;
    QTest::newRow("20,000 files") << 20000;
}

// Added files of 200-byte names, and a new version that fails: the bound of
// the journal follows from the plan, so the roll-back reads it whole. A
// fixture of its own on a memory disk keeps the thousands of syncs quick.
void TestUpdaterProgram::largeReleaseIsRolledBackWhole()
{
    QFETCH(int, count);
    const SmallDisk disk(m_dir->path(), "512m");
    if (!disk.isMounted())
        qInfo("no memory disk (%s): the files go to the ordinary one, slower", qPrintable(disk.refusal()));
    makeFixture("#!/bin/sh\nexit 0\n", "big");
    QStringList names;
    const QByteArray many = stageManyFiles(count, &names);
    QVERIFY(!many.isEmpty());
    m_plan = writePlan(many);
    if (count == 3000)
        QVERIFY(QFileInfo(m_plan).size() < 1024 * 1024);

    QCOMPARE(run({"--job", m_plan}).exitCode, 1);
    QCOMPARE(fileLines(m_updates + "/result.txt"),
             (QStringList{"status=rolled-back", "from=6.0.0", "to=6.1.0",
                          "reason=the new version closed straight after starting"}));
    QVERIFY2(QFileInfo(m_updates + "/journal.txt").size() > 1024 * 1024,
             qPrintable(QString::number(QFileInfo(m_updates + "/journal.txt").size())));
    QCOMPARE(fileLines(m_updates + "/journal.txt").last(), QStringLiteral("ROLLEDBACK"));
    QCOMPARE(tree(m_install), m_oldTree);
    QTRY_VERIFY_WITH_TIMEOUT(readFile(m_dir->filePath("old-restarted")).contains("restarted"), programWait);
}

// A release of 20,000 added files, its job killed after the 15,000th: the
// next start reads the journal (6 MB by then) within the same bound as the
// installer and has the recovery put the old version back.
void TestUpdaterProgram::largeReleaseKilledLateIsRecoveredAtStart()
{
    const SmallDisk disk(m_dir->path(), "512m");
    if (!disk.isMounted())
        qInfo("no memory disk (%s): the files go to the ordinary one, slower", qPrintable(disk.refusal()));
    makeFixture(markerScript(), "big");
    QStringList names;
    const QByteArray many = stageManyFiles(20000, &names);
    QVERIFY(!many.isEmpty());
    m_plan = writePlan(many);
    // BEGIN, the scratch token and the fixture's own 15 lines, the folder
    // "many", then an "A" and an "R" line for each added file.
    const int killedAfter = 15000;
    const int line = 2 + 15 + 1 + 2 * killedAfter;
    const Run job = run({"--job", m_plan}, {{"INKVANE_CRASH_AFTER_JOURNAL_LINE", QString::number(line)}}, true);
    QVERIFY(job.crashed);
    QCOMPARE(fileLines(m_updates + "/journal.txt").last(), "R " + names.at(killedAfter - 1));
    QCOMPARE(QDir(m_install + "/many").entryList(QDir::Files).size(), killedAfter);
    QVERIFY(QFileInfo(m_updates + "/journal.txt").size() > 1024 * 1024);

    QString notice;
    QString details;
    startTheProgram(&notice, &details);
    QCOMPARE(tree(m_install), m_oldTree);
    QCOMPARE(fileLines(m_updates + "/result.txt").value(0), QStringLiteral("status=rolled-back"));
    startTheProgram(&notice, &details);
    QCOMPARE(notice, QStringLiteral("The update was undone"));
    QCOMPARE(details, QStringLiteral("The update was interrupted and has been undone."));
    QCOMPARE(tree(m_install), m_oldTree);
}

// A plan of 2 MB, past the bound of earlier installers: most of it old
// names that the installed version no longer has.
void TestUpdaterProgram::planOfTwoMegabytesIsInstalled()
{
    QByteArray gone;
    for (int i = 0; i < 10000; ++i)
        gone += "old=" + ("gone/" + QByteArray::number(i).rightJustified(6, '0') + QByteArray(189, 'g')) + "\n";
    m_plan = writePlan(gone);
    QVERIFY(QFileInfo(m_plan).size() > 2 * 1000 * 1000);
    QCOMPARE(run({"--job", m_plan}).exitCode, 0);
    QCOMPARE(fileLines(m_updates + "/result.txt"), (QStringList{"status=ok", "from=6.0.0", "to=6.1.0", "reason="}));
    QCOMPARE(tree(m_install), m_newTree);
    QString notice;
    startTheProgram(&notice);
    QCOMPARE(notice, QStringLiteral("Inkvane updated"));
    QVERIFY(!QFileInfo::exists(m_updates + "/journal.txt"));
}

// A journal of 3 GiB (its lines, then a hole) that records a change: no
// start may take it for an empty one and clean up the journal, the plan and
// the backups of a program folder that holds a mix of two versions.
void TestUpdaterProgram::hugeJournalAtStartIsKept()
{
    makeFixture(markerScript(), "big");
    QVERIFY(writeFile(m_updates + "/backup/keep.txt", "old keep"));
    QVERIFY(writeFile(m_install + "/keep.txt", "new keep"));
    const QMap<QString, QByteArray> mixed = tree(m_install);
    QVERIFY(writeFile(m_updates + "/journal.txt", "BEGIN\nB keep.txt\nR keep.txt\n"));
    QVERIFY(writeFile(m_updates + "/result.txt", "status=running\nfrom=6.0.0\nto=6.1.0\nreason=\n"));
    QFile journal(m_updates + "/journal.txt");
    QVERIFY(journal.resize(qint64(3) << 30));

    QString notice;
    QString details;
    startTheProgram(&notice, &details);
    // The recovery ran, and could not read it either.
    QCOMPARE(fileLines(m_updates + "/result.txt"),
             (QStringList{"status=incomplete", "from=6.0.0", "to=6.1.0",
                          "reason=The update could not be undone: its journal could not be read."}));
    QCOMPARE(QFileInfo(m_updates + "/journal.txt").size(), qint64(3) << 30);
    QCOMPARE(readFile(m_updates + "/backup/keep.txt"), QByteArray("old keep"));
    QVERIFY(QFileInfo::exists(m_plan));
    QVERIFY(QFileInfo::exists(m_updates + "/stage_6.1.0/keep.txt"));
    QCOMPARE(tree(m_install), mixed);
    // The next start tells the user.
    startTheProgram(&notice, &details);
    QCOMPARE(notice, QStringLiteral("The update could not be undone"));
    QCOMPARE(details, QStringLiteral("The update could not be undone: its journal could not be read."));
    QCOMPARE(QFileInfo(m_updates + "/journal.txt").size(), qint64(3) << 30);
    QCOMPARE(readFile(m_updates + "/backup/keep.txt"), QByteArray("old keep"));
}

void TestUpdaterProgram::scratchNamesAreNoFileOfTheRelease_data()
{
    QTest::addColumn<bool>("confirms");
    QTest::newRow("confirmed") << true;
    QTest::newRow("rolled back") << false;
}

// Files named as the installer's scratch files once were, in the release
// and in the old program (in no list), are files like any other.
void TestUpdaterProgram::scratchNamesAreNoFileOfTheRelease()
{
    QFETCH(bool, confirms);
    QVERIFY(writeFile(m_install + "/keep.txt.inkvane-new", "old, in no list"));
    QVERIFY(writeFile(m_install + "/.inkvane-write-test", "old, in no list"));
    makeFixture(confirms ? markerScript() : QByteArray("#!/bin/sh\nexit 0\n"), "big");
    QVERIFY(writeFile(m_updates + "/stage_6.1.0/lib/a.so.inkvane-new", "new, listed"));
    QVERIFY(writeFile(m_updates + "/stage_6.1.0/lib/late.so", "new, listed after"));
    m_newTree.insert("lib/a.so.inkvane-new", "new, listed");
    m_newTree.insert("lib/late.so", "new, listed after");
    // Put in place before the file whose scratch name it has.
    QVERIFY(writeFile(m_updates + "/stage_6.1.0/lib/late.so.inkvane-new", "new, listed first"));
    m_newTree.insert("lib/late.so.inkvane-new", "new, listed first");
    m_plan = writePlan("new=lib/a.so.inkvane-new\nnew=lib/late.so.inkvane-new\nnew=lib/late.so\n");

    QCOMPARE(run({"--job", m_plan}).exitCode, confirms ? 0 : 1);
    QCOMPARE(fileLines(m_updates + "/result.txt").value(0),
             confirms ? QStringLiteral("status=ok") : QStringLiteral("status=rolled-back"));
    QCOMPARE(tree(m_install), confirms ? m_newTree : m_oldTree);
    QCOMPARE(readFile(m_install + "/keep.txt.inkvane-new"), QByteArray("old, in no list"));
    QCOMPARE(readFile(m_install + "/.inkvane-write-test"), QByteArray("old, in no list"));
}

// Every file is back but the journal's closing line cannot be written: the
// user is told once that the update was undone, and no later start undoes
// it again.
void TestUpdaterProgram::closingLineThatCannotBeWrittenIsToldOnce_data()
{
    QTest::addColumn<int>("startsThatCannotWrite");
    QTest::newRow("the start closes the journal") << 0;
    QTest::newRow("the first start cannot close it either") << 1;
    QTest::newRow("two starts cannot close it") << 2;
}

void TestUpdaterProgram::closingLineThatCannotBeWrittenIsToldOnce()
{
    QFETCH(int, startsThatCannotWrite);
    makeFixture("#!/bin/sh\nexit 0\n", "big");
    QCOMPARE(run({"--job", m_plan}, {{"INKVANE_FAIL_JOURNAL_LINE", "ROLLEDBACK"}}, true).exitCode, 1);
    QCOMPARE(fileLines(m_updates + "/result.txt").value(0), QStringLiteral("status=rolled-back"));
    QVERIFY(!fileLines(m_updates + "/journal.txt").contains("ROLLEDBACK"));
    QCOMPARE(tree(m_install), m_oldTree);

    // An immutable journal refuses every write, the start's and that of the
    // recovery it begins, even to root.
    const QString journal = m_updates + "/journal.txt";
    const auto setImmutable = [&journal](bool on) {
        const int fd = ::open(QFile::encodeName(journal).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        int flags = 0;
        bool done = fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
        done = done && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        if (fd >= 0)
            ::close(fd);
        return done;
    };
    const auto writable = qScopeGuard([&] { setImmutable(false); });
    QStringList notices;
    for (int start = 0; start < 3; ++start) {
        if (start < startsThatCannotWrite)
            QVERIFY2(setImmutable(true), "the journal could not be made immutable");
        QString notice;
        startTheProgram(&notice);
        if (!notice.isEmpty())
            notices << notice;
        // A recovery that a start may begin has had its time to write.
        QTRY_VERIFY_WITH_TIMEOUT(!Platform::isLockedByAnotherProcess(m_updates + "/updater.lock"), programWait);
        if (start < startsThatCannotWrite) {
            QVERIFY(fileLines(journal).size() > 1);
            QVERIFY(!fileLines(journal).contains("ROLLEDBACK"));
            QVERIFY(setImmutable(false));
        }
    }
    // A recovery that a start began in the background may take the lock only
    // after the wait above, and so still be at work at the next start, which
    // then leaves the closing to a later one: starts go on until it is done.
    for (int more = 0; more < 3 && QFileInfo::exists(journal); ++more) {
        QString notice;
        startTheProgram(&notice);
        if (!notice.isEmpty())
            notices << notice;
        QTRY_VERIFY_WITH_TIMEOUT(!Platform::isLockedByAnotherProcess(m_updates + "/updater.lock"), programWait);
    }
    QCOMPARE(notices, QStringList{"The update was undone"});
    QCOMPARE(tree(m_install), m_oldTree);
    QVERIFY(!QFileInfo::exists(journal));
    QCOMPARE(UpdateController::skippedVersion(), QStringLiteral("6.1.0"));
}

// A file that the update removed and whose backup is gone is not "the new
// version": it could not be put back.
void TestUpdaterProgram::rollBackNamesWhatItCouldNotPutBack()
{
    writeUninstallEntry();
    QCOMPARE(run({"--apply-files", m_plan}).exitCode, 0);
    QVERIFY(QFile::remove(m_updates + "/backup/gone.txt"));
    QVERIFY(QFile::remove(m_updates + "/backup/keep.txt"));
    const Run r = run({"--rollback-files", m_plan}, {{"INKVANE_RETRY_PAUSE_MS", "1"}}, true);
    QCOMPARE(r.exitCode, 1);
    QCOMPARE(r.err, QByteArray("The update could not be undone: keep.txt is still the new version; gone.txt could not "
                               "be put back.\n"));
    QVERIFY(!fileLines(m_updates + "/journal.txt").contains("ROLLEDBACK"));
    QCOMPARE(readFile(m_install + "/lib/a.so"), QByteArray("old lib"));
}

void TestUpdaterProgram::rollBackWithoutItsBackupsEndsAndNamesThem_data()
{
    QTest::addColumn<QString>("mode");
    QTest::newRow("--recover") << "--recover";
    QTest::newRow("--rollback-files") << "--rollback-files";
}

// The backup folder of an update of 1,000 replaced and 1,000 removed files
// is lost. Each missing backup is known at its first look, not waited for
// (20 tries 250 ms apart were 2.6 hours here): the roll-back ends, leaves
// every file as it is and the journal open for another try, and names, in
// the words of a roll-back that could not put a file back, the files that
// are still new and those that could not be put back, the last first.
void TestUpdaterProgram::rollBackWithoutItsBackupsEndsAndNamesThem()
{
    QFETCH(QString, mode);
    if (mode == QLatin1String("--rollback-files"))
        writeUninstallEntry();
    QByteArray journal = "BEGIN\nS 0123456789abcdef\n";
    QStringList replaced;
    QStringList removed;
    for (int i = 0; i < 1000; ++i) {
        replaced.prepend(QStringLiteral("lib/replaced-%1.so").arg(i));
        QVERIFY(writeFile(m_install + "/" + replaced.first(), "new"));
        journal += "B " + replaced.first().toUtf8() + "\nR " + replaced.first().toUtf8() + "\n";
    }
    for (int i = 0; i < 1000; ++i) {
        removed.prepend(QStringLiteral("lib/removed-%1.so").arg(i));
        journal += "B " + removed.first().toUtf8() + "\nD " + removed.first().toUtf8() + "\n";
    }
    QVERIFY(writeFile(m_updates + "/journal.txt", journal));
    QVERIFY(writeFile(m_updates + "/result.txt", "status=running\nfrom=6.0.0\nto=6.1.0\nreason=\n"));
    QVERIFY(!QFileInfo::exists(m_updates + "/backup"));
    const QMap<QString, QByteArray> before = tree(m_install);

    const Run r = run({mode, m_plan});
    QCOMPARE(r.exitCode, 1);
    const QString reason = "The update could not be undone: " + replaced.mid(0, 3).join(", ")
        + " and 997 more are still the new version; " + removed.mid(0, 3).join(", ")
        + " and 997 more could not be put back.";
    if (mode == QLatin1String("--recover"))
        QCOMPARE(fileLines(m_updates + "/result.txt"),
                 (QStringList{"status=incomplete", "from=6.0.0", "to=6.1.0", "reason=" + reason}));
    else
        QCOMPARE(QString::fromUtf8(r.err), reason + "\n");
    QCOMPARE(readFile(m_updates + "/journal.txt"), journal);
    QCOMPARE(tree(m_install), before);
}

// A plan of one name of 30 MB, "a/" 15 million times, beside a journal of
// 1.5 GiB (a hole): every reader refuses the journal unread (the job leaves
// it, which may record any change, to the recovery), the job refuses the
// name before its journal begins, and none takes the memory of what it
// refuses.
void TestUpdaterProgram::hugeNamePlanIsRefusedInLittleMemory()
{
    QVERIFY2(!QStandardPaths::findExecutable("time", {"/usr/bin"}).isEmpty(),
             "/usr/bin/time is missing: run scripts/install-deps.sh");
    writeUninstallEntry();
    const QByteArray climbing = QByteArray("a/").repeated(15000000);
    m_plan = writePlan("new=" + climbing + "\n");
    QVERIFY(writeFile(m_updates + "/journal.txt", "BEGIN\nB keep.txt\n"));
    QFile journal(m_updates + "/journal.txt");
    QVERIFY(journal.resize(qint64(1536) << 20));
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizers' shadow and quarantine come on top of what it holds.
    constexpr long largestKilobytes = 400 * 1024;
#else
    constexpr long largestKilobytes = 100 * 1024;
#endif
    const QString unreadable = "The update could not be undone: its journal could not be read.";
    const QStringList incomplete{"status=incomplete", "from=6.0.0", "to=6.1.0", "reason=" + unreadable};
    for (const QString mode : {"--rollback-files", "--recover", "--job", "--job without the journal"}) {
        if (mode == "--job without the journal")
            QVERIFY(QFile::remove(m_updates + "/journal.txt"));
        long peak = 0;
        const Run r = runMeasured({mode.left(mode.indexOf(' ') < 0 ? mode.size() : mode.indexOf(' ')), m_plan}, &peak);
        QVERIFY2(!r.crashed, qPrintable(mode));
        QVERIFY2(peak > 0 && peak < largestKilobytes, qPrintable(mode + ": " + QString::number(peak) + " KB"));
        QCOMPARE(r.exitCode, 1);
        if (mode == "--rollback-files")
            QCOMPARE(QString::fromUtf8(r.err), unreadable + "\n");
        else if (mode == "--recover" || mode == "--job")
            QCOMPARE(fileLines(m_updates + "/result.txt"), incomplete);
        else
            QCOMPARE(fileLines(m_updates + "/result.txt"),
                     (QStringList{"status=failed", "from=6.0.0", "to=6.1.0",
                                  "reason=the name of a new file is too long: " + QString::fromUtf8(climbing.left(4095))
                                      + QChar(0x2026)}));
        if (mode != "--job without the journal")
            QCOMPARE(QFileInfo(m_updates + "/journal.txt").size(), qint64(1536) << 20);
        QCOMPARE(tree(m_install), m_oldTree);
    }
    // Started once, by the job that refused the name; the one beside the
    // journal started none.
    QTRY_VERIFY_WITH_TIMEOUT(startsIn(m_dir->filePath("old-restarted")) > 0, programWait);
    QCOMPARE(startsIn(m_dir->filePath("old-restarted")), 1);
}

void TestUpdaterProgram::journalThatIsNoFileIsNoJournal_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("error");
    QTest::newRow("a folder") << "folder" << "Is a directory";
    QTest::newRow("a link") << "link" << "Too many levels of symbolic links";
    QTest::newRow("a FIFO") << "fifo" << "No such device or address";
}

// No step could have written a journal that is not a plain file: the job
// that cannot begin its own there changes nothing, and neither it nor the
// program's start takes the thing for an update to recover or undo.
void TestUpdaterProgram::journalThatIsNoFileIsNoJournal()
{
    QFETCH(QString, kind);
    QFETCH(QString, error);
    const QString journal = m_updates + "/journal.txt";
    const QString outside = m_dir->filePath("outside-journal.txt");
    QVERIFY(writeFile(outside, "BEGIN\nB keep.txt\n"));
    if (kind == "folder")
        QVERIFY(QDir().mkpath(journal + "/inside"));
    else if (kind == "link")
        QVERIFY(QFile::link(outside, journal));
    else
        QCOMPARE(::mkfifo(QFile::encodeName(journal).constData(), 0644), 0);
    const QStringList failed{"status=failed", "from=6.0.0", "to=6.1.0",
                             "reason=The update could not record its progress (" + error + "). Nothing was changed."};
    // Every try ends so, as long as the thing stands there.
    for (int attempt = 0; attempt < 2; ++attempt) {
        QCOMPARE(run({"--job", m_plan}).exitCode, 1);
        QCOMPARE(fileLines(m_updates + "/result.txt"), failed);
        QCOMPARE(tree(m_install), m_oldTree);
    }
    QCOMPARE(run({"--recover", m_plan}).exitCode, 1);
    QCOMPARE(fileLines(m_updates + "/result.txt"), failed);

    QString notice;
    QString details;
    startTheProgram(&notice, &details);
    QCOMPARE(notice, QStringLiteral("The update did not start"));
    QCOMPARE(details, failed.last().mid(7));
    QCOMPARE(UpdateController::skippedVersion(), QString());
    // No recovery was begun, and the next start has nothing to tell.
    QVERIFY(!readFile(m_updates + "/updater.log").contains("recovering"));
    startTheProgram(&notice);
    QCOMPARE(notice, QString());
    QCOMPARE(tree(m_install), m_oldTree);
    QCOMPARE(readFile(outside), QByteArray("BEGIN\nB keep.txt\n"));
}

// A job killed right after its journal began: the program folder is as it
// was, so the recovery tells that nothing changed and removes the journal
// and the part of a backup copy, and the version is offered again.
void TestUpdaterProgram::journalOfBeginAloneEndsFailed()
{
    QVERIFY(writeFile(m_updates + "/journal.txt", "BEGIN\n"));
    QVERIFY(writeFile(m_updates + "/result.txt", "status=running\nfrom=6.0.0\nto=6.1.0\nreason=\n"));
    QVERIFY(writeFile(m_updates + "/backup/Inkvane_v6", "#!/bin/sh\necho resta"));
    QCOMPARE(run({"--recover", m_plan}).exitCode, 1);
    QCOMPARE(fileLines(m_updates + "/result.txt"),
             (QStringList{"status=failed", "from=6.0.0", "to=6.1.0",
                          "reason=The update was interrupted before it changed anything."}));
    QVERIFY(!QFileInfo::exists(m_updates + "/journal.txt"));
    QVERIFY(!QFileInfo::exists(m_updates + "/backup"));
    QCOMPARE(tree(m_install), m_oldTree);
    QString notice;
    startTheProgram(&notice);
    QCOMPARE(notice, QStringLiteral("The update did not start"));
    QCOMPARE(UpdateController::skippedVersion(), QString());
}

// An open journal as long as its plan lets it grow: the roll-back's closing
// line still fits its bound, so every reading after it reads it.
void TestUpdaterProgram::journalAtItsBoundIsRecoveredTwice()
{
    updater::UpdatePlan plan;
    std::string message;
    QVERIFY(updater::readPlan(QFile::encodeName(m_plan).toStdString(), plan, message));
    const int bound = int(updater::journalSizeLimit(plan) - updater::journalClosingRoom);
    QVERIFY(writeFile(m_updates + "/backup/keep.txt", "old keep"));
    QVERIFY(writeFile(m_install + "/keep.txt", "new keep"));
    QByteArray journal = "BEGIN\nB keep.txt\n";
    while (journal.size() + 2 * 11 < bound)
        journal += "R keep.txt\n";
    journal += "R " + QByteArray(bound - journal.size() - 3, 'k') + "\n";
    QCOMPARE(journal.size(), bound);
    QVERIFY(writeFile(m_updates + "/journal.txt", journal));
    QVERIFY(writeFile(m_updates + "/result.txt", "status=running\nfrom=6.0.0\nto=6.1.0\nreason=\n"));
    const QStringList undone{"status=rolled-back", "from=6.0.0", "to=6.1.0",
                             "reason=The update was interrupted and has been undone."};
    QCOMPARE(run({"--recover", m_plan}).exitCode, 0);
    QCOMPARE(fileLines(m_updates + "/result.txt"), undone);
    QCOMPARE(QFileInfo(m_updates + "/journal.txt").size(), qint64(bound) + qint64(updater::journalClosingRoom));
    QCOMPARE(run({"--recover", m_plan}).exitCode, 1);
    QCOMPARE(fileLines(m_updates + "/result.txt"), undone);
    QCOMPARE(tree(m_install), m_oldTree);
    QString notice;
    startTheProgram(&notice);
    QCOMPARE(notice, QStringLiteral("The update was undone"));
    QVERIFY(!QFileInfo::exists(m_updates + "/journal.txt"));
    QCOMPARE(tree(m_install), m_oldTree);
}

// An open journal one byte longer than its plan lets one grow lies in the
// room that a closing line needs: it is no step's, so every reading refuses
// it, the first recovery as the next ones, rather than the first rolling
// back and closing it past its bound for every later one.
void TestUpdaterProgram::journalOpenPastItsBoundIsRefusedEveryTime()
{
    updater::UpdatePlan plan;
    std::string message;
    QVERIFY(updater::readPlan(QFile::encodeName(m_plan).toStdString(), plan, message));
    const int past = int(updater::journalSizeLimit(plan) - updater::journalClosingRoom) + 1;
    QVERIFY(writeFile(m_updates + "/backup/keep.txt", "old keep"));
    QVERIFY(writeFile(m_install + "/keep.txt", "new keep"));
    const QMap<QString, QByteArray> mixed = tree(m_install);
    QByteArray journal = "BEGIN\nB keep.txt\nR keep.txt\n";
    journal += "R " + QByteArray(past - journal.size() - 3, 'k') + "\n";
    QCOMPARE(journal.size(), past);
    QVERIFY(writeFile(m_updates + "/journal.txt", journal));
    QVERIFY(writeFile(m_updates + "/result.txt", "status=running\nfrom=6.0.0\nto=6.1.0\nreason=\n"));
    const QStringList unreadable{"status=incomplete", "from=6.0.0", "to=6.1.0",
                                 "reason=The update could not be undone: its journal could not be read."};
    for (int recovery = 0; recovery < 2; ++recovery) {
        QCOMPARE(run({"--recover", m_plan}).exitCode, 1);
        QCOMPARE(fileLines(m_updates + "/result.txt"), unreadable);
        QCOMPARE(readFile(m_updates + "/journal.txt"), journal);
        QCOMPARE(tree(m_install), mixed);
    }
    QString notice;
    QString details;
    startTheProgram(&notice, &details);
    QCOMPARE(notice, QStringLiteral("The update could not be undone"));
    QCOMPARE(details, unreadable.last().mid(7));
    QCOMPARE(readFile(m_updates + "/journal.txt"), journal);
}

void TestUpdaterProgram::jobBesideAnOpenJournalChangesNothing_data()
{
    QTest::addColumn<qint64>("size"); // 0: as its lines make it
    QTest::addColumn<QString>("told"); // by the start after the recovery
    QTest::newRow("a change recorded") << qint64(0) << "The update was undone";
    QTest::newRow("past its bound") << (qint64(2) << 20) << "The update could not be undone";
}

// An update that did not end left its journal open, its backups, its
// "running" result and a program folder that holds a mix of two versions. A
// job started beside it (by hand, or before a start recovered it) begins no
// journal over it, which would lose the old files for good; it changes
// nothing, writes no verdict (least of all that nothing was changed) and
// starts no program in that folder. The next start's recovery puts the old
// files back before any verdict is told, and the start after tells it.
void TestUpdaterProgram::jobBesideAnOpenJournalChangesNothing()
{
    QFETCH(qint64, size);
    QFETCH(QString, told);
    const QString journalPath = m_updates + "/journal.txt";
    QVERIFY(writeFile(m_updates + "/backup/keep.txt", "old keep"));
    QVERIFY(writeFile(m_install + "/keep.txt", "new keep"));
    QVERIFY(writeFile(journalPath, "BEGIN\nS 0123456789abcdef\nB keep.txt\nR keep.txt\n"));
    if (size > 0)
        QVERIFY(QFile(journalPath).resize(size));
    const QByteArray running = "status=running\nfrom=6.0.0\nto=6.1.0\nreason=\n";
    QVERIFY(writeFile(m_updates + "/result.txt", running));
    const QByteArray journal = readFile(journalPath);
    const QMap<QString, QByteArray> mixed = tree(m_install);

    QCOMPARE(run({"--job", m_plan}).exitCode, 1);
    QCOMPARE(readFile(m_updates + "/result.txt"), running);
    QCOMPARE(readFile(journalPath), journal);
    QCOMPARE(readFile(m_updates + "/backup/keep.txt"), QByteArray("old keep"));
    QCOMPARE(tree(m_install), mixed);

    QString notice;
    startTheProgram(&notice);
    QCOMPARE(notice, QString());
    startTheProgram(&notice);
    QCOMPARE(notice, told);
    QCOMPARE(tree(m_install), size == 0 ? m_oldTree : mixed);
    QCOMPARE(UpdateController::skippedVersion(), size == 0 ? QStringLiteral("6.1.0") : QString());
    // The old program was started by the recovery that put it back, and by
    // nothing before; the new one never.
    if (size == 0)
        QTRY_VERIFY_WITH_TIMEOUT(startsIn(m_dir->filePath("old-restarted")) > 0, programWait);
    QCOMPARE(startsIn(m_dir->filePath("old-restarted")), size == 0 ? 1 : 0);
    QVERIFY(!QFileInfo::exists(m_dir->filePath("new-args.txt")));
}

// Where a file system keeps its times in whole seconds, a journal that a job
// begins over an earlier one of the same size, and that stops at that size
// within the same second, leaves the entry as it found it: the job still
// knows the journal for its own, and undoes what it changed.
void TestUpdaterProgram::journalBegunWithinItsSecondIsTheJobs()
{
    QVERIFY2(!QStandardPaths::findExecutable("mkfs.ext2", {"/sbin", "/usr/sbin"}).isEmpty(),
             "mkfs.ext2 is missing: run scripts/install-deps.sh");
    const WholeSecondsDisk disk(m_updates);
    if (!disk.isMounted())
        QSKIP(qPrintable("no file system of whole seconds could be mounted (" + disk.refusal() + ")"));
    makeFixture(markerScript(), "big");
    if (QTest::currentTestFailed())
        return;
    const QString journalPath = m_updates + "/journal.txt";
    // What the step has written when the line after its first replacement
    // fails; the earlier journal has its size and records nothing.
    const QByteArray written = "BEGIN\nS " + QByteArray(16, '0') + "\nB Inkvane_v6\n";
    const QByteArray earlier = "BEGIN\n" + QByteArray(written.size() - 7, 'X') + "\n";
    QCOMPARE(earlier.size(), written.size());
    const auto secondOf = [](const QString &path) { return QFileInfo(path).lastModified().toSecsSinceEpoch(); };
    int withinOneSecond = 0;
    for (int attempt = 0; attempt < 10 && withinOneSecond == 0; ++attempt) {
        QVERIFY(writeFile(journalPath, earlier));
        const qint64 begun = secondOf(journalPath);
        const Run r = run({"--job", m_plan}, {{"INKVANE_FAIL_JOURNAL_LINE", "R"}, {"INKVANE_RETRY_PAUSE_MS", "1"}}, true);
        QVERIFY(writeFile(m_updates + "/after.txt", "after"));
        if (secondOf(m_updates + "/after.txt") == begun)
            ++withinOneSecond;
        QCOMPARE(r.exitCode, 1);
        QCOMPARE(fileLines(m_updates + "/result.txt"),
                 (QStringList{"status=rolled-back", "from=6.0.0", "to=6.1.0",
                              "reason=The update could not record its progress (Input/output error)."}));
        QCOMPARE(tree(m_install), m_oldTree);
    }
    // A try that took longer than its second shows nothing.
    QVERIFY2(withinOneSecond > 0, "no job ran within one second");
}

void TestUpdaterProgram::craftedJournalIsRolledBackInBoundedMemory_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QByteArray>("lines"); // repeated up to the journal's bound, or 21 million times
    QTest::addColumn<bool>("toItsBound");
    QTest::newRow("two-byte lines, --recover") << "--recover" << QByteArray("x\n") << true;
    QTest::newRow("two-byte lines, --rollback-files") << "--rollback-files" << QByteArray("x\n") << true;
    QTest::newRow("21 million repeats of one name, --recover") << "--recover" << QByteArray("B lib/a.so\n") << false;
    QTest::newRow("21 million repeats of one name, --rollback-files")
        << "--rollback-files" << QByteArray("B lib/a.so\n") << false;
    QTest::newRow("two names in turn, --recover") << "--recover" << QByteArray("B lib/a.so\nB keep.txt\n") << true;
}

// A journal that another account may have written, as large as the plan's
// bound lets it be (a plan of names deep in folders of their own puts the
// bound near its top): its lines of two bytes, or one name repeated 21
// million times, are read in at most twice the journal's size (and what
// the program itself needs) and undone once, so that the library file that
// the update replaced is put back.
void TestUpdaterProgram::craftedJournalIsRolledBackInBoundedMemory()
{
    QFETCH(QString, mode);
    QFETCH(QByteArray, lines);
    QFETCH(bool, toItsBound);
    QByteArray deepNames;
    std::string message;
    for (int i = 0;; ++i) {
        QByteArray name = "deep" + QByteArray::number(i);
        while (name.size() < 4000)
            name += "/a";
        m_plan = writePlan(deepNames + "new=" + name + "\n");
        updater::UpdatePlan larger;
        QVERIFY(updater::readPlan(QFile::encodeName(m_plan).toStdString(), larger, message));
        if (updater::journalBound(larger).pastTop())
            break;
        deepNames += "new=" + name + "\n";
    }
    m_plan = writePlan(deepNames);
    updater::UpdatePlan plan;
    QVERIFY(updater::readPlan(QFile::encodeName(m_plan).toStdString(), plan, message));
    const qint64 bound = qint64(updater::journalSizeLimit(plan) - updater::journalClosingRoom);
    QVERIFY2(bound > qint64(240) << 20, qPrintable(QString::number(bound)));

    QVERIFY(writeFile(m_updates + "/backup/lib/a.so", "old lib"));
    QVERIFY(writeFile(m_updates + "/backup/keep.txt", "old keep"));
    QVERIFY(writeFile(m_install + "/lib/a.so", "new lib"));
    const QByteArray head = "BEGIN\nS 0123456789abcdef\nB lib/a.so\n";
    const QByteArray &line = lines;
    const qint64 count = toItsBound ? (bound - head.size() - 12) / line.size() : 21000000;
    QFile journal(m_updates + "/journal.txt");
    QVERIFY(journal.open(QIODevice::WriteOnly));
    QVERIFY(journal.write(head) == head.size());
    const QByteArray block = line.repeated(int((1 << 20) / line.size()));
    const qint64 perBlock = block.size() / line.size();
    for (qint64 written = 0; written < count; written += perBlock) {
        const QByteArray piece = written + perBlock <= count ? block : line.repeated(int(count - written));
        QVERIFY(journal.write(piece) == piece.size());
    }
    QVERIFY(journal.write("R lib/a.so\n") == 11);
    journal.close();
    const qint64 size = QFileInfo(journal).size();
    QVERIFY2(size <= bound, qPrintable(QString::number(size)));
    QVERIFY(writeFile(m_updates + "/result.txt", "status=running\nfrom=6.0.0\nto=6.1.0\nreason=\n"));
    if (mode == QLatin1String("--rollback-files"))
        writeUninstallEntry();

#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer's shadow memory takes more address space than any bound.
    const qint64 addressSpace = 0;
#else
    const qint64 addressSpace = 2 * size + (qint64(64) << 20);
#endif
    const Run r = run({mode, m_plan}, {}, false, addressSpace);
    QVERIFY2(!r.crashed && r.exitCode == 0, r.err.constData());
    QCOMPARE(readFile(m_install + "/lib/a.so"), QByteArray("old lib"));
    QCOMPARE(tree(m_install), m_oldTree);
    QFile closed(m_updates + "/journal.txt");
    QVERIFY(closed.open(QIODevice::ReadOnly));
    QVERIFY(closed.seek(closed.size() - 11));
    QCOMPARE(closed.readAll(), QByteArray("ROLLEDBACK\n"));
    if (mode == QLatin1String("--recover"))
        QCOMPARE(fileLines(m_updates + "/result.txt").value(0), QStringLiteral("status=rolled-back"));
}

void TestUpdaterProgram::secondJobOfOnePlanKeepsTheFirstsWord_data()
{
    QTest::addColumn<QString>("before"); // what stands when the second job gets the lock
    QTest::addColumn<bool>("confirms");
    QTest::newRow("two jobs at once") << "" << true;
    QTest::newRow("two jobs at once, the new version failing") << "" << false;
    QTest::newRow("the journal removed by the new version's start") << "journal gone" << true;
    // Not carried out: an earlier update of the same names ended, its
    // verdict told, and this plan's stage waits.
    QTest::newRow("an earlier update's ended journal") << "earlier journal" << true;
    QTest::newRow("an earlier update's undone journal") << "earlier undone journal" << true;
}

// Two jobs of one plan: the second waits for the lock, then finds the plan
// carried out (the journal ended and the stage gone, or the journal gone and
// the result "ok" for this version; or the journal undone beside this plan's
// "rolled-back"). It changes nothing, writes no result and starts no
// program: the new version was started once, the old one at most once
// again, and the one verdict stays, told once.
void TestUpdaterProgram::secondJobOfOnePlanKeepsTheFirstsWord()
{
    QFETCH(QString, before);
    QFETCH(bool, confirms);
    if (!confirms)
        makeFixture(failingScript());
    if (before.isEmpty()) {
        QProcess first;
        QProcess second;
        first.start(INKVANE_UPDATER_PROGRAM, {"--job", m_plan});
        second.start(INKVANE_UPDATER_PROGRAM, {"--job", m_plan});
        QVERIFY(first.waitForFinished(programWait));
        QVERIFY(second.waitForFinished(programWait));
        QCOMPARE(first.exitCode(), confirms ? 0 : 1);
        QCOMPARE(second.exitCode(), confirms ? 0 : 1);
    } else if (before == QLatin1String("journal gone")) {
        QCOMPARE(run({"--job", m_plan}).exitCode, 0);
        QVERIFY(QFile::remove(m_updates + "/journal.txt"));
        QCOMPARE(run({"--job", m_plan}).exitCode, 0);
    } else {
        QByteArray earlier = "BEGIN\nS 0123456789abcdef\n";
        for (const QByteArray name : {"Inkvane_v6", "keep.txt", "lib/a.so", "added/nested/deep/file.txt", "big.bin",
                                      "files.json"})
            earlier += "B " + name + "\nR " + name + "\n";
        earlier += before == QLatin1String("earlier journal") ? "APPLIED\nEND\n" : "APPLIED\nROLLEDBACK\n";
        QVERIFY(writeFile(m_updates + "/journal.txt", earlier));
        QCOMPARE(run({"--job", m_plan}).exitCode, 0);
    }
    const QString reason = confirms ? QString() : QStringLiteral("the new version closed straight after starting");
    QCOMPARE(fileLines(m_updates + "/result.txt"),
             (QStringList{confirms ? "status=ok" : "status=rolled-back", "from=6.0.0", "to=6.1.0", "reason=" + reason}));
    QCOMPARE(fileLines(m_dir->filePath("new-args.txt")),
             QStringList{"--update-marker " + QDir::cleanPath(m_updates + "/started.marker")});
    if (!confirms)
        QTRY_VERIFY_WITH_TIMEOUT(startsIn(m_dir->filePath("old-restarted")) > 0, programWait);
    QCOMPARE(startsIn(m_dir->filePath("old-restarted")), confirms ? 0 : 1);
    QCOMPARE(tree(m_install), confirms ? m_newTree : m_oldTree);
    QCoreApplication::setApplicationVersion(confirms ? "6.1.0" : "6.0.0");
    QString notice;
    startTheProgram(&notice);
    QCOMPARE(notice, confirms ? QStringLiteral("Inkvane updated") : QStringLiteral("The update was undone"));
    QCOMPARE(UpdateController::skippedVersion(), confirms ? QString() : QStringLiteral("6.1.0"));
    startTheProgram(&notice);
    QCOMPARE(notice, QString());
}

// A job whose disk fails its scratch copy's removal too leaves the copy; its
// token was in that job's journal alone, which the next start removes. The
// next update removes the copy, and no file of another spelling.
void TestUpdaterProgram::scratchCopyLeftBehindGoesWithTheNextUpdate()
{
    const QString token = "0123456789abcdef";
    makeFixture(QByteArray("#!/bin/sh\nexit 0\n"), "big");
    QCOMPARE(run({"--job", m_plan}, {{"INKVANE_SCRATCH_TOKEN", token}}, true).exitCode, 1);
    QCOMPARE(fileLines(m_updates + "/result.txt").value(0), QStringLiteral("status=rolled-back"));
    QVERIFY(lines(readFile(m_updates + "/journal.txt")).contains("S " + token));
    // What the failing disk left, beside files of the old program whose
    // names only look like it.
    const QStringList left{"lib/a.so\\.inkvane-new-" + token, "Inkvane_v6\\.inkvane-new-" + token,
                           "added/nested/deep/file.txt\\.inkvane-new-fedcba9876543210"};
    const QStringList foreign{"lib/a.so.inkvane-new-" + token,
                              "lib/a.so\\.inkvane-new-0123456789ABCDEF", "lib/a.so\\.inkvane-new-" + token + "0",
                              "lib/other.so\\.inkvane-new-" + token, "keep.txt\\.inkvane-write-test"};
    QVERIFY(QDir().mkpath(m_install + "/added/nested/deep"));
    for (const QString &name : left + foreign)
        QVERIFY(writeFile(m_install + "/" + name, "scratch"));
    QString notice;
    startTheProgram(&notice);
    QCOMPARE(notice, QStringLiteral("The update was undone"));
    QVERIFY(!QFileInfo::exists(m_updates + "/journal.txt"));

    for (const QString &name : left + foreign)
        QVERIFY2(QFileInfo::exists(m_install + "/" + name), qPrintable(name));

    // The next update, staged again.
    makeFixture(markerScript(), "big");
    QCOMPARE(run({"--job", m_plan}).exitCode, 0);
    QCOMPARE(fileLines(m_updates + "/result.txt").value(0), QStringLiteral("status=ok"));
    for (const QString &name : left)
        QVERIFY2(!QFileInfo::exists(m_install + "/" + name), qPrintable(name));
    for (const QString &name : foreign)
        QVERIFY2(readFile(m_install + "/" + name) == "scratch", qPrintable(name));
}

namespace {

// A copy of the folder, its links as links.
bool copyFolder(const QString &from, const QString &to)
{
    if (!QDir().mkpath(to))
        return false;
    QDirIterator walk(from, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                      QDirIterator::Subdirectories);
    while (walk.hasNext()) {
        const QString path = walk.next();
        const QFileInfo entry(path);
        const QString target = to + "/" + QDir(from).relativeFilePath(path);
        if (entry.isSymLink() ? !QFile::link(entry.symLinkTarget(), target)
            : entry.isDir()   ? !QDir().mkpath(target)
                              : !QFile::copy(path, target))
            return false;
    }
    return true;
}

QStringList postedIn(const QString &report)
{
    return fileLines(report).filter(QRegularExpression("^posted "));
}

} // namespace

// One start of the program in a process of its own, sharing this test's
// settings; true when it was killed after its `killAfter`-th change.
bool TestUpdaterProgram::startInItsOwnProcess(const QString &version, const QString &report, int killAfter)
{
    QProcess start;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    environment.insert("INKVANE_START_KILL_AFTER", QString::number(killAfter));
    start.setProcessEnvironment(environment);
    // This process's cached settings are on the disk before the start reads them.
    QSettings().sync();
    start.start(INKVANE_START_DRIVER, {m_install, m_updates, version, report, QCoreApplication::applicationName(),
                                       QCoreApplication::organizationName()});
    if (!start.waitForFinished(programWait)) {
        start.kill();
        start.waitForFinished();
        return false;
    }
    QSettings().sync();
    return start.exitStatus() != QProcess::NormalExit;
}

void TestUpdaterProgram::startKilledAtEveryChangeTellsTheVerdict_data()
{
    QTest::addColumn<QString>("verdict");
    QTest::addColumn<QString>("title");
    QTest::addColumn<int>("offset");
    QTest::newRow("ok") << "ok" << "Inkvane updated" << 0;
    QTest::newRow("rolled back") << "rolled-back" << "The update was undone" << 1;
    QTest::newRow("rolled back, its closing line lost") << "closing line lost" << "The update was undone" << 2;
    QTest::newRow("failed") << "failed" << "The update did not start" << 3;
    QTest::newRow("running, its installer gone after the end") << "running after the end" << "Inkvane updated" << 4;
}

// The program's start killed after each call of the system by which it
// makes, writes, renames or removes a file or folder (its own, and Qt's for
// the settings), from the reading of the installer's verdict to the notice
// and the clean-up after it: the verdict is told at that start or the
// next, once, and a second time only when the killed start had shown it
// already; a rolled-back version is skipped.
void TestUpdaterProgram::startKilledAtEveryChangeTellsTheVerdict()
{
    QFETCH(QString, verdict);
    QFETCH(QString, title);
    QFETCH(int, offset);
    const bool confirms = verdict == QLatin1String("ok") || verdict == QLatin1String("running after the end");
    makeFixture(confirms ? markerScript() : QByteArray("#!/bin/sh\nexit 0\n"), "big");
    QMap<QString, QString> environment{{"INKVANE_RETRY_PAUSE_MS", "1"}};
    if (verdict == QLatin1String("closing line lost"))
        environment.insert("INKVANE_FAIL_JOURNAL_LINE", "ROLLEDBACK");
    if (verdict == QLatin1String("failed"))
        m_plan = writePlan("new=lib/not-staged.so\n");
    run({"--job", m_plan}, environment, true);
    if (verdict == QLatin1String("running after the end"))
        QVERIFY(writeFile(m_updates + "/result.txt", "status=running\nfrom=6.0.0\nto=6.1.0\nreason=\n"));
    QCOMPARE(fileLines(m_updates + "/result.txt").value(0),
             "status=" + (verdict == QLatin1String("closing line lost") ? QStringLiteral("rolled-back")
                          : verdict == QLatin1String("running after the end") ? QStringLiteral("running")
                                                                              : verdict));
    const bool undone = title == QLatin1String("The update was undone");
    const QString version = confirms ? QStringLiteral("6.1.0") : QStringLiteral("6.0.0");
    QCOMPARE(tree(m_install), confirms ? m_newTree : m_oldTree);
    const QString snapshot = m_dir->filePath("updates-before");
    QVERIFY(copyFolder(m_updates, snapshot));

    const QString posted = "posted " + title;
    int kills = 0;
    int shownBeforeTheKill = 0;
    for (int point = 1 + offset % killStride();; point += killStride()) {
        const QByteArray where = "killed after change " + QByteArray::number(point);
        QVERIFY(QDir(m_updates).removeRecursively());
        QVERIFY(copyFolder(snapshot, m_updates));
        QSettings().remove("update/skippedVersion");
        const QString killedReport = m_dir->filePath("killed-start.txt");
        QFile::remove(killedReport);
        if (!startInItsOwnProcess(version, killedReport, point)) {
            // Past the start's last change: it told the verdict once.
            QCOMPARE(postedIn(killedReport), QStringList{posted});
            break;
        }
        ++kills;
        const QStringList toldFirst = postedIn(killedReport);
        QVERIFY2(toldFirst.isEmpty() || toldFirst == QStringList{posted}, where.constData());
        shownBeforeTheKill += toldFirst.size();

        const QString nextReport = m_dir->filePath("next-start.txt");
        QFile::remove(nextReport);
        QVERIFY2(!startInItsOwnProcess(version, nextReport, 0), where.constData());
        const QStringList toldNext = postedIn(nextReport);
        if (toldFirst.isEmpty())
            QVERIFY2(toldNext == QStringList{posted}, (where + ": " + toldNext.join(", ").toUtf8()).constData());
        else
            QVERIFY2(toldNext.isEmpty() || toldNext == QStringList{posted}, where.constData());
        QFile::remove(nextReport);
        QVERIFY2(!startInItsOwnProcess(version, nextReport, 0), where.constData());
        QVERIFY2(postedIn(nextReport).isEmpty(), (where + ": told again at the start after").constData());

        QVERIFY2(!QFileInfo::exists(m_updates + "/result.txt"), where.constData());
        QVERIFY2(!QFileInfo::exists(m_updates + "/journal.txt"), where.constData());
        QVERIFY2(UpdateController::skippedVersion() == (undone ? QStringLiteral("6.1.0") : QString()),
                 (where + ": skipped " + UpdateController::skippedVersion().toUtf8()).constData());
        QCOMPARE(tree(m_install), confirms ? m_newTree : m_oldTree);
    }
    QVERIFY(kills > 0);
    qInfo("%d kills, %d of them after the notice was shown", kills, shownBeforeTheKill);
}

void TestUpdaterProgram::firstOfTwoJobsKilledInItsApplyLeavesNoFalseWord_data()
{
    QTest::addColumn<bool>("confirms");
    QTest::addColumn<int>("offset");
    QTest::newRow("confirming new version") << true << 0;
    QTest::newRow("failing new version") << false << 3;
}

// Two jobs of one plan, the first killed after each call by which its apply
// changes a file or folder, the second waiting for the lock: the second
// finishes the plan where the first changed nothing, and leaves a folder
// that the first left a mix of two versions to the next start's recovery,
// with no verdict (least of all "nothing was changed") and no program
// started in it. The starts after tell one verdict, the one that the folder
// shows.
void TestUpdaterProgram::firstOfTwoJobsKilledInItsApplyLeavesNoFalseWord()
{
    QFETCH(bool, confirms);
    QFETCH(int, offset);
    const int stride = killStride();
    const QByteArray big(100 * 1024, 'b');
    int kills = 0;
    int mixedLeft = 0;
    std::vector<std::unique_ptr<QTemporaryDir>> swept;
    for (int point = 1 + offset % stride;; point += stride) {
        swept.push_back(std::move(m_dir));
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        makeFixture(confirms ? markerScript() : failingScript(), big);
        QSettings().remove("update/skippedVersion");
        const QByteArray where = "first job killed after change " + QByteArray::number(point);

        QProcess first;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("INKVANE_CRASH_AFTER_FILE_OPERATION", QString::number(point));
        first.setProcessEnvironment(environment);
        first.start(INKVANE_UPDATER_CRASH_DRIVER, {"--job", m_plan});
        QVERIFY(first.waitForStarted(programWait));
        // The second starts once the first holds the lock, or has ended. The
        // lock goes with the first before its end is seen here: once held,
        // it counts as held.
        bool heldOrEnded = false;
        const auto firstHeldOrEnded = [&] {
            heldOrEnded = heldOrEnded || first.state() == QProcess::NotRunning
                || Platform::isLockedByAnotherProcess(m_updates + "/updater.lock");
            return heldOrEnded;
        };
        QTRY_VERIFY_WITH_TIMEOUT(firstHeldOrEnded(), programWait);
        QProcess second;
        second.start(INKVANE_UPDATER_PROGRAM, {"--job", m_plan});
        for (QProcess *job : {&first, &second})
            QVERIFY(job->state() == QProcess::NotRunning || job->waitForFinished(programWait));
        QVERIFY2(second.exitStatus() == QProcess::NormalExit, where.constData());
        if (first.exitStatus() == QProcess::NormalExit)
            break; // past the first job's last change
        ++kills;
        const QStringList journal = lines(readFile(m_updates + "/journal.txt"));
        // Killed past its apply: the roads after it are swept elsewhere.
        const bool pastTheApply = journal.contains("APPLIED") && !journal.contains("END") && !journal.contains("ROLLEDBACK");

        const QMap<QString, QByteArray> left = tree(m_install);
        const bool mixed = left != m_oldTree && left != m_newTree;
        const QStringList result = fileLines(m_updates + "/result.txt");
        QVERIFY2(!mixed || result.value(0) != QLatin1String("status=failed"),
                 (where + ": \"" + result.value(3).toUtf8() + "\" over a mixed folder").constData());
        QVERIFY2(!result.value(3).contains("nothing was changed") || left == m_oldTree, where.constData());
        mixedLeft += mixed ? 1 : 0;

        QString toldFirst;
        const QString verdict = verdictOfTheNextStarts(&toldFirst);
        if (QTest::currentTestFailed())
            return;
        QVERIFY2(!mixed || toldFirst.isEmpty(), (where + ": told \"" + toldFirst.toUtf8() + "\" before the recovery").constData());
        const QMap<QString, QByteArray> now = tree(m_install);
        QVERIFY2(now == m_oldTree || now == m_newTree, (where + ": a mix of the old and the new version").constData());
        QVERIFY2(verdict == QLatin1String(now == m_newTree ? "ok" : "rolled-back"),
                 (where + ": verdict " + verdict.toUtf8()).constData());
        QVERIFY2(UpdateController::skippedVersion() == (now == m_newTree ? QString() : QStringLiteral("6.1.0")),
                 where.constData());
        // The new version started at most once, by the job that went
        // through; the old one once, by the roll-back or the recovery that
        // put it back, and never in a mixed folder.
        if (now == m_oldTree)
            QTRY_VERIFY_WITH_TIMEOUT(startsIn(m_dir->filePath("old-restarted")) > 0, programWait);
        QVERIFY2(startsIn(m_dir->filePath("old-restarted")) == (now == m_oldTree ? 1 : 0),
                 (where + ": the old program started " + QByteArray::number(startsIn(m_dir->filePath("old-restarted")))
                  + " times")
                     .constData());
        QVERIFY2(startsIn(m_dir->filePath("new-args.txt")) <= (mixed && !pastTheApply ? 0 : 1), where.constData());
        if (pastTheApply)
            break;
    }
    QVERIFY(kills > 0);
    QVERIFY(mixedLeft > 0);
    qInfo("%d kills, %d of them leaving a mixed folder to the recovery", kills, mixedLeft);
}

void TestUpdaterProgram::journalCutInItsLastLineIsClosedByItsFirstRecovery_data()
{
    QTest::addColumn<int>("line"); // the journal line after which the job was killed; 0: a told roll-back
    QTest::addColumn<QString>("tag");
    QTest::newRow("a B line") << 5 << "B";
    QTest::newRow("an R line") << 6 << "R";
    QTest::newRow("an M line") << 9 << "M";
    QTest::newRow("an A line") << 12 << "A";
    QTest::newRow("a D line") << 19 << "D";
    QTest::newRow("APPLIED") << 20 << "APPLIED";
    QTest::newRow("a told roll-back whose closing line was lost") << 0 << "APPLIED";
}

// A journal whose last line was cut short at any of its bytes (a power cut
// within the line's write): that line is none, to the installer as to the
// program, and the closing line written after it stands on a line of its
// own. The first recovery undoes what the journal's whole lines record and
// closes it (or removes it, when they record no change); a roll-back that
// was told is closed by the start that tells it. Nothing is undone twice.
void TestUpdaterProgram::journalCutInItsLastLineIsClosedByItsFirstRecovery()
{
    QFETCH(int, line);
    QFETCH(QString, tag);
    const bool told = line == 0;
    if (told) {
        makeFixture(failingScript());
        run({"--job", m_plan}, {{"INKVANE_FAIL_JOURNAL_LINE", "ROLLEDBACK"}}, true);
        QCOMPARE(fileLines(m_updates + "/result.txt").value(0), QStringLiteral("status=rolled-back"));
        QTRY_VERIFY_WITH_TIMEOUT(startsIn(m_dir->filePath("old-restarted")) > 0, programWait);
    } else {
        QVERIFY(run({"--job", m_plan}, {{"INKVANE_CRASH_AFTER_JOURNAL_LINE", QString::number(line)}}, true).crashed);
    }
    const QByteArray whole = readFile(m_updates + "/journal.txt");
    QVERIFY(whole.endsWith('\n'));
    const int lastStart = whole.lastIndexOf('\n', whole.size() - 2) + 1;
    const QByteArray last = whole.mid(lastStart, whole.size() - lastStart - 1);
    QVERIFY2(last == tag || last.startsWith(tag.toLatin1() + ' '), last.constData());
    const QString install = m_dir->filePath("install-killed");
    const QString updates = m_dir->filePath("updates-killed");
    QVERIFY(copyFolder(m_install, install));
    QVERIFY(copyFolder(m_updates, updates));

    for (int cut = 0; cut <= last.size(); ++cut) {
        const QByteArray where = "cut after " + QByteArray::number(cut) + " bytes of \"" + last + "\"";
        for (const auto &[copy, folder] : {std::pair{install, m_install}, std::pair{updates, m_updates}}) {
            QVERIFY(QDir(folder).removeRecursively());
            QVERIFY(copyFolder(copy, folder));
        }
        const QByteArray journal = whole.left(lastStart) + last.left(cut);
        QVERIFY(writeFile(m_updates + "/journal.txt", journal));
        if (told) {
            QString notice;
            startTheProgram(&notice);
            QVERIFY2(notice == QLatin1String("The update was undone"), (where + ": " + notice.toUtf8()).constData());
            // Closed at this start, the journal goes with the result.
            QTRY_VERIFY2_WITH_TIMEOUT(!QFileInfo::exists(m_updates + "/journal.txt"), where.constData(), programWait);
            QVERIFY2(!readFile(m_updates + "/updater.log").contains("recovering"), where.constData());
            startTheProgram(&notice);
            QVERIFY2(notice.isEmpty(), where.constData());
        } else {
            const Run first = run({"--recover", m_plan});
            const QByteArray closed = readFile(m_updates + "/journal.txt");
            const bool removed = !QFileInfo::exists(m_updates + "/journal.txt");
            QVERIFY2(first.exitCode == (removed ? 1 : 0), (where + ": " + first.err).constData());
            QVERIFY2(removed || closed == whole.left(lastStart) + "ROLLEDBACK\n", (where + ": " + closed).constData());
            QCOMPARE(fileLines(m_updates + "/result.txt").value(0),
                     removed ? QStringLiteral("status=failed") : QStringLiteral("status=rolled-back"));
            QVERIFY2(tree(m_install) == m_oldTree, where.constData());
            QVERIFY2(run({"--recover", m_plan}).exitCode == 1, where.constData());
            QVERIFY2(removed || readFile(m_updates + "/journal.txt") == closed, where.constData());
        }
        QVERIFY2(tree(m_install) == m_oldTree, where.constData());
    }
}

INKVANE_TEST_MAIN(TestUpdaterProgram)
#include "tst_updaterprogram.moc"
