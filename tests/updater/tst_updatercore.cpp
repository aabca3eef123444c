#include "common/TestMain.h"

#include "updater/FileStep.h"
#include "updater/FolderHandle.h"
#include "updater/Job.h"
#include "updater/Platform.h"
#include "updater/RelativeName.h"
#include "updater/UpdatePlan.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QTemporaryDir>

#include <fstream>

namespace {

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size();
}

QMap<QString, QByteArray> tree(const QString &folder)
{
    QMap<QString, QByteArray> files;
    QDirIterator walk(folder, QDir::Files | QDir::Hidden | QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (walk.hasNext()) {
        const QString path = walk.next();
        const QString relative = QDir(folder).relativeFilePath(path);
        files.insert(relative, QFileInfo(path).isDir() ? QByteArray("<dir>") : readFile(path));
    }
    return files;
}

QStringList journalLines(const QString &path)
{
    QStringList lines;
    updater::UpdatePlan plan;
    plan.journal = path.toStdString();
    for (const std::string &line : updater::loadJournal(plan).lines)
        lines << QString::fromStdString(line);
    return lines;
}

} // namespace

class TestUpdaterCore : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void readsPlans_data();
    void readsPlans();
    void planWithoutExeLeavesRecordUnchanged();
    void safeNames_data();
    void safeNames();
    void stillNewReason_data();
    void stillNewReason();
    void writesTheResultFile();
    void applyJournalsAndRollBackRestores();
    void missingStagedFileTouchesNothing();
    void nameListedTwiceKeepsTheFirstBackup();
    void jobConfirmedByMarker();
    void jobRolledBackWhenTheNewVersionCloses();
    void jobFailsWhenTheOldProgramStays();
    void recoverRollsBackAnUnfinishedJournal();
    void writeProbeThatFailsSaysWhy();
    void recoverSettlesWhatAKilledJobLeft_data();
    void recoverSettlesWhatAKilledJobLeft();
    void lateMarkerIsRemovedBeforeTheRollBack();
    void cleanUpRemovesLinksNotWhatTheyPointAt();
    void elevatedStepKeepsToTheFolderItChecked();

private:
    updater::UpdatePlan plan() const;
    updater::Platform platform(bool writeMarker, bool keepRunning);

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_install;
    QString m_updates;
    QStringList m_started;
    QMap<QString, QByteArray> m_oldTree;
};

void TestUpdaterCore::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_install = m_dir->filePath("install");
    m_updates = m_dir->filePath("updates");
    m_started.clear();
    QVERIFY(writeFile(m_install + "/Inkvane_v6", "old program"));
    QVERIFY(writeFile(m_install + "/both.txt", "old both"));
    QVERIFY(writeFile(m_install + "/gone.txt", "old only"));
    QVERIFY(writeFile(m_install + "/files.json", "old list"));
    QVERIFY(writeFile(m_updates + "/stage/Inkvane_v6", "new program"));
    QVERIFY(writeFile(m_updates + "/stage/both.txt", "new both"));
    QVERIFY(writeFile(m_updates + "/stage/a/b/c.txt", "new nested"));
    QVERIFY(writeFile(m_updates + "/stage/files.json", "new list"));
    m_oldTree = tree(m_install);
}

updater::UpdatePlan TestUpdaterCore::plan() const
{
    updater::UpdatePlan p;
    p.install = m_install.toStdString();
    p.stage = (m_updates + "/stage").toStdString();
    p.backup = (m_updates + "/backup").toStdString();
    p.journal = (m_updates + "/journal.txt").toStdString();
    p.result = (m_updates + "/result.txt").toStdString();
    p.marker = (m_updates + "/started.marker").toStdString();
    p.log = (m_updates + "/updater.log").toStdString();
    p.exe = "Inkvane_v6";
    p.from = "6.0.0";
    p.to = "6.1.0";
    p.newFiles = {"Inkvane_v6", "both.txt", "a/b/c.txt", "files.json"};
    p.oldFiles = {"Inkvane_v6", "both.txt", "gone.txt", "missing.txt", "files.json"};
    return p;
}

updater::Platform TestUpdaterCore::platform(bool writeMarker, bool keepRunning)
{
    updater::Platform p;
    p.waitForExit = [](int pid, int) { return pid != 77; };
    p.startProcess = [this, writeMarker](const std::string &program, const std::vector<std::string> &arguments) {
        QString line = QString::fromStdString(program);
        for (const std::string &argument : arguments)
            line += ' ' + QString::fromStdString(argument);
        m_started << line;
        if (writeMarker && arguments.size() == 2)
            writeFile(QString::fromStdString(arguments[1]), "ok\n");
        return 4242;
    };
    p.isRunning = [keepRunning](int) { return keepRunning; };
    p.kill = [this](int pid) { m_started << QStringLiteral("kill %1").arg(pid); };
    p.sleepMs = [](int) {};
    return p;
}

void TestUpdaterCore::readsPlans_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("install");
    QTest::addColumn<QString>("to");
    QTest::addColumn<int>("pid");
    QTest::addColumn<int>("exitWait");
    QTest::addColumn<QStringList>("newFiles");
    const QByteArray base = "stage=/s\nbackup=/b\njournal=/j\nexe=Inkvane_v6\n";
    QTest::newRow("blanks trimmed") << base + " install =  \t/opt/Laser Tool \t\r\n" << "/opt/Laser Tool" << "" << 0 << 60
                                    << QStringList();
    QTest::newRow("equals inside") << base + "install=/i\nto=a=b\n" << "/i" << "a=b" << 0 << 60 << QStringList();
    QTest::newRow("comments and bare lines") << base + "install=/i\n  # to=7\nno equals here\n" << "/i" << "" << 0 << 60
                                             << QStringList();
    QTest::newRow("later to wins, new in order")
        << base + "install=/i\nto=6.1\nnew=b\nnew=a\nto=6.2\nnew=c\n" << "/i" << "6.2" << 0 << 60
        << QStringList{"b", "a", "c"};
    QTest::newRow("numbers") << base + "install=/i\npid=abc\nexitWait=15s\n" << "/i" << "" << 0 << 15 << QStringList();
    QTest::newRow("pid") << base + "install=/i\npid=4242\n" << "/i" << "" << 4242 << 60 << QStringList();
}

void TestUpdaterCore::readsPlans()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, install);
    QFETCH(QString, to);
    QFETCH(int, pid);
    QFETCH(int, exitWait);
    QFETCH(QStringList, newFiles);
    const QString path = m_dir->filePath("plan.txt");
    QVERIFY(writeFile(path, text));
    updater::UpdatePlan p;
    std::string message;
    QVERIFY(updater::readPlan(path.toStdString(), p, message));
    QCOMPARE(QString::fromStdString(p.install.string()), install);
    QCOMPARE(QString::fromStdString(p.to), to);
    QCOMPARE(p.pid, pid);
    QCOMPARE(p.exitWait, exitWait);
    QCOMPARE(p.markerWait, 45);
    QStringList read;
    for (const std::string &name : p.newFiles)
        read << QString::fromStdString(name);
    QCOMPARE(read, newFiles);
}

void TestUpdaterCore::planWithoutExeLeavesRecordUnchanged()
{
    const QString path = m_dir->filePath("plan.txt");
    QVERIFY(writeFile(path, "install=/i\nstage=/s\nbackup=/b\njournal=/j\nto=9\n"));
    updater::UpdatePlan p;
    p.to = "kept";
    std::string message;
    QVERIFY(!updater::readPlan(path.toStdString(), p, message));
    QCOMPARE(QString::fromStdString(message), QStringLiteral("the plan file is incomplete"));
    QCOMPARE(QString::fromStdString(p.to), QStringLiteral("kept"));
    QVERIFY(p.install.empty());
    QVERIFY(!updater::readPlan((path + ".missing").toStdString(), p, message));
    QCOMPARE(QString::fromStdString(message), QStringLiteral("cannot open the plan file"));
}

void TestUpdaterCore::safeNames_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("normal"); // null when refused
    QTest::newRow("a/../b") << QByteArray("a/../b") << QByteArray();
    QTest::newRow("../x") << QByteArray("../x") << QByteArray();
    QTest::newRow("/x") << QByteArray("/x") << QByteArray();
    QTest::newRow("D:x") << QByteArray("D:x") << QByteArray();
    QTest::newRow("empty") << QByteArray("") << QByteArray();
    QTest::newRow("\\a") << QByteArray("\\a") << QByteArray();
    QTest::newRow("a\\b") << QByteArray("a\\b") << QByteArray();
    // The system reads a name up to its NUL: this one is ".." to it.
    QTest::newRow("..NUL/x") << QByteArray("..\0/x", 5) << QByteArray();
    QTest::newRow("NUL inside") << QByteArray("lib/a\0b", 7) << QByteArray();
    QTest::newRow("control byte") << QByteArray("lib/\x01" "a") << QByteArray();
    QTest::newRow("carriage return") << QByteArray("a\rb") << QByteArray();
    QTest::newRow("only dots") << QByteArray("././") << QByteArray();
    QTest::newRow("drive once the dot goes") << QByteArray("./C:x") << QByteArray();
    QTest::newRow("./a") << QByteArray("./a") << QByteArray("a");
    QTest::newRow("a//b") << QByteArray("a//b") << QByteArray("a/b");
    QTest::newRow("a/") << QByteArray("a/") << QByteArray("a");
    QTest::newRow("lib/./a.so") << QByteArray("lib/./a.so") << QByteArray("lib/a.so");
    QTest::newRow("a") << QByteArray("a") << QByteArray("a");
    QTest::newRow("dots inside a part") << QByteArray("a..b/.c") << QByteArray("a..b/.c");
}

void TestUpdaterCore::safeNames()
{
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, normal);
    const std::string raw(name.constData(), std::size_t(name.size()));
    std::string form = "untouched";
    QCOMPARE(updater::normalRelativeName(raw, form), !normal.isNull());
    QCOMPARE(QByteArray::fromStdString(form), normal.isNull() ? QByteArray("untouched") : normal);
    QCOMPARE(updater::isSafeRelativePath(raw), !normal.isNull());
}

void TestUpdaterCore::stillNewReason_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QString>("reason");
    const QString prefix = "The update could not be undone: ";
    QTest::newRow("one") << QStringList{"a"} << prefix + "a is still the new version.";
    QTest::newRow("two") << QStringList{"a", "b"} << prefix + "a and b are still the new version.";
    QTest::newRow("three") << QStringList{"a", "b", "c"} << prefix + "a, b and c are still the new version.";
    QTest::newRow("five") << QStringList{"a", "b", "c", "d", "e"}
                          << prefix + "a, b, c and 2 more are still the new version.";
}

void TestUpdaterCore::stillNewReason()
{
    QFETCH(QStringList, names);
    QFETCH(QString, reason);
    std::vector<std::string> list;
    for (const QString &name : names)
        list.push_back(name.toStdString());
    QCOMPARE(QString::fromStdString(updater::stillNewReason(list)), reason);
}

void TestUpdaterCore::writesTheResultFile()
{
    updater::writeResult(plan(), "ok", "");
    QCOMPARE(readFile(m_updates + "/result.txt"), QByteArray("status=ok\nfrom=6.0.0\nto=6.1.0\nreason=\n"));
    updater::UpdatePlan silent = plan();
    silent.result.clear();
    updater::writeResult(silent, "failed", "x"); // no path: nothing written
    QCOMPARE(readFile(m_updates + "/result.txt"), QByteArray("status=ok\nfrom=6.0.0\nto=6.1.0\nreason=\n"));
}

void TestUpdaterCore::applyJournalsAndRollBackRestores()
{
    const updater::UpdatePlan p = plan();
    QVERIFY(updater::applyFiles(p));
    QCOMPARE(journalLines(m_updates + "/journal.txt"),
             QStringList({"BEGIN", "B Inkvane_v6", "R Inkvane_v6", "B both.txt", "R both.txt", "M a", "M a/b",
                          "A a/b/c.txt", "R a/b/c.txt", "B files.json", "R files.json", "B gone.txt", "D gone.txt",
                          "APPLIED"}));
    QCOMPARE(readFile(m_install + "/both.txt"), QByteArray("new both"));
    QCOMPARE(readFile(m_install + "/a/b/c.txt"), QByteArray("new nested"));
    QVERIFY(!QFileInfo::exists(m_install + "/gone.txt"));

    QVERIFY(writeFile(m_install + "/both.txt\\.inkvane-new", "left over"));
    updater::rollbackFiles(p);
    QCOMPARE(tree(m_install), m_oldTree);
    QCOMPARE(journalLines(m_updates + "/journal.txt").last(), QStringLiteral("ROLLEDBACK"));
}

void TestUpdaterCore::missingStagedFileTouchesNothing()
{
    updater::UpdatePlan p = plan();
    p.newFiles.push_back("not/there.txt");
    updater::StepResult result = updater::applyFiles(p);
    QVERIFY(!result);
    QCOMPARE(QString::fromStdString(result.message), QStringLiteral("a new file is missing from the download: not/there.txt"));
    // Refused before the journal began: nothing can have changed.
    QVERIFY(!QFileInfo::exists(m_updates + "/journal.txt"));
    QCOMPARE(tree(m_install), m_oldTree);

    p = plan();
    p.oldFiles.push_back("../outside");
    result = updater::applyFiles(p);
    QVERIFY(!result);
    QCOMPARE(QString::fromStdString(result.message), QStringLiteral("unsafe file name in the plan: ../outside"));
    QCOMPARE(tree(m_install), m_oldTree);
}

void TestUpdaterCore::nameListedTwiceKeepsTheFirstBackup()
{
    updater::UpdatePlan p = plan();
    p.newFiles = {"both.txt", "Inkvane_v6", "both.txt"};
    QVERIFY(updater::applyFiles(p));
    QCOMPARE(journalLines(m_updates + "/journal.txt").count("B both.txt"), 1);
    updater::rollbackFiles(p);
    QCOMPARE(readFile(m_install + "/both.txt"), QByteArray("old both"));
    QCOMPARE(tree(m_install), m_oldTree);
}

void TestUpdaterCore::jobConfirmedByMarker()
{
    QVERIFY(writeFile(m_updates + "/started.marker", "old"));
    const updater::UpdatePlan p = plan();
    // The stale marker must be gone before the new version starts.
    updater::Platform checking = platform(true, true);
    bool staleSeen = false;
    checking.startProcess = [&](const std::string &program, const std::vector<std::string> &arguments) {
        staleSeen = QFileInfo::exists(m_updates + "/started.marker");
        return platform(true, true).startProcess(program, arguments);
    };
    QCOMPARE(updater::runJob(p, checking, std::string()), 0);
    QVERIFY(!staleSeen);
    QCOMPARE(readFile(m_updates + "/result.txt"), QByteArray("status=ok\nfrom=6.0.0\nto=6.1.0\nreason=\n"));
    QCOMPARE(journalLines(m_updates + "/journal.txt").last(), QStringLiteral("END"));
    QVERIFY(!QFileInfo::exists(m_updates + "/backup"));
    QVERIFY(!QFileInfo::exists(m_updates + "/stage"));
    QCOMPARE(m_started, QStringList{m_install + "/Inkvane_v6 --update-marker " + m_updates + "/started.marker"});
    QVERIFY(readFile(m_updates + "/updater.log").contains("  update 6.0.0 -> 6.1.0 started\n"));
}

void TestUpdaterCore::jobRolledBackWhenTheNewVersionCloses()
{
    const updater::UpdatePlan p = plan();
    QCOMPARE(updater::runJob(p, platform(false, false), std::string()), 1);
    QCOMPARE(readFile(m_updates + "/result.txt"),
             QByteArray("status=rolled-back\nfrom=6.0.0\nto=6.1.0\nreason=the new version closed straight after starting\n"));
    QCOMPARE(tree(m_install), m_oldTree);
    QCOMPARE(m_started.size(), 2);
    QCOMPARE(m_started.last(), m_install + "/Inkvane_v6");
}

void TestUpdaterCore::jobFailsWhenTheOldProgramStays()
{
    updater::UpdatePlan p = plan();
    p.pid = 77;
    QCOMPARE(updater::runJob(p, platform(true, true), std::string()), 2);
    QCOMPARE(readFile(m_updates + "/result.txt"),
             QByteArray("status=failed\nfrom=6.0.0\nto=6.1.0\nreason=Inkvane did not close in time.\n"));
    QVERIFY(!QFileInfo::exists(m_updates + "/journal.txt"));
    QCOMPARE(tree(m_install), m_oldTree);
    QVERIFY(m_started.isEmpty());
}

void TestUpdaterCore::recoverRollsBackAnUnfinishedJournal()
{
    const updater::UpdatePlan p = plan();
    QCOMPARE(updater::recover(p, platform(false, false)), 2); // no journal
    QVERIFY(updater::applyFiles(p));
    QCOMPARE(updater::recover(p, platform(false, false)), 1);
    QCOMPARE(tree(m_install), m_oldTree);
    QCOMPARE(readFile(m_updates + "/result.txt"),
             QByteArray("status=rolled-back\nfrom=6.0.0\nto=6.1.0\nreason=The update was interrupted and has been undone.\n"));
    QCOMPARE(updater::recover(p, platform(false, false)), 2); // already rolled back
}

// In a folder this account may write, a write test that fails for another
// reason than rights says that reason, and asks for no rights.
void TestUpdaterCore::writeProbeThatFailsSaysWhy()
{
    const updater::UpdatePlan p = plan();
    QVERIFY(updater::applyFiles(p));
    QVERIFY(QDir().mkpath(m_install + "/\\.inkvane-write-test/inside"));
    QCOMPARE(updater::recover(p, platform(false, false)), 3);
    QCOMPARE(QString::fromUtf8(readFile(m_updates + "/result.txt")).split('\n').value(3),
             QStringLiteral("reason=The update could not be undone: Inkvane's folder could not be written to (Is a "
                            "directory)."));
    QVERIFY(QDir(m_install + "/\\.inkvane-write-test").removeRecursively());
    QCOMPARE(updater::recover(p, platform(false, false)), 1);
    QCOMPARE(tree(m_install), m_oldTree);
}

void TestUpdaterCore::recoverSettlesWhatAKilledJobLeft_data()
{
    QTest::addColumn<QByteArray>("journal"); // none when null
    QTest::addColumn<QByteArray>("result");
    QTest::addColumn<QByteArray>("settled");
    QTest::addColumn<bool>("cleanedUp");
    const QByteArray running = "status=running\nfrom=6.0.0\nto=6.1.0\nreason=\n";
    QTest::newRow("no journal") << QByteArray() << running
                                << QByteArray("status=failed\nfrom=6.0.0\nto=6.1.0\n"
                                              "reason=The update was interrupted before it changed anything.\n")
                                << false;
    QTest::newRow("empty journal") << QByteArray("") << running
                                   << QByteArray("status=failed\nfrom=6.0.0\nto=6.1.0\n"
                                                 "reason=The update was interrupted before it changed anything.\n")
                                   << false;
    QTest::newRow("ended, clean-up cut short")
        << QByteArray("BEGIN\nB both.txt\nR both.txt\nAPPLIED\nEND\n") << running
        << QByteArray("status=ok\nfrom=6.0.0\nto=6.1.0\nreason=\n") << true;
    QTest::newRow("rolled back, result not written")
        << QByteArray("BEGIN\nA a/b/c.txt\nROLLEDBACK\n") << running
        << QByteArray("status=rolled-back\nfrom=6.0.0\nto=6.1.0\n"
                      "reason=The update was interrupted and has been undone.\n")
        << false;
    // A verdict that was written stays as it is.
    QTest::newRow("ended and reported") << QByteArray("BEGIN\nAPPLIED\nEND\n")
                                        << QByteArray("status=ok\nfrom=6.0.0\nto=6.1.0\nreason=\n")
                                        << QByteArray("status=ok\nfrom=6.0.0\nto=6.1.0\nreason=\n") << true;
}

void TestUpdaterCore::recoverSettlesWhatAKilledJobLeft()
{
    QFETCH(QByteArray, journal);
    QFETCH(QByteArray, result);
    QFETCH(QByteArray, settled);
    QFETCH(bool, cleanedUp);
    QVERIFY(writeFile(m_updates + "/backup/both.txt", "old both"));
    if (!journal.isNull())
        QVERIFY(writeFile(m_updates + "/journal.txt", journal));
    QVERIFY(writeFile(m_updates + "/result.txt", result));
    // The write test's file, as a job killed right after making it leaves it.
    QVERIFY(writeFile(m_install + "/\\.inkvane-write-test", QByteArray()));
    QCOMPARE(updater::recover(plan(), platform(false, false)), 2);
    QCOMPARE(readFile(m_updates + "/result.txt"), settled);
    QCOMPARE(QFileInfo::exists(m_updates + "/backup"), !cleanedUp);
    QCOMPARE(QFileInfo::exists(m_updates + "/stage"), !cleanedUp);
    QCOMPARE(tree(m_install), m_oldTree);
    QVERIFY(m_started.isEmpty());
}

void TestUpdaterCore::lateMarkerIsRemovedBeforeTheRollBack()
{
    // The marker is written, but only after the wait gave up: the next start
    // must not take the roll-back for a confirmed update.
    updater::UpdatePlan p = plan();
    p.markerWait = 0;
    QCOMPARE(updater::runJob(p, platform(true, true), std::string()), 1);
    QVERIFY(!QFileInfo::exists(m_updates + "/started.marker"));
    QCOMPARE(readFile(m_updates + "/result.txt"),
             QByteArray("status=rolled-back\nfrom=6.0.0\nto=6.1.0\nreason=the new version did not finish starting\n"));
    QCOMPARE(tree(m_install), m_oldTree);
    QCOMPARE(m_started.at(1), QStringLiteral("kill 4242"));
}

void TestUpdaterCore::cleanUpRemovesLinksNotWhatTheyPointAt()
{
    const QString outside = m_dir->filePath("outside");
    QVERIFY(writeFile(outside + "/inner/kept.txt", "kept"));
    QVERIFY(writeFile(m_updates + "/backup/deep/file.txt", "backup"));
    QVERIFY(QFile::link(outside, m_updates + "/backup/deep/outside"));
    QVERIFY(QFile::link(outside + "/inner/kept.txt", m_updates + "/stage/kept.txt"));
    updater::removeBackupAndStage(plan());
    QVERIFY(!QFileInfo::exists(m_updates + "/backup"));
    QVERIFY(!QFileInfo::exists(m_updates + "/stage"));
    QCOMPARE(readFile(outside + "/inner/kept.txt"), QByteArray("kept"));

    // The backup folder itself a link: the link goes, the folder it names stays.
    QVERIFY(QFile::link(outside, m_updates + "/backup"));
    updater::removeBackupAndStage(plan());
    QVERIFY(!QFileInfo(m_updates + "/backup").isSymLink());
    QCOMPARE(readFile(outside + "/inner/kept.txt"), QByteArray("kept"));
}

void TestUpdaterCore::elevatedStepKeepsToTheFolderItChecked()
{
    // The plan names the program folder by a link that its owner turns to
    // another folder once the check has passed.
    const QString link = m_dir->filePath("program");
    const QString other = m_dir->filePath("other");
    QVERIFY(writeFile(other + "/both.txt", "other both"));
    const QMap<QString, QByteArray> otherTree = tree(other);
    QVERIFY(QFile::link(m_install, link));
    const updater::FolderHandle planFolder = updater::FolderHandle::open(m_updates.toStdString());
    const updater::FolderHandle install = updater::FolderHandle::open(m_install.toStdString());
    QVERIFY(install.isFolderAt(link.toStdString()));
    QVERIFY(QFile::remove(link));
    QVERIFY(QFile::link(other, link));
    QVERIFY(!install.isFolderAt(link.toStdString()));

    updater::UpdatePlan p = plan();
    p.install = link.toStdString();
    const updater::CheckedFolders checked{planFolder, install};
    QVERIFY(updater::applyFiles(p, &checked));
    QCOMPARE(readFile(m_install + "/both.txt"), QByteArray("new both"));
    QCOMPARE(tree(other), otherTree);
    updater::rollbackFiles(p, &checked);
    QCOMPARE(tree(m_install), m_oldTree);
    QCOMPARE(tree(other), otherTree);
}

INKVANE_TEST_MAIN(TestUpdaterCore)
#include "tst_updatercore.moc"
