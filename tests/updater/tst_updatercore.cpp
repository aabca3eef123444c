/*
 * Tests the updater's library on real files in a temporary folder, with the system's process calls
 * replaced by fakes. init() lays out an installed version and a staged new one afresh before a
 * test or data row runs, plan() describes the step from one to the other, and platform() supplies
 * the fakes, which note starts and kills in m_started. The tests apply the step, roll it back, run
 * the whole job or recover from a cut-off one. They then read the journal, the result file and the
 * return code, and compare the program folder with m_oldTree, the snapshot that init() takes last.
 */
#include "common/FuseFolder.h"
#include "common/TestMain.h"

#include "updater/FileStep.h"
#include "updater/JournalBound.h"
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
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cerrno>
#include <fstream>

#include <fcntl.h>
#include <unistd.h>

namespace {

// A file that cannot be opened reads as empty, so a missing file and an empty one look the same
// here; tests that care about the difference ask QFileInfo::exists() as well.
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

// Maps each path below the folder, relative to it, to the file's content. Two trees are equal only
// when names and bytes both match, which lets one comparison prove that a roll-back restored
// everything.
QMap<QString, QByteArray> tree(const QString &folder)
{
    QMap<QString, QByteArray> files;
    // Hidden entries are walked too, so that a scratch file left behind cannot escape a
    // comparison. Links to folders are not followed, as the iterator does that only with
    // FollowSymlinks.
    QDirIterator walk(folder, QDir::Files | QDir::Hidden | QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (walk.hasNext()) {
        const QString path = walk.next();
        const QString relative = QDir(folder).relativeFilePath(path);
        // Folders get an entry of their own: an empty folder that a roll-back forgot to remove
        // would otherwise leave the tree looking unchanged.
        files.insert(relative, QFileInfo(path).isDir() ? QByteArray("<dir>") : readFile(path));
    }
    return files;
}

QStringList journalLines(const QString &path)
{
    QStringList lines;
    for (const QByteArray &line : readFile(path).split('\n')) {
        // The newline that ends the last line makes split() return an empty piece after it;
        // dropping blank pieces makes last() the last real journal line.
        if (!line.trimmed().isEmpty())
            lines << QString::fromUtf8(line.trimmed());
    }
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
    void pendingNameFitsAndKeepsWholeCharacters_data();
    void pendingNameFitsAndKeepsWholeCharacters();
    void applyJournalsAndRollBackRestores();
    void journalBoundHoldsWhatTheStepWrites_data();
    void journalBoundHoldsWhatTheStepWrites();
    void journalBoundHasACeiling_data();
    void journalBoundHasACeiling();
    void missingStagedFileTouchesNothing();
    void nameListedTwiceKeepsTheFirstBackup();
    void jobConfirmedByMarker();
    void jobRolledBackWhenTheNewVersionCloses();
    void jobFailsWhenTheOldProgramStays();
    void recoverRollsBackAnUnfinishedJournal();
    void writeProbeThatFailsSaysWhy();
    void writeTestWhereNoFileCanBeUnnamed();
    void recoverSettlesWhatAKilledJobLeft_data();
    void recoverSettlesWhatAKilledJobLeft();
    void lateMarkerIsRemovedBeforeTheRollBack();
    void cleanUpRemovesLinksNotWhatTheyPointAt();
    void elevatedStepKeepsToTheFolderItChecked();

private:
    // Builds a fresh plan from the fixture's paths on each call, so a test can change its copy
    // without touching another one. It writes no plan file; readsPlans() covers reading one.
    updater::UpdatePlan plan() const;
    // The fixture's plan with these names instead of its own.
    updater::UpdatePlan planListing(const QByteArrayList &newFiles, const QByteArrayList &oldFiles) const;
    // Fakes for the job's process calls. writeMarker makes a started new version confirm itself at
    // once, and keepRunning is the answer whenever the job asks whether a process is alive. The
    // fakes hold this object's pointer, so they must not outlive it.
    updater::Platform platform(bool writeMarker, bool keepRunning);

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_install;
    QString m_updates;
    // Starts and kills in the order they happened: a start as the program and its arguments joined
    // by blanks, a kill as "kill <pid>".
    QStringList m_started;
    // The program folder as init() left it, which is what a complete roll-back has to bring back.
    QMap<QString, QByteArray> m_oldTree;
};

// Qt Test calls this before each test function and again for each data row, so no row sees files
// that an earlier one changed. Replacing m_dir also deletes the previous temporary folder.
void TestUpdaterCore::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_install = m_dir->filePath("install");
    m_updates = m_dir->filePath("updates");
    m_started.clear();
    // The names cover the cases of a step: both.txt is in both versions, gone.txt only in the old
    // one, and a/b/c.txt only in the new one, below folders that the program folder does not have
    // yet.
    QVERIFY(writeFile(m_install + "/Inkvane_v6", "old program"));
    QVERIFY(writeFile(m_install + "/both.txt", "old both"));
    QVERIFY(writeFile(m_install + "/gone.txt", "old only"));
    QVERIFY(writeFile(m_install + "/files.json", "old list"));
    QVERIFY(writeFile(m_updates + "/stage/Inkvane_v6", "new program"));
    QVERIFY(writeFile(m_updates + "/stage/both.txt", "new both"));
    QVERIFY(writeFile(m_updates + "/stage/a/b/c.txt", "new nested"));
    QVERIFY(writeFile(m_updates + "/stage/files.json", "new list"));
    // Taken only once the old files are all written; a file added to the program folder after this
    // point would make the roll-back comparisons fail.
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
    // missing.txt is listed but init() never writes it: an old file that somebody has already
    // deleted must not stop the step.
    p.oldFiles = {"Inkvane_v6", "both.txt", "gone.txt", "missing.txt", "files.json"};
    return p;
}

// Keeps the fixture's paths and versions and replaces both lists, so a row of names can be run
// against the same folders. The names go in as given, without being put into normal form.
updater::UpdatePlan TestUpdaterCore::planListing(const QByteArrayList &newFiles, const QByteArrayList &oldFiles) const
{
    updater::UpdatePlan p = plan();
    p.newFiles.clear();
    p.oldFiles.clear();
    for (const QByteArray &name : newFiles)
        p.newFiles.push_back(name.toStdString());
    for (const QByteArray &name : oldFiles)
        p.oldFiles.push_back(name.toStdString());
    return p;
}

updater::Platform TestUpdaterCore::platform(bool writeMarker, bool keepRunning)
{
    updater::Platform p;
    // Process 77 plays an old program that never closes; a wait for another pid succeeds at once.
    p.waitForExit = [](int pid, int) { return pid != 77; };
    p.startProcess = [this, writeMarker](const std::string &program, const std::vector<std::string> &arguments) {
        QString line = QString::fromStdString(program);
        for (const std::string &argument : arguments)
            line += ' ' + QString::fromStdString(argument);
        m_started << line;
        // The new version is started with two arguments, --update-marker and the marker's path,
        // and the old one with none. The count therefore tells them apart, and restarting the old
        // version after a roll-back writes no marker.
        if (writeMarker && arguments.size() == 2)
            writeFile(QString::fromStdString(arguments[1]), "ok\n");
        // The pid that the job gets for each process it starts. It comes back as "kill 4242" when
        // the job stops the new version.
        return 4242;
    };
    p.isRunning = [keepRunning](int) { return keepRunning; };
    p.kill = [this](int pid) { m_started << QStringLiteral("kill %1").arg(pid); };
    // Returns at once, so the job's waiting loops cost the tests no real time.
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
    // These keys are in every row so that the plan counts as complete; each row adds install
    // itself, because the spacing around that key is one of the cases.
    const QByteArray base = "stage=/s\nbackup=/b\njournal=/j\nexe=Inkvane_v6\n";
    // Blanks, tabs and the carriage return go from both ends of key and value, while the blank
    // inside "Laser Tool" stays.
    QTest::newRow("blanks trimmed") << base + " install =  \t/opt/Laser Tool \t\r\n" << "/opt/Laser Tool" << "" << 0 << 60
                                    << QStringList();
    // Only the first equals sign divides the line: "to=a=b" gives the key "to" and the value
    // "a=b".
    QTest::newRow("equals inside") << base + "install=/i\nto=a=b\n" << "/i" << "a=b" << 0 << 60 << QStringList();
    QTest::newRow("comments and bare lines") << base + "install=/i\n  # to=7\nno equals here\n" << "/i" << "" << 0 << 60
                                             << QStringList();
    // A repeated single value is overwritten, so 6.2 replaces 6.1. A repeated new= adds to the
    // list, in the file's order and unsorted: b, a, c.
    QTest::newRow("later to wins, new in order")
        << base + "install=/i\nto=6.1\nnew=b\nnew=a\nto=6.2\nnew=c\n" << "/i" << "6.2" << 0 << 60
        << QStringList{"b", "a", "c"};
    // A number is read from its leading digits: "15s" gives 15, and "abc" has none and gives 0.
    // The other rows, without exitWait, show its default of 60.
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
    // No row sets markerWait, so this holds its default.
    QCOMPARE(p.markerWait, 45);
    QStringList read;
    for (const std::string &name : p.newFiles)
        read << QString::fromStdString(name);
    QCOMPARE(read, newFiles);
}

// A plan that is refused must not leave a half-filled record. The file has everything but exe, and
// the record already has a value in "to", so both a field overwritten with 9 and an install path
// filled in too early would show.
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
    // Refused although it would come out as plain b: a ".." part is not resolved, it rules the
    // whole name out.
    QTest::newRow("a/../b") << QByteArray("a/../b") << QByteArray();
    QTest::newRow("../x") << QByteArray("../x") << QByteArray();
    QTest::newRow("/x") << QByteArray("/x") << QByteArray();
    QTest::newRow("D:x") << QByteArray("D:x") << QByteArray();
    QTest::newRow("empty") << QByteArray("") << QByteArray();
    // A backslash is refused anywhere in a name. The step's scratch files have one in theirs, as
    // in both.txt\.inkvane-new-<token>, so no listed file can share a name with a scratch file.
    QTest::newRow("\\a") << QByteArray("\\a") << QByteArray();
    QTest::newRow("a\\b") << QByteArray("a\\b") << QByteArray();
    // The system reads a name up to its NUL: this one is ".." to it.
    QTest::newRow("..NUL/x") << QByteArray("..\0/x", 5) << QByteArray();
    QTest::newRow("NUL inside") << QByteArray("lib/a\0b", 7) << QByteArray();
    // The literal is in two pieces because a hex escape takes in every hex digit that follows:
    // written as one, \x01a would be a single character and not a control byte before an "a".
    QTest::newRow("control byte") << QByteArray("lib/\x01" "a") << QByteArray();
    QTest::newRow("carriage return") << QByteArray("a\rb") << QByteArray();
    // Nothing is left once the "." parts are dropped, and a name without parts would mean the
    // program folder itself.
    QTest::newRow("only dots") << QByteArray("././") << QByteArray();
    // Dropping "./" uncovers C:x, a drive name. The check therefore has to hold for the normal
    // form and not just for the name as it was written.
    QTest::newRow("drive once the dot goes") << QByteArray("./C:x") << QByteArray();
    QTest::newRow("./a") << QByteArray("./a") << QByteArray("a");
    QTest::newRow("a//b") << QByteArray("a//b") << QByteArray("a/b");
    QTest::newRow("a/") << QByteArray("a/") << QByteArray("a");
    QTest::newRow("lib/./a.so") << QByteArray("lib/./a.so") << QByteArray("lib/a.so");
    QTest::newRow("a") << QByteArray("a") << QByteArray("a");
    // Two dots are refused only as a whole part; inside a part they are ordinary characters.
    QTest::newRow("dots inside a part") << QByteArray("a..b/.c") << QByteArray("a..b/.c");
}

void TestUpdaterCore::safeNames()
{
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, normal);
    // The length is passed on explicitly: built from the pointer alone, the string would end at
    // the first NUL and the NUL rows would test a shorter name.
    const std::string raw(name.constData(), std::size_t(name.size()));
    // A refused name must leave the output as it was, which this value makes visible.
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
    // Three names are written out and the rest become a number: of five names, a, b and c are
    // shown and "2 more" stands for d and e.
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

void TestUpdaterCore::pendingNameFitsAndKeepsWholeCharacters_data()
{
    QTest::addColumn<QByteArray>("leaf");
    QTest::newRow("short") << QByteArray("a.so");
    QTest::newRow("255 plain bytes") << QByteArray(255, 'x');
    // Cuts at byte 242 would fall inside a character of each of these.
    QTest::newRow("two-byte characters") << (QByteArray("x") + QString(127, QChar(0xe9)).toUtf8());
    QTest::newRow("three-byte characters") << QString(85, QChar(0x20ac)).toUtf8();
    QTest::newRow("four-byte characters")
        << (QByteArray("xx") + QString::fromUcs4(std::u32string(63, U'\U0001F600').c_str(), 63).toUtf8());
}

// The scratch name is the file's own name plus a suffix with the step's token. A long name has to
// be cut to make room, since 255 bytes is the usual limit for one name on Linux file systems, and
// the cut must not split a character.
void TestUpdaterCore::pendingNameFitsAndKeepsWholeCharacters()
{
    QFETCH(QByteArray, leaf);
    const std::string pending = updater::pendingName(leaf.toStdString(), "0123456789abcdef");
    const QByteArray name = QByteArray::fromStdString(pending);
    const QByteArray suffix = "\\.inkvane-new-0123456789abcdef";
    QVERIFY(name.endsWith(suffix));
    const QByteArray kept = name.left(name.size() - suffix.size());
    QVERIFY(leaf.startsWith(kept));
    QVERIFY(name.size() <= 255);
    // The suffix takes 30 bytes and leaves 225 for the name. A cut gives up at most three bytes
    // more to end on a whole character, so over 221 must remain. The four-byte row has characters
    // ending at bytes 222 and 226, so it keeps 222. A name that fits, like a.so, is kept whole.
    QVERIFY(kept.size() > 255 - suffix.size() - 4 || kept == leaf);
    // The kept part is whole UTF-8: it comes back from a round trip.
    QCOMPARE(QString::fromUtf8(kept).toUtf8(), kept);
    QVERIFY(!QString::fromUtf8(kept).contains(QChar::ReplacementCharacter));
    // And a folder takes the name.
    QTemporaryDir folder;
    QFile file(folder.filePath(QString::fromUtf8(name)));
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(file.errorString()));
}

void TestUpdaterCore::writesTheResultFile()
{
    updater::writeResult(plan(), "ok", "");
    QCOMPARE(readFile(m_updates + "/result.txt"), QByteArray("status=ok\nfrom=6.0.0\nto=6.1.0\nreason=\n"));
    updater::UpdatePlan silent = plan();
    silent.result.clear();
    updater::writeResult(silent, "failed", "x"); // no path: nothing written
    // Still the first verdict: the failed one had nowhere to go and did not fall back on the
    // earlier path.
    QCOMPARE(readFile(m_updates + "/result.txt"), QByteArray("status=ok\nfrom=6.0.0\nto=6.1.0\nreason=\n"));
}

void TestUpdaterCore::applyJournalsAndRollBackRestores()
{
    const updater::UpdatePlan p = plan();
    QVERIFY(updater::applyFiles(p));
    QStringList journal = journalLines(m_updates + "/journal.txt");
    // The token that names the step's scratch files, before the first one.
    const QString token = journal.value(1).mid(2);
    QCOMPARE(journal.value(1), "S " + token);
    QVERIFY2(QRegularExpression("^[0-9a-f]{16}$").match(token).hasMatch(), qPrintable(token));
    // The token is not known beforehand, so its line is taken out before the rest is compared with
    // a fixed list.
    journal.removeAt(1);
    // A file that exists gets its backup line B before R; a file new to the folder gets A instead,
    // after an M line for each folder made, outer one first. Files only in the old version follow
    // with B and D. missing.txt leaves no line, and both.txt gets no D because the new version has
    // it too.
    QCOMPARE(journal, QStringList({"BEGIN", "B Inkvane_v6", "R Inkvane_v6", "B both.txt", "R both.txt", "M a", "M a/b",
                                   "A a/b/c.txt", "R a/b/c.txt", "B files.json", "R files.json", "B gone.txt",
                                   "D gone.txt", "APPLIED"}));
    QCOMPARE(readFile(m_install + "/both.txt"), QByteArray("new both"));
    QCOMPARE(readFile(m_install + "/a/b/c.txt"), QByteArray("new nested"));
    QVERIFY(!QFileInfo::exists(m_install + "/gone.txt"));

    // A copy of this step's, as a kill leaves it, goes; a file of that name
    // without the token is no copy of this step's, and stays.
    QVERIFY(writeFile(m_install + "/both.txt\\.inkvane-new-" + token, "left over"));
    QVERIFY(writeFile(m_install + "/both.txt\\.inkvane-new", "not the step's"));
    updater::rollbackFiles(p);
    QMap<QString, QByteArray> expected = m_oldTree;
    expected.insert("both.txt\\.inkvane-new", "not the step's");
    // The whole tree is compared: the old contents are back, the folders a and a/b are gone, and
    // the file without the token is the one difference.
    QCOMPARE(tree(m_install), expected);
    QCOMPARE(journalLines(m_updates + "/journal.txt").last(), QStringLiteral("ROLLEDBACK"));
}

void TestUpdaterCore::journalBoundHoldsWhatTheStepWrites_data()
{
    QTest::addColumn<QByteArrayList>("newFiles");
    QTest::addColumn<QByteArrayList>("oldFiles");
    // Every name gets its lines and every folder is made: the journal is as
    // long as the bound, to the byte.
    QTest::addColumn<bool>("tight");
    // Three of the names lie below x and two below x/y, yet each folder is made once and gets one
    // line. A bound that counted folders per name would come out too high for the exact
    // comparison.
    QTest::newRow("folders that names share") << QByteArrayList{"x/y/1.txt", "x/y/2.txt", "x/z.txt", "top.txt"}
                                              << QByteArrayList{"gone.txt"} << true;
    // A name in both lists is replaced, not deleted, so only gone.txt gets the lines of an old
    // file. The two lists have different orders, so matching them by position would not do.
    QTest::newRow("old names that are new too")
        << QByteArrayList{"both.txt", "Inkvane_v6"} << QByteArrayList{"both.txt", "gone.txt", "Inkvane_v6"} << true;
    // Two of these spellings are the same file, which the step handles once, while the bound
    // allows for more. It may be too high but never too low, hence no exact match here.
    QTest::newRow("a name in two spellings") << QByteArrayList{"x/y/1.txt", "./x//y/1.txt", "x/./z.txt"}
                                             << QByteArrayList{"./gone.txt"} << false;
    QTest::newRow("an old name that is not there") << QByteArrayList{"a/b/c.txt"}
                                                   << QByteArrayList{"missing.txt", "gone.txt"} << false;
}

// The bound is never below what the step writes, and a roll-back's closing
// line fits beside a journal at its bound.
void TestUpdaterCore::journalBoundHoldsWhatTheStepWrites()
{
    QFETCH(QByteArrayList, newFiles);
    QFETCH(QByteArrayList, oldFiles);
    QFETCH(bool, tight);
    // All four are staged for every row, whether the row lists them or not; staged files that the
    // plan does not name are left alone by the step.
    for (const QByteArray name : {"x/y/1.txt", "x/y/2.txt", "x/z.txt", "top.txt"})
        QVERIFY(writeFile(m_updates + "/stage/" + name, "new " + name));
    const updater::UpdatePlan p = planListing(newFiles, oldFiles);
    const updater::JournalBound bound = updater::journalBound(p);
    QVERIFY(updater::applyFiles(p));
    const qint64 written = QFileInfo(m_updates + "/journal.txt").size();
    if (tight)
        QCOMPARE(quint64(written), quint64(bound.openSize()));
    else
        QVERIFY2(quint64(written) < bound.openSize(), qPrintable(QString::number(written)));
    updater::rollbackFiles(p);
    QCOMPARE(tree(m_install), m_oldTree);
    const qint64 closed = QFileInfo(m_updates + "/journal.txt").size();
    // The roll-back adds exactly the closing room to the journal, no matter how many files it
    // restores, so that room can be a constant.
    QCOMPARE(closed, written + qint64(updater::journalClosingRoom));
    QVERIFY(quint64(closed) <= quint64(bound.openSize()) + updater::journalClosingRoom);
    // The limit has to admit a journal that has been closed as well, or a finished roll-back would
    // leave one that is over its own limit.
    QVERIFY(std::size_t(closed) <= updater::journalSizeLimit(p));
}

void TestUpdaterCore::journalBoundHasACeiling_data()
{
    QTest::addColumn<QByteArrayList>("newFiles");
    QTest::addColumn<QByteArrayList>("oldFiles");
    QTest::addColumn<bool>("pastTop");
    QTest::addColumn<qint64>("largestLimit");
    QTest::addColumn<QString>("refusal"); // the step is not run when null
    // 15 million folders inside each other in 30 MB of text. The k-th folder's path has 2k-1
    // bytes, so writing a line for each would take about 225 million million bytes. The bound has
    // to stay small without adding these up.
    const QByteArray climbing = QByteArray("a/").repeated(15000000);
    // The message shows the first 4095 bytes and an ellipsis. The name is plain ASCII, so the cut
    // cannot fall inside a character.
    const QString cut = QString::fromUtf8(climbing.left(4095)) + QChar(0x2026);
    QTest::newRow("a name of 30 MB, folder upon folder")
        << QByteArrayList{"both.txt", climbing} << QByteArrayList{"both.txt"} << false << qint64(8) * 1024 * 1024
        << "the name of a new file is too long: " + cut;
    // The same name in the old list is refused as unsafe instead of too long, so the two lists
    // give different messages for it.
    QTest::newRow("an old name of 30 MB") << QByteArrayList{"both.txt"} << QByteArrayList{climbing} << false
                                          << qint64(8) * 1024 * 1024 << "unsafe file name in the plan: " + cut;
    // Names near the longest path, each in folders of its own, whose folder
    // lines together pass the top.
    QByteArrayList deep;
    // d0 grows by "/a" to 4000 bytes and has 1999 folders above its last part, with paths of 2, 4,
    // up to 3998 bytes: about 4 MB of folder lines. Eighty such names come to some 320 MB, past
    // the top of 256 MiB. The differing first parts keep them from sharing a folder.
    for (int i = 0; i < 80; ++i) {
        QByteArray name = "d" + QByteArray::number(i);
        while (name.size() < 4000)
            name += "/a";
        deep << name;
    }
    QTest::newRow("folders past the top") << deep << QByteArrayList{} << true
                                          << qint64(updater::journalSizeTop + updater::journalClosingRoom)
                                          << "the update is too large to record: its journal could grow past 256 MiB";
    QByteArrayList release;
    // Each name has 5 + 6 + 189 = 200 bytes, so a journal line for it has 203. Two lines for each
    // of 100,000 files make 40.6 MB, just below the 41 MB allowed. Counting the old list on top of
    // the new one would go over.
    for (int i = 0; i < 100000; ++i)
        release << "many/" + QByteArray::number(i).rightJustified(6, '0') + QByteArray(189, 'n');
    QTest::newRow("a release of 100,000 files") << release << release << false << qint64(41) * 1000 * 1000 << QString();
}

void TestUpdaterCore::journalBoundHasACeiling()
{
    QFETCH(QByteArrayList, newFiles);
    QFETCH(QByteArrayList, oldFiles);
    QFETCH(bool, pastTop);
    QFETCH(qint64, largestLimit);
    QFETCH(QString, refusal);
    const updater::UpdatePlan p = planListing(newFiles, oldFiles);
    const updater::JournalBound bound = updater::journalBound(p);
    QCOMPARE(bound.pastTop(), pastTop);
    QVERIFY2(qint64(bound.limit()) <= largestLimit, qPrintable(QString::number(bound.limit())));
    // Even the refused plans get a limit above the earlier one.
    QVERIFY(bound.limit() > updater::earlierJournalSizeLimit);
    // The big release stops here: its files are not staged, so only the size reckoning is tested.
    if (refusal.isNull())
        return;
    const updater::StepResult result = updater::applyFiles(p);
    QVERIFY(!result);
    QCOMPARE(QString::fromStdString(result.message), refusal);
    // Refused before the journal began.
    QVERIFY(!QFileInfo::exists(m_updates + "/journal.txt"));
    QCOMPARE(tree(m_install), m_oldTree);
}

void TestUpdaterCore::missingStagedFileTouchesNothing()
{
    updater::UpdatePlan p = plan();
    // Put last on purpose: a step that checked each file only when its turn came would have
    // replaced the others by then.
    p.newFiles.push_back("not/there.txt");
    updater::StepResult result = updater::applyFiles(p);
    QVERIFY(!result);
    QCOMPARE(QString::fromStdString(result.message), QStringLiteral("a new file is missing from the download: not/there.txt"));
    // Refused before the journal began: nothing can have changed.
    QVERIFY(!QFileInfo::exists(m_updates + "/journal.txt"));
    QCOMPARE(tree(m_install), m_oldTree);

    p = plan();
    // The same holds for the old list, whose names decide what is deleted: a single name that
    // leads out of the folder refuses the whole plan.
    p.oldFiles.push_back("../outside");
    result = updater::applyFiles(p);
    QVERIFY(!result);
    QCOMPARE(QString::fromStdString(result.message), QStringLiteral("unsafe file name in the plan: ../outside"));
    QCOMPARE(tree(m_install), m_oldTree);
}

void TestUpdaterCore::nameListedTwiceKeepsTheFirstBackup()
{
    updater::UpdatePlan p = plan();
    // At the second both.txt the program folder already holds the new content. Backing it up again
    // would overwrite the only copy of "old both", and the roll-back would then restore "new
    // both".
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
    // Looks for the marker at the moment of the start, then hands over to the usual fake, which
    // writes a new one. Checking after the job would be too late, as a marker is there in either
    // case.
    checking.startProcess = [&](const std::string &program, const std::vector<std::string> &arguments) {
        staleSeen = QFileInfo::exists(m_updates + "/started.marker");
        return platform(true, true).startProcess(program, arguments);
    };
    QCOMPARE(updater::runJob(p, checking, std::string()), 0);
    QVERIFY(!staleSeen);
    QCOMPARE(readFile(m_updates + "/result.txt"), QByteArray("status=ok\nfrom=6.0.0\nto=6.1.0\nreason=\n"));
    // END comes after APPLIED and tells a later recovery that the update was confirmed and must
    // not be undone.
    QCOMPARE(journalLines(m_updates + "/journal.txt").last(), QStringLiteral("END"));
    QVERIFY(!QFileInfo::exists(m_updates + "/backup"));
    QVERIFY(!QFileInfo::exists(m_updates + "/stage"));
    // Exactly one start, which also proves that the check inside startProcess ran and that
    // staleSeen is not false merely for want of a call.
    QCOMPARE(m_started, QStringList{m_install + "/Inkvane_v6 --update-marker " + m_updates + "/started.marker"});
    QVERIFY(readFile(m_updates + "/updater.log").contains("  update 6.0.0 -> 6.1.0 started\n"));
}

void TestUpdaterCore::jobRolledBackWhenTheNewVersionCloses()
{
    const updater::UpdatePlan p = plan();
    // No marker is written and the process is reported as not running, so the job takes the new
    // version for closed and does not wait on for the marker.
    QCOMPARE(updater::runJob(p, platform(false, false), std::string()), 1);
    QCOMPARE(readFile(m_updates + "/result.txt"),
             QByteArray("status=rolled-back\nfrom=6.0.0\nto=6.1.0\nreason=the new version closed straight after starting\n"));
    QCOMPARE(tree(m_install), m_oldTree);
    // The new version and then the old one again. The last line has no marker argument, so the
    // restored program starts as it normally would.
    QCOMPARE(m_started.size(), 2);
    QCOMPARE(m_started.last(), m_install + "/Inkvane_v6");
}

void TestUpdaterCore::jobFailsWhenTheOldProgramStays()
{
    updater::UpdatePlan p = plan();
    p.pid = 77;
    // The wait for the old program comes before any change: with pid 77 it fails, and the job ends
    // with 2, without a journal, a start or a kill.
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
    // A journal that ends in APPLIED still counts as unfinished, since no start confirmed the new
    // version. Recovery undoes it and returns 1.
    QCOMPARE(updater::recover(p, platform(false, false)), 1);
    QCOMPARE(tree(m_install), m_oldTree);
    QCOMPARE(readFile(m_updates + "/result.txt"),
             QByteArray("status=rolled-back\nfrom=6.0.0\nto=6.1.0\nreason=The update was interrupted and has been undone.\n"));
    // ROLLEDBACK closes the journal, so a further recovery finds nothing to undo and returns 2, as
    // it did without a journal. Recovering twice is harmless to the restored files.
    QCOMPARE(updater::recover(p, platform(false, false)), 2); // already rolled back
}

// A write test that fails for another reason than rights says that reason,
// and asks for no rights.
void TestUpdaterCore::writeProbeThatFailsSaysWhy()
{
    const updater::UpdatePlan p = plan();
    QVERIFY(updater::applyFiles(p));
    QVERIFY(QDir().rename(m_install, m_install + ".aside"));
    // With a plain file in the folder's place, the write test fails with "Not a directory", an
    // error that more rights would not cure.
    QVERIFY(writeFile(m_install, "a file where the folder was"));
    QCOMPARE(updater::recover(p, platform(false, false)), 3);
    // The result has the lines status, from, to and reason in that order, so index 3 is the
    // reason.
    QCOMPARE(QString::fromUtf8(readFile(m_updates + "/result.txt")).split('\n').value(3),
             QStringLiteral("reason=The update could not be undone: Inkvane's folder could not be written to (Not a "
                            "directory)."));
    QVERIFY(QFile::remove(m_install));
    QVERIFY(QDir().rename(m_install + ".aside", m_install));
    // The failed attempt kept the journal and the backup, so once the folder is back the same call
    // completes the roll-back.
    QCOMPARE(updater::recover(p, platform(false, false)), 1);
    QCOMPARE(tree(m_install), m_oldTree);
}

// A program folder on a file system without unnamed files (FUSE, network
// ones): the write test makes a file of a new name of its own there, leaves
// nothing behind, and the update goes through.
void TestUpdaterCore::writeTestWhereNoFileCanBeUnnamed()
{
    QVERIFY2(!QStandardPaths::findExecutable("bindfs").isEmpty(), "bindfs is missing: run scripts/install-deps.sh");
    const QString shown = m_dir->filePath("shown");
    // Shows the program folder a second time through FUSE. The updater works through this view,
    // while the checks read m_install directly and see what really reached the disk.
    const FuseFolder fuse(m_install, shown);
    if (!fuse.isMounted())
        QSKIP(qPrintable("no FUSE folder could be mounted (" + fuse.refusal() + ")"));
    // The folder really makes no unnamed file, so the test takes the other road.
    const int folder = ::open(QFile::encodeName(shown).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    QVERIFY(folder >= 0);
    const int unnamed = ::openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    // Saved before close(), which may set errno itself.
    const int unnamedError = errno;
    ::close(folder);
    QCOMPARE(unnamed, -1);
    QCOMPARE(unnamedError, EOPNOTSUPP);

    updater::UpdatePlan p = plan();
    p.install = shown.toStdString();
    const QDir::Filters everything = QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;
    const QStringList entries = QDir(m_install).entryList(everything);
    QCOMPARE(updater::probeInstallFolder(p), 0);
    // The names must be the same before and after the probe: its named file exists only while it
    // runs.
    QCOMPARE(QDir(m_install).entryList(everything), entries);
    // The process is reported as not running here, yet the job succeeds: a marker that was written
    // counts even if the process has gone since.
    QCOMPARE(updater::runJob(p, platform(true, false), std::string()), 0);
    QCOMPARE(readFile(m_updates + "/result.txt"), QByteArray("status=ok\nfrom=6.0.0\nto=6.1.0\nreason=\n"));
    QCOMPARE(readFile(m_install + "/Inkvane_v6"), QByteArray("new program"));
    // The suffix of the scratch files contains ".inkvane-", so this pattern would find one left in
    // the top folder.
    QCOMPARE(QDir(m_install).entryList({"*.inkvane-*"}, everything | QDir::CaseSensitive), QStringList());
}

void TestUpdaterCore::recoverSettlesWhatAKilledJobLeft_data()
{
    QTest::addColumn<QByteArray>("journal"); // none when null
    QTest::addColumn<QByteArray>("result");
    QTest::addColumn<QByteArray>("settled");
    QTest::addColumn<bool>("journalKept");
    QTest::addColumn<bool>("backupKept");
    QTest::addColumn<bool>("stageKept");
    // What a killed job leaves as its result: it says "running" until a verdict replaces it. The
    // rows cut the job off at different points and give the verdict that recovery has to put
    // there.
    const QByteArray running = "status=running\nfrom=6.0.0\nto=6.1.0\nreason=\n";
    const QByteArray beforeAnyChange = "status=failed\nfrom=6.0.0\nto=6.1.0\n"
                                       "reason=The update was interrupted before it changed anything.\n";
    QTest::newRow("no journal") << QByteArray() << running << beforeAnyChange << false << true << true;
    // Killed in the first backup copy, before its line (or before the first
    // line): nothing was changed, and neither the journal nor the part of a
    // copy stays.
    QTest::newRow("empty journal") << QByteArray("") << running << beforeAnyChange << false << false << true;
    QTest::newRow("BEGIN alone") << QByteArray("BEGIN\n") << running << beforeAnyChange << false << false << true;
    QTest::newRow("BEGIN and the scratch token")
        << QByteArray("BEGIN\nS 0123456789abcdef\n") << running << beforeAnyChange << false << false << true;
    // END means that the update was confirmed and only the removal of backup and stage was cut
    // short. Recovery reports ok and finishes that removal, but keeps the journal.
    QTest::newRow("ended, clean-up cut short")
        << QByteArray("BEGIN\nB both.txt\nR both.txt\nAPPLIED\nEND\n") << running
        << QByteArray("status=ok\nfrom=6.0.0\nto=6.1.0\nreason=\n") << true << false << false;
    // The files were already put back and only the verdict is missing. Recovery writes it and
    // leaves the journal, the backup and the stage where they are.
    QTest::newRow("rolled back, result not written")
        << QByteArray("BEGIN\nA a/b/c.txt\nROLLEDBACK\n") << running
        << QByteArray("status=rolled-back\nfrom=6.0.0\nto=6.1.0\n"
                      "reason=The update was interrupted and has been undone.\n")
        << true << true << true;
    // A verdict that was written stays as it is.
    QTest::newRow("ended and reported") << QByteArray("BEGIN\nAPPLIED\nEND\n")
                                        << QByteArray("status=ok\nfrom=6.0.0\nto=6.1.0\nreason=\n")
                                        << QByteArray("status=ok\nfrom=6.0.0\nto=6.1.0\nreason=\n") << true << false
                                        << false;
}

void TestUpdaterCore::recoverSettlesWhatAKilledJobLeft()
{
    QFETCH(QByteArray, journal);
    QFETCH(QByteArray, result);
    QFETCH(QByteArray, settled);
    QFETCH(bool, journalKept);
    QFETCH(bool, backupKept);
    QFETCH(bool, stageKept);
    // Every row starts with a backup folder, so that keeping and removing it can be told apart.
    QVERIFY(writeFile(m_updates + "/backup/both.txt", "old both"));
    // Null and empty are different cases: the "empty journal" row holds a file of no bytes, as
    // left by a job killed before its first line.
    if (!journal.isNull())
        QVERIFY(writeFile(m_updates + "/journal.txt", journal));
    QVERIFY(writeFile(m_updates + "/result.txt", result));
    // A file of the old program of the name that write tests once had.
    QVERIFY(writeFile(m_install + "/\\.inkvane-write-test", "old"));
    const QMap<QString, QByteArray> before = tree(m_install);
    // The answer is 2 in every row: there is nothing left to undo, so recovery only settles the
    // result and the leftovers, changes no program file and starts nothing.
    QCOMPARE(updater::recover(plan(), platform(false, false)), 2);
    QCOMPARE(readFile(m_updates + "/result.txt"), settled);
    QCOMPARE(QFileInfo::exists(m_updates + "/journal.txt"), journalKept);
    QCOMPARE(QFileInfo::exists(m_updates + "/backup"), backupKept);
    QCOMPARE(QFileInfo::exists(m_updates + "/stage"), stageKept);
    QCOMPARE(tree(m_install), before);
    QVERIFY(m_started.isEmpty());
}

void TestUpdaterCore::lateMarkerIsRemovedBeforeTheRollBack()
{
    // The marker is written, but only after the wait gave up: the next start
    // must not take the roll-back for a confirmed update.
    updater::UpdatePlan p = plan();
    // With no time to wait, the job gives up at once, although the fake wrote the marker during
    // the start. That stands for a program that finishes starting just too late.
    p.markerWait = 0;
    QCOMPARE(updater::runJob(p, platform(true, true), std::string()), 1);
    QVERIFY(!QFileInfo::exists(m_updates + "/started.marker"));
    // The process still counts as running, so the reason is that it did not finish starting and
    // not that it closed.
    QCOMPARE(readFile(m_updates + "/result.txt"),
             QByteArray("status=rolled-back\nfrom=6.0.0\nto=6.1.0\nreason=the new version did not finish starting\n"));
    QCOMPARE(tree(m_install), m_oldTree);
    // The second entry, straight after the start of the new version: a program that is still
    // running is stopped before the old one is started again.
    QCOMPARE(m_started.at(1), QStringLiteral("kill 4242"));
}

void TestUpdaterCore::cleanUpRemovesLinksNotWhatTheyPointAt()
{
    const QString outside = m_dir->filePath("outside");
    QVERIFY(writeFile(outside + "/inner/kept.txt", "kept"));
    QVERIFY(writeFile(m_updates + "/backup/deep/file.txt", "backup"));
    // A link to a folder two levels down in the backup, and below it a link to a single file in
    // the stage. Removal that followed either would delete kept.txt outside the updates folder.
    QVERIFY(QFile::link(outside, m_updates + "/backup/deep/outside"));
    QVERIFY(QFile::link(outside + "/inner/kept.txt", m_updates + "/stage/kept.txt"));
    updater::removeBackupAndStage(plan());
    QVERIFY(!QFileInfo::exists(m_updates + "/backup"));
    QVERIFY(!QFileInfo::exists(m_updates + "/stage"));
    QCOMPARE(readFile(outside + "/inner/kept.txt"), QByteArray("kept"));

    // The backup folder itself a link: the link goes, the folder it names stays.
    QVERIFY(QFile::link(outside, m_updates + "/backup"));
    updater::removeBackupAndStage(plan());
    // isSymLink() asks about the link itself, while exists() would follow it to the folder, which
    // is still there.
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
    // The handles are opened on the real folders while the link still leads to the program folder,
    // and they stay with those folders whatever the link is turned to later.
    const updater::FolderHandle planFolder = updater::FolderHandle::open(m_updates.toStdString());
    const updater::FolderHandle install = updater::FolderHandle::open(m_install.toStdString());
    QVERIFY(install.isFolderAt(link.toStdString()));
    QVERIFY(QFile::remove(link));
    QVERIFY(QFile::link(other, link));
    // The same question gets the opposite answer once the link has been turned: it compares the
    // open folder with what the path leads to now, not with a remembered path.
    QVERIFY(!install.isFolderAt(link.toStdString()));

    updater::UpdatePlan p = plan();
    // The plan's path now leads to the other folder. A step that opened its files by this path
    // would write "new both" there.
    p.install = link.toStdString();
    const updater::CheckedFolders checked{planFolder, install};
    QVERIFY(updater::applyFiles(p, &checked));
    QCOMPARE(readFile(m_install + "/both.txt"), QByteArray("new both"));
    QCOMPARE(tree(other), otherTree);
    // The roll-back needs the same handles: by the plan's path it would restore the old files into
    // the other folder and leave the program folder at the new version.
    updater::rollbackFiles(p, &checked);
    QCOMPARE(tree(m_install), m_oldTree);
    QCOMPARE(tree(other), otherTree);
}

INKVANE_TEST_MAIN(TestUpdaterCore)
#include "tst_updatercore.moc"
