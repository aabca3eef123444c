#include "common/TestMain.h"

#include "help/NotificationCenter.h"
#include "platform/FileLock.h"
#include "update/UpdateController.h"
#include "update/UpdateCoordinator.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRandomGenerator>
#include <QSettings>
#include <QTemporaryDir>
#include <QWidget>

#include <memory>

namespace {

constexpr int programWait = 120000;

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString &path, const QByteArray &data, bool executable = false)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(data) != data.size())
        return false;
    file.close();
    return !executable || file.setPermissions(file.permissions() | QFileDevice::ExeOwner | QFileDevice::ExeUser);
}

QMap<QString, QByteArray> tree(const QString &folder)
{
    QMap<QString, QByteArray> files;
    QDirIterator walk(folder, QDir::Files | QDir::Hidden | QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (walk.hasNext()) {
        const QString path = walk.next();
        files.insert(QDir(folder).relativeFilePath(path), QFileInfo(path).isDir() ? QByteArray("<dir>") : readFile(path));
    }
    return files;
}

QStringList pendingCopies(const QString &folder)
{
    QStringList found;
    QDirIterator walk(folder, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (walk.hasNext()) {
        const QString path = walk.next();
        if (path.endsWith(".inkvane-new"))
            found << path;
    }
    return found;
}

QStringList lines(const QByteArray &text)
{
    QStringList result;
    for (const QByteArray &line : text.split('\n')) {
        if (!line.trimmed().isEmpty())
            result << QString::fromUtf8(line.trimmed());
    }
    return result;
}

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
    return noticeTitle;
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
    void elevatedModesRefuseForeignFolders();
    void plantedLinksAreRefused_data();
    void plantedLinksAreRefused();
    void crashAtEveryFileOperationIsRecovered_data();
    void crashAtEveryFileOperationIsRecovered();
    void runningResultOfALiveInstallerIsLeftAlone();

private:
    void makeFixture(const QByteArray &newProgram, const QByteArray &big = {});
    QString writePlan(const QByteArray &extra = {});
    Run run(const QStringList &arguments, const QMap<QString, QString> &environment = {}, bool crashDriver = false);
    QByteArray markerScript() const;
    void startTheProgram(QString *noticeTitle);
    void writeUninstallEntry();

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
void TestUpdaterProgram::startTheProgram(QString *noticeTitle)
{
    const bool newProgram = readFile(m_install + "/Inkvane_v6") == m_newTree.value("Inkvane_v6");
    QCoreApplication::setApplicationVersion(newProgram ? "6.1.0" : "6.0.0");
    const QStringList journal = lines(readFile(m_updates + "/journal.txt"));
    const bool recovers = !journal.isEmpty() && !journal.contains("END") && !journal.contains("ROLLEDBACK")
        && !QFileInfo::exists(m_updates + "/started.marker");
    QWidget window;
    NotificationCenter centre;
    UpdateCoordinator coordinator(&window, &centre);
    coordinator.controller()->setProgramFolder(m_install);
    coordinator.controller()->setUpdatesFolder(m_updates);
    coordinator.controller()->setArguments({QStringLiteral("Inkvane_v6")});
    coordinator.handleStartup(3600 * 1000);
    if (recovers) {
        // Done once its verdict is written and its lock is free.
        QTRY_VERIFY_WITH_TIMEOUT(
            lines(readFile(m_updates + "/result.txt")).value(0) == QLatin1String("status=rolled-back")
                && !Platform::isLockedByAnotherProcess(m_updates + "/updater.lock"),
            programWait);
    }
    QVERIFY(centre.notifications().size() <= 1);
    *noticeTitle = centre.notifications().isEmpty() ? QString() : centre.notifications().first().title;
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

Run TestUpdaterProgram::run(const QStringList &arguments, const QMap<QString, QString> &environment, bool crashDriver)
{
    QProcess process;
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
    // BEGIN, three replaced files, three new folders, two added files, the
    // file list, one deleted file, APPLIED.
    constexpr int applyLines = 19;
    for (int line = 1; line <= applyLines; ++line) {
        init();
        const Run crashed = run({"--job", m_plan}, {{"INKVANE_CRASH_AFTER_JOURNAL_LINE", QString::number(line)}}, true);
        QVERIFY2(crashed.crashed, qPrintable(QStringLiteral("line %1 did not crash").arg(line)));
        QCOMPARE(lines(readFile(m_updates + "/journal.txt")).size(), line);
        const Run recovered = run({"--recover", m_plan});
        QCOMPARE(recovered.exitCode, 0);
        QCOMPARE(tree(m_install), m_oldTree);
        QVERIFY(pendingCopies(m_install).isEmpty());
        QCOMPARE(lines(readFile(m_updates + "/journal.txt")).last(), QStringLiteral("ROLLEDBACK"));
        QCOMPARE(lines(readFile(m_updates + "/result.txt")).first(), QStringLiteral("status=rolled-back"));
    }
    QCOMPARE(lines(readFile(m_updates + "/journal.txt")).at(applyLines - 1), QStringLiteral("APPLIED"));
}

void TestUpdaterProgram::crashWhileTheBigCopyGrowsIsRecovered()
{
    const Run crashed = run({"--job", m_plan}, {{"INKVANE_CRASH_IN_COPY_OF", "big.bin"}}, true);
    QVERIFY(crashed.crashed);
    QVERIFY(QFileInfo(m_install + "/big.bin.inkvane-new").size() < m_big.size());
    QCOMPARE(run({"--recover", m_plan}).exitCode, 0);
    QCOMPARE(tree(m_install), m_oldTree);
    QVERIFY(pendingCopies(m_install).isEmpty());
}

void TestUpdaterProgram::crashDuringRollBackIsRecoveredAgain()
{
    const Run crashed = run({"--job", m_plan}, {{"INKVANE_CRASH_AFTER_JOURNAL_LINE", "19"}}, true);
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
    // A folder that no one, root included, can replace by a file.
    QVERIFY(writeFile(m_install + "/keep.txt.inkvane-new/inside.txt", "blocks"));
    const QMap<QString, QByteArray> blocked = tree(m_install);
    const Run r = run({"--job", m_plan});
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
        const bool fileStepBegun = !lines(readFile(m_updates + "/journal.txt")).isEmpty();

        QString verdict;
        if (byStartRule) {
            // A verdict that a recovery writes is reported at the start after.
            for (int start = 0; start < 2 && verdict.isEmpty(); ++start) {
                QString notice;
                startTheProgram(&notice);
                if (QTest::currentTestFailed())
                    return;
                verdict = verdictOf(notice);
            }
            QVERIFY2(!QFileInfo::exists(m_updates + "/result.txt"), where.constData());
            QVERIFY2(!QFileInfo::exists(m_updates + "/journal.txt"), where.constData());
            if (verdict == QLatin1String("rolled-back"))
                QCOMPARE(UpdateController::skippedVersion(), QStringLiteral("6.1.0"));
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
        }
        const QMap<QString, QByteArray> now = tree(m_install);
        QVERIFY2(now == m_oldTree || now == m_newTree, (where + ": a mix of the old and the new version").constData());
        if (now == m_newTree)
            QVERIFY2(verdict == QLatin1String("ok"), (where + ": new program, verdict " + verdict.toUtf8()).constData());
        else if (resultWritten)
            QVERIFY2(verdict == QLatin1String(fileStepBegun ? "rolled-back" : "failed"),
                     (where + ": old program, verdict " + verdict.toUtf8()).constData());
        else
            QVERIFY2(verdict.isEmpty(), where.constData());
        QVERIFY2(QFileInfo(m_install + "/plink").isSymLink(), where.constData());
    }
    // The sweep went through the whole job, its clean-up or roll-back included.
    QVERIFY2(point > (confirms ? 70 : 80), qPrintable(QString::number(point)));
    QVERIFY(kills > 0);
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

INKVANE_TEST_MAIN(TestUpdaterProgram)
#include "tst_updaterprogram.moc"
