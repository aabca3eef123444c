/*
 * These tests run the updater's job and recovery as an ordinary account against a program folder
 * that root owns, and check which requests for rights are made and what is left on disk
 * afterwards. For each test a fixture is built with a program folder, a staged update, a plan and
 * scripts in place of the elevation tool. A test may alter that fixture, lists the answers to the
 * coming requests and runs the installer. It then compares the request record, the result file,
 * the journal and the folder contents with what it expects. Requests are counted from the last
 * build of the fixture, so several runs within one test share one list of answers.
 */
#include "common/InstallerTestSupport.h"
#include "common/TestMain.h"

#include "help/NotificationCenter.h"
#include "update/UpdateController.h"
#include "update/UpdateCoordinator.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSettings>
#include <QTemporaryDir>
#include <QWidget>

#include <memory>

#include <sys/stat.h>
#include <unistd.h>

using namespace InstallerTestSupport;

namespace {

// A loaded machine takes the largest journals minutes.
constexpr int programWait = 300000;
// The ordinary account that the installer runs as when the test runs as root.
constexpr int accountId = 65534;

// The effective user decides, as that is what file permissions and changes of owner are checked
// against.
bool isRoot()
{
    return ::geteuid() == 0;
}

// What one run of the installer left behind. The initial values, -1 and not crashed, are also what
// a caller gets when the program did not start or did not finish in time, so a check for 0 or 1
// fails in that case.
struct Run
{
    int exitCode = -1;
    bool crashed = false;
    QByteArray err;
};

} // namespace

// The elevated step as the system runs it: the installer as an ordinary
// account over a program folder only root can write, a stand-in for the
// system's elevation tool first on its PATH that records what it is asked to
// run and by whom it is owned, and answers as a user would: "decline" ends it
// with the tool's own code, "approve" hands the command to a process that
// the test runs as root.
class TestUpdaterElevation : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test runs initTestCase once, and init and cleanup around each test function and each of
    // its data rows. A slot ending in _data supplies the rows for the slot with the same name
    // before the ending.
    void initTestCase();
    void init();
    void cleanup();
    void confirmedUpdateRunsTheProgramFoldersInstaller();
    void unprotectedInstallerIsNeverElevated_data();
    void unprotectedInstallerIsNeverElevated();
    void declinedApplyChangesNothing_data();
    void declinedApplyChangesNothing();
    void elevatedRefusalBeforeAnyChangeFails_data();
    void elevatedRefusalBeforeAnyChangeFails();
    void interruptedUpdateIsUndoneWithRights();
    void declinedRollBackIsIncomplete_data();
    void declinedRollBackIsIncomplete();
    void elevatedRollBackNamesWhatItCouldNotRestore();
    void installedFilesAreWritableByRootOnly();

private:
    void buildRig(const QByteArray &newProgram);
    void setAnswers(const QStringList &answers);
    void handOverToTheAccount(const QString &path);
    Run runAsAccount(const QStringList &arguments);
    // One line for each request for rights since the fixture was built, in order. A file that was
    // never written reads as an empty list, which the tests take to mean that nobody was asked.
    QStringList record() const { return fileLines(m_elevation + "/record.txt"); }
    // Must keep the form that the pkexec script writes: path, owner's name and mode, split by
    // bars. An entry therefore matches only if the real path was elevated and root owned the file
    // at that moment.
    QString elevatedLine(const QString &mode) const { return m_realInstaller + "|root|" + mode; }
    UpdateController::UpdateResult reportedAtStart(QString *noticeTitle);

    std::unique_ptr<QTemporaryDir> m_base;
    // Runs as root and executes approved commands. It waits on pipes below m_base, so it is
    // stopped before those are removed.
    std::unique_ptr<QProcess> m_approver;
    QString m_program;
    QString m_updates;
    QString m_elevation;
    QString m_outputs;
    QString m_programData;
    QString m_tools;
    QString m_plan;
    // The installer's path with links resolved, as the elevation record is expected to show it.
    QString m_realInstaller;
    // Contents of the program folder before the update. A test that changes the folder before
    // running the job has to take this again, or its comparison would fail on its own change.
    QMap<QString, QByteArray> m_oldTree;
    // Contents expected after a complete update: the old tree without gone.txt, overlaid with the
    // staged files.
    QMap<QString, QByteArray> m_newTree;
};

void TestUpdaterElevation::initTestCase()
{
    // Only root can change to another user, so setpriv is needed in this case alone.
    if (isRoot()) {
        QVERIFY2(!QStandardPaths::findExecutable("setpriv").isEmpty(),
                 "setpriv is missing: run scripts/install-deps.sh");
    } else {
        qInfo("not running as root: the user switch is skipped, and so are the checks that need a program folder "
              "only root can write");
    }
}

void TestUpdaterElevation::init()
{
    // The ordinary account must reach the fixture, so as root it lives in a
    // folder of its own in the shared temporary folder, not below the
    // runner's private one.
    m_base = isRoot() ? std::make_unique<QTemporaryDir>(QStringLiteral("/tmp/inkvane-elevation-XXXXXX"))
                      : std::make_unique<QTemporaryDir>();
    QVERIFY(m_base->isValid());
    // QTemporaryDir makes a folder for its owner alone. Others need to read and enter it, but
    // write access for group or others has to stay off: an installer below a folder that others
    // can write is refused elevation.
    QVERIFY(QFile::setPermissions(m_base->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                      | QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther
                                                      | QFile::ExeOther));
    // Settings outlast a single test, and several tests check that no version is marked as
    // skipped, so each begins with none.
    QSettings().clear();
    QSettings().setValue("update/autoCheck", false);
    // The null array, as distinct from an empty one, selects the default new program, which
    // reports a good start.
    buildRig(QByteArray());
}

void TestUpdaterElevation::cleanup()
{
    // The script loops, waiting for the next request, so it does not end by itself when a test is
    // over.
    if (m_approver) {
        m_approver->kill();
        m_approver->waitForFinished(programWait);
        m_approver.reset();
    }
    // One test takes write access from the program folder. Without it an ordinary user could not
    // delete the files inside, and the temporary folder would be left behind.
    if (m_base)
        QProcess::execute("chmod", {"-R", "u+rwX", m_base->path()});
    m_base.reset();
}

// Gives a path and everything below it to the ordinary account, user and group alike
// (65534:65534). Without root the files already belong to the account that runs the installer, so
// nothing needs doing. Files that a test adds later as root need this call again.
void TestUpdaterElevation::handOverToTheAccount(const QString &path)
{
    if (isRoot())
        QCOMPARE(QProcess::execute("chown", {"-R", QStringLiteral("%1:%1").arg(accountId), path}), 0);
}

// Builds the whole fixture from nothing in m_base, which must exist. Pass null for a new version
// that starts well, or a script to stand for another one. init has already built it once, so a
// test that calls it again gets fresh folders, pipes and record, and both expected trees are taken
// anew.
void TestUpdaterElevation::buildRig(const QByteArray &newProgram)
{
    const QString base = m_base->path();
    m_program = base + "/program";
    m_updates = base + "/updates";
    m_elevation = base + "/elevation";
    m_outputs = base + "/outputs";
    m_programData = base + "/programdata";
    m_tools = base + "/tools";
    // The earlier script must be gone before its pipes are deleted and a new one is started on
    // pipes of the same names.
    if (m_approver) {
        m_approver->kill();
        m_approver->waitForFinished(programWait);
        m_approver.reset();
    }
    for (const QString &folder : {m_program, m_updates, m_elevation, m_outputs, m_tools})
        QDir(folder).removeRecursively();

    const QByteArray outputs = m_outputs.toUtf8();
    // The default new version notes its arguments and, when started with --update-marker and a
    // path, writes "ok" to that path. A program that exits without doing so counts as having
    // closed straight after starting, which leads to a roll-back.
    const QByteArray marker = newProgram.isNull()
        ? "#!/bin/sh\necho \"$@\" >> \"" + outputs + "/new-args.txt\"\n[ \"$1\" = --update-marker ] && echo ok > \"$2\"\nexit 0\n"
        : newProgram;
    // The old version leaves a trace when it is started, by which tests see whether the job
    // brought the old program back up.
    QVERIFY(writeFile(m_program + "/Inkvane_v6", "#!/bin/sh\necho restarted >> \"" + outputs + "/old-restarted\"\n", true));
    // The files cover the different cases: keep.txt and lib/a.so are replaced, the latter in a
    // subfolder, and gone.txt exists in the old version only. The stage below adds added/file.txt
    // in a folder that the old version does not have.
    QVERIFY(writeFile(m_program + "/keep.txt", "old keep"));
    QVERIFY(writeFile(m_program + "/gone.txt", "old gone"));
    QVERIFY(writeFile(m_program + "/lib/a.so", "old lib"));
    QVERIFY(writeFile(m_program + "/files.json", "old list"));
    // The copy with crash points, which without them is the installer as
    // shipped: the approver can stop it where a test says.
    QVERIFY(QFile::copy(INKVANE_UPDATER_CRASH_DRIVER, m_program + "/InkvaneUpdater"));
    QVERIFY(QFile::setPermissions(m_program + "/InkvaneUpdater", QFile::permissions(m_program + "/Inkvane_v6")
                                                                     | QFile::ReadOther | QFile::ExeOther));
    // The capital X gives execute rights to folders and to files that are already executable, but
    // not to plain data files. Taking write access from group and others makes the result
    // independent of the umask, and the installer would be refused elevation without it.
    QProcess::execute("chmod", {"-R", "go+rX,go-w", m_program});
    const QString stage = m_updates + "/stage_6.1.0";
    QVERIFY(writeFile(stage + "/Inkvane_v6", marker, true));
    QVERIFY(writeFile(stage + "/keep.txt", "new keep"));
    QVERIFY(writeFile(stage + "/lib/a.so", "new lib"));
    QVERIFY(writeFile(stage + "/added/file.txt", "added"));
    QVERIFY(writeFile(stage + "/files.json", "new list"));
    // As staging leaves it: the program file may be run by every account.
    QVERIFY(QFile::setPermissions(stage + "/Inkvane_v6", QFile::permissions(stage + "/Inkvane_v6") | QFile::ExeGroup
                                                            | QFile::ExeOther | QFile::ReadGroup | QFile::ReadOther));
    QVERIFY(QDir().mkpath(m_updates + "/run"));
    // The account starts this copy, in a folder of its own. The one that gets elevated is the
    // separate file in the program folder, so the two can be told apart by path in the record.
    QVERIFY(QFile::copy(INKVANE_UPDATER_PROGRAM, m_updates + "/run/InkvaneUpdater"));
    const QByteArray updates = m_updates.toUtf8();
    // The plan is plain lines of key=value. A name listed only as old is to be removed (gone.txt),
    // one listed only as new is to be added (added/file.txt), and one in both is replaced.
    // InkvaneUpdater is in neither list, so by default an update leaves it as it is.
    const QByteArray plan = "install=" + m_program.toUtf8() + "\nstage=" + stage.toUtf8() + "\nbackup=" + updates
        + "/backup\njournal=" + updates + "/journal.txt\nresult=" + updates + "/result.txt\nmarker=" + updates
        + "/started.marker\nlog=" + updates + "/updater.log\nexe=Inkvane_v6\nfrom=6.0.0\nto=6.1.0\npid=0\n"
          "new=Inkvane_v6\nnew=keep.txt\nnew=lib/a.so\nnew=added/file.txt\nnew=files.json\n"
          "old=Inkvane_v6\nold=keep.txt\nold=gone.txt\nold=lib/a.so\nold=files.json\n";
    m_plan = m_updates + "/plan.txt";
    QVERIFY(writeFile(m_plan, plan));
    QVERIFY(QDir().mkpath(m_outputs));
    QVERIFY(QDir().mkpath(m_elevation));
    // Named pipes make each side wait for the other: a request blocks until the approver takes it,
    // and the reply blocks until the command has ended. They are made before the folder is handed
    // over, so that the account owns them and can open them despite mode 0600.
    for (const char *pipe : {"requests", "replies"})
        QCOMPARE(::mkfifo(QFile::encodeName(m_elevation + "/" + pipe).constData(), 0600), 0);
    handOverToTheAccount(m_updates);
    handOverToTheAccount(m_elevation);
    handOverToTheAccount(m_outputs);

    // The machine's entry names the program folder by a link: the program
    // elevated is the one at the real path.
    QDir(m_programData).removeRecursively();
    // QFile::link does not replace an existing file, so the link of an earlier build has to go
    // first.
    QFile::remove(base + "/program-link");
    QVERIFY(QFile::link(m_program, base + "/program-link"));
    // Written after the folders were handed over and outside them, so as root this entry stays
    // root's. A finished update is expected to raise DisplayVersion to 6.1.0 here.
    QVERIFY(writeFile(m_programData + "/Halvik/inkvane-uninstall.ini",
                      "[General]\nInstallLocation=" + base.toUtf8() + "/program-link\nDisplayVersion=6.0.0\n"));
    m_realInstaller = QFileInfo(m_program + "/InkvaneUpdater").canonicalFilePath();

    const QByteArray elevation = m_elevation.toUtf8();
    QVERIFY(writeFile(m_tools + "/pkexec",
                      "#!/bin/sh\n"
                      "elevation=\"" + elevation + "\"\n"
                      "echo \"$1|$(stat -c %U \"$1\")|$2\" >> \"$elevation/record.txt\"\n"
                      "call=$(wc -l < \"$elevation/record.txt\")\n"
                      "answer=$(sed -n \"${call}p\" \"$elevation/answers\")\n"
                      "[ \"$answer\" = approve ] || exit 126\n"
                      "printf '%s %s %s\\n' \"$1\" \"$2\" \"$3\" > \"$elevation/requests\"\n"
                      "read -r code < \"$elevation/replies\"\n"
                      "cat \"$elevation/errors\" >&2\n"
                      "# An elevated copy that was killed stands for a power cut: the job goes too.\n"
                      "[ \"$code\" -ge 128 ] && kill -9 \"$PPID\"\n"
                      "exit \"$code\"\n",
                      true));
    // Runs one request at a time. The crash file is read and deleted before the command starts, so
    // it affects a single run: with "6" in it the next command stops after that journal line, and
    // a later one gets an empty value and runs through. The errors file is complete before the
    // exit code is sent, so the other side can read it as soon as the reply arrives.
    QVERIFY(writeFile(m_tools + "/approver",
                      "#!/bin/sh\n"
                      "elevation=\"$1\"\n"
                      "while read -r program mode plan < \"$elevation/requests\"; do\n"
                      "    crash=$(cat \"$elevation/crash\" 2>/dev/null); rm -f \"$elevation/crash\"\n"
                      "    INKVANE_CRASH_AFTER_JOURNAL_LINE=\"$crash\" \"$program\" \"$mode\" \"$plan\" 2> \"$elevation/errors\"\n"
                      "    echo $? > \"$elevation/replies\"\n"
                      "done\n",
                      true));
    QProcess::execute("chmod", {"-R", "go+rX,go-w", m_tools});
    // Without root nobody would answer an approved request. The tests that need one are skipped in
    // that case.
    if (isRoot()) {
        m_approver = std::make_unique<QProcess>();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The elevated command gets its environment from this process and not from the job that
        // asked, so the machine's entry has to be made known here as well as in runAsAccount.
        environment.insert("ProgramData", m_programData);
        m_approver->setProcessEnvironment(environment);
        m_approver->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_approver->start(m_tools + "/approver", {m_elevation});
        QVERIFY(m_approver->waitForStarted(programWait));
    }
    // Taken once all files are in place. For example, keep.txt goes from "old keep" to "new keep"
    // in the second tree, gone.txt drops out, and InkvaneUpdater is carried over unchanged.
    m_oldTree = tree(m_program);
    m_newTree = m_oldTree;
    m_newTree.remove("gone.txt");
    const QMap<QString, QByteArray> staged = tree(stage);
    for (auto it = staged.begin(); it != staged.end(); ++it)
        m_newTree.insert(it.key(), it.value());
}

// Sets the answers, one for each request in order. The list replaces the earlier one, but the
// count of requests goes on, so a second call within a test must list the answers already used as
// well.
void TestUpdaterElevation::setAnswers(const QStringList &answers)
{
    QVERIFY(writeFile(m_elevation + "/answers", (answers.join('\n') + '\n').toUtf8()));
    // The file is written by the test's user, while the script that reads it runs as the ordinary
    // account.
    QVERIFY(QFile::setPermissions(m_elevation + "/answers", QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther
                                                                | QFile::ReadGroup));
}

// Runs the account's copy of the installer to its end and collects the outcome. As root it goes
// through setpriv, which drops user, group and extra groups and then becomes the installer, so
// exit code and crash state are the installer's own.
Run TestUpdaterElevation::runAsAccount(const QStringList &arguments)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("PATH", m_tools + ":" + environment.value("PATH"));
    environment.insert("ProgramData", m_programData);
    process.setProcessEnvironment(environment);
    const QString installer = m_updates + "/run/InkvaneUpdater";
    if (isRoot()) {
        process.start("setpriv", QStringList{QStringLiteral("--reuid=%1").arg(accountId),
                                             QStringLiteral("--regid=%1").arg(accountId), "--clear-groups", "--",
                                             installer}
                                     + arguments);
    } else {
        process.start(installer, arguments);
    }
    Run run;
    if (!process.waitForFinished(programWait))
        return run;
    run.crashed = process.exitStatus() != QProcess::NormalExit;
    run.exitCode = process.exitCode();
    run.err = process.readAllStandardError();
    return run;
}

// What a start of the program reports of the result, without the recovery
// that a start would begin.
UpdateController::UpdateResult TestUpdaterElevation::reportedAtStart(QString *noticeTitle)
{
    // The start being imitated is that of the old version, the plan's from=6.0.0. The folders are
    // set before the result is read, so that it comes from the fixture. The title is left empty
    // when no notice was raised.
    QCoreApplication::setApplicationVersion("6.0.0");
    QWidget window;
    NotificationCenter centre;
    UpdateCoordinator coordinator(&window, &centre);
    coordinator.controller()->setProgramFolder(m_program);
    coordinator.controller()->setUpdatesFolder(m_updates);
    const UpdateController::UpdateResult result = coordinator.controller()->readUpdateResult();
    coordinator.reportUpdateResult(result);
    *noticeTitle = centre.notifications().isEmpty() ? QString() : centre.notifications().first().title;
    return result;
}

// The plain good case: one request, granted, and the update is complete. It also checks that the
// program folder was reached through the registered link but elevated by its real path.
void TestUpdaterElevation::confirmedUpdateRunsTheProgramFoldersInstaller()
{
    if (!isRoot())
        QSKIP("needs root for a program folder that only root can write");
    // The shared temporary folder on the way is writable by all, but root's
    // and sticky: safe.
    setAnswers({"approve"});
    const Run job = runAsAccount({"--job", m_plan});
    QCOMPARE(job.exitCode, 0);
    QCOMPARE(record(), QStringList{elevatedLine("--apply-files")});
    QCOMPARE(tree(m_program), m_newTree);
    QCOMPARE(fileLines(m_updates + "/result.txt"), (QStringList{"status=ok", "from=6.0.0", "to=6.1.0", "reason="}));
    QCOMPARE(fileLines(m_updates + "/journal.txt").last(), QStringLiteral("END"));
    // What the elevated step made in the account's folder is the account's
    // to remove.
    QVERIFY(!QFileInfo::exists(m_updates + "/backup"));
    QVERIFY(!QFileInfo::exists(m_updates + "/stage_6.1.0"));
    // The elevated step runs as root, yet the journal in the account's folder has to belong to the
    // account, which must be able to deal with it later.
    QCOMPARE(QFileInfo(m_updates + "/journal.txt").ownerId(), uint(accountId));
    QVERIFY(fileLines(m_programData + "/Halvik/inkvane-uninstall.ini").contains("DisplayVersion=6.1.0"));
}

// Each row spoils one thing on the path to the installer, either the owner or the write access, on
// the file itself, its folder or the folder above. An empty path means the base folder.
void TestUpdaterElevation::unprotectedInstallerIsNeverElevated_data()
{
    QTest::addColumn<QString>("change"); // a chmod or chown of a path below the base folder
    QTest::addColumn<QString>("path");
    QTest::newRow("the installer is another account's") << "chown" << "program/InkvaneUpdater";
    QTest::newRow("a folder above it is another account's") << "chown" << "";
    QTest::newRow("the installer is writable by others") << "o+w" << "program/InkvaneUpdater";
    QTest::newRow("the program folder is writable by its group") << "g+w" << "program";
    // The base folder gets write access for others without the sticky bit, which is what sets it
    // apart from the shared temporary folder that the good case accepts.
    QTest::newRow("a folder above it is writable by others") << "o+w" << "";
}

// The answer waiting is "approve", so an empty record shows that the job itself held back and did
// not merely meet a refusal. The reason names the folder by its registered link, not by the real
// path.
void TestUpdaterElevation::unprotectedInstallerIsNeverElevated()
{
    QFETCH(QString, change);
    QFETCH(QString, path);
    const QString target = path.isEmpty() ? m_base->path() : m_base->path() + "/" + path;
    if (isRoot()) {
        // Not recursive: only the named file or folder changes, so each row tests a single cause.
        if (change == "chown")
            QCOMPARE(QProcess::execute("chown", {QStringLiteral("%1:%1").arg(accountId), target}), 0);
        else
            QCOMPARE(QProcess::execute("chmod", {change, target}), 0);
    } else if (QTest::currentDataTag() != QLatin1String("the installer is another account's")) {
        QSKIP("needs root to give the program folder to root first");
    } else {
        // Everything here is this account's; the folder is only made one it
        // cannot write, so that the step asks for rights.
        QVERIFY(QFile::setPermissions(m_program, QFile::ReadOwner | QFile::ExeOwner));
    }
    setAnswers({"approve"});
    const Run job = runAsAccount({"--job", m_plan});
    QCOMPARE(job.exitCode, 1);
    QCOMPARE(record(), QStringList());
    QCOMPARE(fileLines(m_updates + "/result.txt"),
             (QStringList{"status=failed", "from=6.0.0", "to=6.1.0",
                          "reason=the installer in " + m_base->path()
                              + "/program-link is not protected, so it was not run with administrator rights"}));
    QCOMPARE(tree(m_program), m_oldTree);
    QVERIFY(!QFileInfo::exists(m_updates + "/journal.txt"));
}

void TestUpdaterElevation::declinedApplyChangesNothing_data()
{
    QTest::addColumn<QByteArray>("earlierJournal"); // none when null
    QTest::newRow("no journal") << QByteArray();
    // An earlier update added extra.txt and ended; no start has cleaned its
    // journal away yet. It records nothing of this job.
    QTest::newRow("an earlier update's journal") << QByteArray("BEGIN\nA extra.txt\nR extra.txt\nAPPLIED\nEND\n");
}

void TestUpdaterElevation::declinedApplyChangesNothing()
{
    QFETCH(QByteArray, earlierJournal);
    if (!isRoot())
        QSKIP("needs root for a program folder that only root can write");
    // Null means no journal at all. Otherwise extra.txt is put in place to match the journal, and
    // the old tree is taken again because it now includes that file.
    if (!earlierJournal.isNull()) {
        QVERIFY(writeFile(m_program + "/extra.txt", "added by the earlier update"));
        m_oldTree = tree(m_program);
        QVERIFY(writeFile(m_updates + "/journal.txt", earlierJournal));
        handOverToTheAccount(m_updates + "/journal.txt");
    }
    // The second answer would grant a roll-back. If the job asked for one by mistake, it would
    // show as a second line in the record.
    setAnswers({"decline", "approve"});
    const Run job = runAsAccount({"--job", m_plan});
    QCOMPARE(job.exitCode, 1);
    // One prompt only: nothing was changed, so there is nothing to undo.
    QCOMPARE(record(), QStringList{elevatedLine("--apply-files")});
    QCOMPARE(fileLines(m_updates + "/result.txt"),
             (QStringList{"status=failed", "from=6.0.0", "to=6.1.0",
                          "reason=Administrator rights were not given, so nothing was changed."}));
    QCOMPARE(tree(m_program), m_oldTree);
    // Holds for both rows: the earlier update's lines must be gone too, or a later start could
    // take them for a record of this job.
    QVERIFY(fileLines(m_updates + "/journal.txt").isEmpty());
    // The old program is started as a process of its own and may write its trace only after the
    // job has ended, so this polls instead of looking once.
    QTRY_VERIFY_WITH_TIMEOUT(readFile(m_outputs + "/old-restarted").contains("restarted"), programWait);

    QString notice;
    reportedAtStart(&notice);
    QCOMPARE(notice, QStringLiteral("The update did not start"));
    QCOMPARE(UpdateController::skippedVersion(), QString());
}

// Each row gives the cause to set up and the exact reason expected in the result file.
void TestUpdaterElevation::elevatedRefusalBeforeAnyChangeFails_data()
{
    QTest::addColumn<QString>("refusal");
    QTest::addColumn<QString>("reason");
    QTest::newRow("no machine entry") << "entry" << "the plan does not name the registered Inkvane folder";
    QTest::newRow("a name no plan may hold") << "name" << "unsafe file name in the plan: lib/../x";
    QTest::newRow("a staged file missing") << "stage" << "a new file is missing from the download: keep.txt";
    // An installer of an earlier version, whose bound a plan is past, ends
    // before it reads on.
    QTest::newRow("the folder's installer cannot read the plan") << "reader" << "cannot open the plan file";
    // A folder where the journal belongs: the copy cannot begin one there.
    QTest::newRow("no journal can be made") << "journal"
                                            << "The update could not record its progress (Is a directory). Nothing was "
                                               "changed.";
}

// The elevated copy refuses the plan before it changes anything: the job
// tells its reason, by the journal knows that nothing changed, and neither
// rolls back nor skips the version.
void TestUpdaterElevation::elevatedRefusalBeforeAnyChangeFails()
{
    QFETCH(QString, refusal);
    QFETCH(QString, reason);
    if (!isRoot())
        QSKIP("needs root for a program folder that only root can write");
    // Each cause is set up after init has built a good fixture, so the rest of the plan stays
    // valid. For "journal", the folder holds another folder, so it is not empty and cannot simply
    // be removed as an empty one or replaced by a file.
    if (refusal == "entry")
        QVERIFY(QFile::remove(m_programData + "/Halvik/inkvane-uninstall.ini"));
    else if (refusal == "name")
        QVERIFY(writeFile(m_plan, readFile(m_plan) + "new=lib/../x\n"));
    else if (refusal == "stage")
        QVERIFY(QFile::remove(m_updates + "/stage_6.1.0/keep.txt"));
    else if (refusal == "journal")
        QVERIFY(QDir().mkpath(m_updates + "/journal.txt/inside"));
    if (refusal == "reader") {
        QVERIFY(writeFile(m_program + "/InkvaneUpdater", "#!/bin/sh\necho 'cannot open the plan file' >&2\nexit 2\n", true));
        QProcess::execute("chmod", {"go+rX,go-w", m_program + "/InkvaneUpdater"});
        // The installer in the program folder now differs from the one recorded when the fixture
        // was built.
        m_oldTree = tree(m_program);
    }
    setAnswers({"approve", "approve"});
    const Run job = runAsAccount({"--job", m_plan});
    QCOMPARE(job.exitCode, 1);
    QCOMPARE(record(), QStringList{elevatedLine("--apply-files")});
    QCOMPARE(fileLines(m_updates + "/result.txt"),
             (QStringList{"status=failed", "from=6.0.0", "to=6.1.0", "reason=" + reason}));
    QCOMPARE(tree(m_program), m_oldTree);
    QVERIFY(fileLines(m_updates + "/journal.txt").isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(readFile(m_outputs + "/old-restarted").contains("restarted"), programWait);

    QString notice;
    reportedAtStart(&notice);
    QCOMPARE(notice, QStringLiteral("The update did not start"));
    QCOMPARE(UpdateController::skippedVersion(), QString());
}

// Takes one update through three requests: an apply that is cut off, a recovery that is declined
// and a recovery that is approved. The state after the cut is saved so that the declined recovery
// can be shown to have changed none of it.
void TestUpdaterElevation::interruptedUpdateIsUndoneWithRights()
{
    if (!isRoot())
        QSKIP("needs root for a program folder that only root can write");
    // The elevated apply stops after its sixth journal line (two files
    // replaced), and the job with it, as a power cut would stop both.
    QVERIFY(writeFile(m_elevation + "/crash", "6"));
    setAnswers({"approve", "decline", "approve"});
    const Run job = runAsAccount({"--job", m_plan});
    QVERIFY(job.crashed);
    const QMap<QString, QByteArray> interrupted = tree(m_program);
    // The folder has to be a mixture of both versions, or the recovery below would have nothing to
    // prove.
    QVERIFY(interrupted != m_oldTree && interrupted != m_newTree);
    const QByteArray journal = readFile(m_updates + "/journal.txt");
    QCOMPARE(lines(journal).size(), 6);
    const QMap<QString, QByteArray> backups = tree(m_updates + "/backup");
    QVERIFY(!backups.isEmpty());

    // Declined: nothing changes, and the journal and the backups wait for
    // the next try.
    Run recovery = runAsAccount({"--recover", m_plan});
    QCOMPARE(recovery.exitCode, 1);
    QCOMPARE(record(), (QStringList{elevatedLine("--apply-files"), elevatedLine("--rollback-files")}));
    QCOMPARE(fileLines(m_updates + "/result.txt"),
             (QStringList{"status=incomplete", "from=6.0.0", "to=6.1.0",
                          "reason=The update could not be undone: Inkvane's folder needs administrator rights, and "
                          "they were not given."}));
    QCOMPARE(tree(m_program), interrupted);
    QCOMPARE(readFile(m_updates + "/journal.txt"), journal);
    QCOMPARE(tree(m_updates + "/backup"), backups);
    // The program folder is still a mixture of two versions, so the old program must not be
    // started from it.
    QVERIFY(!QFileInfo::exists(m_outputs + "/old-restarted"));

    // Approved: the old version is back.
    recovery = runAsAccount({"--recover", m_plan});
    // A recovery that undoes the update has done its work and ends with 0, whereas a job that had
    // to roll back ends with 1.
    QCOMPARE(recovery.exitCode, 0);
    QCOMPARE(record().size(), 3);
    QCOMPARE(record().last(), elevatedLine("--rollback-files"));
    QCOMPARE(tree(m_program), m_oldTree);
    QCOMPARE(fileLines(m_updates + "/result.txt"),
             (QStringList{"status=rolled-back", "from=6.0.0", "to=6.1.0",
                          "reason=The update was interrupted and has been undone."}));
    QCOMPARE(fileLines(m_updates + "/journal.txt").last(), QStringLiteral("ROLLEDBACK"));
}

// Despite the test's name both answers are covered: the approved one shows that the same failure
// is undone completely once rights are given.
void TestUpdaterElevation::declinedRollBackIsIncomplete_data()
{
    QTest::addColumn<QString>("answer");
    QTest::newRow("approved") << "approve";
    QTest::newRow("declined") << "decline";
}

void TestUpdaterElevation::declinedRollBackIsIncomplete()
{
    QFETCH(QString, answer);
    if (!isRoot())
        QSKIP("needs root for a program folder that only root can write");
    // A new version that closes straight after starting.
    buildRig("#!/bin/sh\nexit 0\n");
    setAnswers({"approve", answer});
    const Run job = runAsAccount({"--job", m_plan});
    QCOMPARE(job.exitCode, 1);
    QCOMPARE(record(), (QStringList{elevatedLine("--apply-files"), elevatedLine("--rollback-files")}));
    if (answer == "approve") {
        QCOMPARE(tree(m_program), m_oldTree);
        QCOMPARE(fileLines(m_updates + "/result.txt").value(0), QStringLiteral("status=rolled-back"));
        QCOMPARE(fileLines(m_updates + "/result.txt").value(3),
                 QStringLiteral("reason=the new version closed straight after starting"));
        return;
    }
    // With the roll-back declined the new version stays whole in the folder, and the backup
    // checked below is kept, so that undoing it remains possible.
    QCOMPARE(tree(m_program), m_newTree);
    const QString reason = "The update could not be undone: Inkvane's folder needs administrator rights, and they "
                           "were not given.";
    QCOMPARE(fileLines(m_updates + "/result.txt"),
             (QStringList{"status=incomplete", "from=6.0.0", "to=6.1.0", "reason=" + reason}));
    QVERIFY(!fileLines(m_updates + "/journal.txt").contains("ROLLEDBACK"));
    QCOMPARE(readFile(m_updates + "/backup/keep.txt"), QByteArray("old keep"));

    QString notice;
    const UpdateController::UpdateResult reported = reportedAtStart(&notice);
    QCOMPARE(notice, QStringLiteral("The update could not be undone"));
    QCOMPARE(reported.reason, reason);
    QCOMPARE(UpdateController::skippedVersion(), QString());
}

// A backup lies in a folder that the account can write, so root must not follow a link found
// there: it would copy a file of the account's choosing into the program folder. The roll-back
// leaves out that one file, restores the others (lib/a.so is old again) and names keep.txt as
// still new.
void TestUpdaterElevation::elevatedRollBackNamesWhatItCouldNotRestore()
{
    if (!isRoot())
        QSKIP("needs root for a program folder that only root can write");
    // The new version, as the account, turns one backup into a link before
    // it closes: the roll-back with rights refuses to read through it.
    const QByteArray backup = m_updates.toUtf8() + "/backup/keep.txt";
    buildRig("#!/bin/sh\nrm -f \"" + backup + "\" && ln -s /etc/hostname \"" + backup + "\"\nexit 0\n");
    setAnswers({"approve", "approve"});
    const Run job = runAsAccount({"--job", m_plan});
    QCOMPARE(job.exitCode, 1);
    QCOMPARE(record().size(), 2);
    QCOMPARE(fileLines(m_updates + "/result.txt"),
             (QStringList{"status=incomplete", "from=6.0.0", "to=6.1.0",
                          "reason=The update could not be undone: keep.txt is still the new version."}));
    QCOMPARE(readFile(m_program + "/keep.txt"), QByteArray("new keep"));
    QCOMPARE(readFile(m_program + "/lib/a.so"), QByteArray("old lib"));
    // The journal is not closed as rolled back while a file is still the new version.
    QVERIFY(!fileLines(m_updates + "/journal.txt").contains("ROLLEDBACK"));
}

// Checks that owner and write access in the program folder do not come from the staged files. If
// they did, the installer delivered by an update would itself fail the protection check at the
// next request.
void TestUpdaterElevation::installedFilesAreWritableByRootOnly()
{
    if (!isRoot())
        QSKIP("needs root for a program folder that only root can write");
    // Staged as an account with the user-private group's umask leaves them,
    // the release's own installer among them.
    const QString stage = m_updates + "/stage_6.1.0";
    QVERIFY(QFile::copy(INKVANE_UPDATER_CRASH_DRIVER, stage + "/InkvaneUpdater"));
    QVERIFY(writeFile(m_plan, readFile(m_plan) + "new=InkvaneUpdater\n"));
    // The installer copied into the stage and the plan were just written by root, so the folder is
    // handed over again to look as the account would have left it.
    handOverToTheAccount(m_updates);
    QCOMPARE(QProcess::execute("chmod", {"-R", "g+w", stage}), 0);
    setAnswers({"approve"});
    QCOMPARE(runAsAccount({"--job", m_plan}).exitCode, 0);
    QCOMPARE(readFile(m_program + "/keep.txt"), QByteArray("new keep"));
    // Hidden entries and folders are included, since a folder that others can write would let them
    // replace the files in it.
    QDirIterator walk(m_program, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (walk.hasNext()) {
        const QFileInfo entry(walk.next());
        QVERIFY2(!(entry.permissions() & (QFile::WriteGroup | QFile::WriteOther)), qPrintable(entry.filePath()));
        QCOMPARE(entry.ownerId(), 0u);
    }
    // So the installer that the update put there may be run with rights
    // again: a later recovery is elevated, not refused.
    QVERIFY(writeFile(m_updates + "/backup/keep.txt", "old keep"));
    QVERIFY(writeFile(m_updates + "/journal.txt", "BEGIN\nB keep.txt\nR keep.txt\n"));
    handOverToTheAccount(m_updates);
    // The first "approve" was used up by the apply. The recovery is request 2 in the same record
    // and reads the second line.
    setAnswers({"approve", "approve"});
    QCOMPARE(runAsAccount({"--recover", m_plan}).exitCode, 0);
    QCOMPARE(record(), (QStringList{elevatedLine("--apply-files"), elevatedLine("--rollback-files")}));
    QCOMPARE(readFile(m_program + "/keep.txt"), QByteArray("old keep"));
}

// The test class is declared in this source file, so the code that moc generates for it has to be
// included here, after the class.
INKVANE_TEST_MAIN(TestUpdaterElevation)
#include "tst_updaterelevation.moc"
