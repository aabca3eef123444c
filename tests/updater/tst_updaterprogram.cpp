#include "common/TestMain.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRandomGenerator>
#include <QTemporaryDir>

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

private:
    void makeFixture(const QByteArray &newProgram);
    QString writePlan(const QByteArray &extra = {});
    Run run(const QStringList &arguments, const QMap<QString, QString> &environment = {}, bool crashDriver = false);
    QByteArray markerScript() const;

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_install;
    QString m_updates;
    QString m_plan;
    QByteArray m_big;
    QMap<QString, QByteArray> m_oldTree;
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

void TestUpdaterProgram::makeFixture(const QByteArray &newProgram)
{
    m_install = m_dir->filePath("install");
    m_updates = m_dir->filePath("updates");
    const QByteArray oldProgram = "#!/bin/sh\necho restarted >> \"" + m_dir->filePath("old-restarted").toUtf8() + "\"\n";
    QVERIFY(writeFile(m_install + "/Inkvane_v6", oldProgram, true));
    QVERIFY(writeFile(m_install + "/keep.txt", "old keep"));
    QVERIFY(writeFile(m_install + "/gone.txt", "old gone"));
    QVERIFY(writeFile(m_install + "/lib/a.so", "old lib"));
    QVERIFY(writeFile(m_install + "/files.json", "old list"));
    const QString stage = m_updates + "/stage_6.1.0";
    QVERIFY(writeFile(stage + "/Inkvane_v6", newProgram, true));
    QVERIFY(writeFile(stage + "/keep.txt", "new keep"));
    QVERIFY(writeFile(stage + "/lib/a.so", "new lib"));
    QVERIFY(writeFile(stage + "/added/nested/deep/file.txt", "added"));
    QVERIFY(writeFile(stage + "/big.bin", m_big));
    QVERIFY(writeFile(stage + "/files.json", "new list"));
    m_oldTree = tree(m_install);
    m_plan = writePlan();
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

INKVANE_TEST_MAIN(TestUpdaterProgram)
#include "tst_updaterprogram.moc"
