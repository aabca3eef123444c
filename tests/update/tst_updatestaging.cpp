/*
 * Feeds good, damaged and hostile release archives to UpdateStaging::prepare and checks its
 * verdict, its exact message and what it left on disk. init makes a new temporary folder with an
 * installed 6.0.0 for each data row; a test then builds release.zip there, from a folder or byte
 * by byte, and request describes the finished zip. Because digest and size are taken from that
 * zip, a refusal comes from the archive's content or the install, not from a mismatched download.
 * The download check, the name check and the free-space check are also tested directly, without an
 * archive.
 */
#include "common/ChildPeak.h"
#include "common/FileSizeLimit.h"
#include "common/FileSizeWatch.h"
#include "common/ReleaseArchive.h"
#include "common/SmallDisk.h"
#include "common/TestMain.h"

#include "update/UpdateStaging.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QTemporaryDir>

#include <limits>

using ReleaseArchive::Entries;

// Lets the data tables and QFETCH carry a Hostile value. The macro specialises a global template,
// so it stands outside the unnamed namespace.
Q_DECLARE_METATYPE(ReleaseArchive::Hostile)

namespace {

// An unreadable file reads as empty, so a comparison with expected bytes fails instead of stopping
// the test run.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The order matters. Tests replace entry 1, the library, and drop the last entry, the updater, by
// position, and the plan's "new=" lines are expected in this order. The sizes, 11, 13 and 17
// bytes, are counted in goodReleaseIsStagedWithItsPlan.
const Entries releaseFiles{{QStringLiteral("Inkvane_v6"), QByteArray("new program")},
                           {QStringLiteral("lib/libcore.so"), QByteArray("library bytes")},
                           {QStringLiteral("InkvaneUpdater"), QByteArray("#!/bin/sh\nexit 0\n")}};

} // namespace

class TestUpdateStaging : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void verifiesDownloads_data();
    void verifiesDownloads();
    void safeNames_data();
    void safeNames();
    void goodReleaseIsStagedWithItsPlan();
    void installedUpdaterIsUsedWhenTheReleaseHasNone();
    void refusals_data();
    void refusals();
    void unsafeEntryStopsBeforeAnythingIsWritten();
    void versionWithSlashDeletesNothing();
    void claimsBeyondTheArchiveAreRefusedUnread_data();
    void claimsBeyondTheArchiveAreRefusedUnread();
    void entryLargerThanItsListIsRefusedUnwritten();
    void hostileArchivesAreRefusedCheaply_data();
    void hostileArchivesAreRefusedCheaply();
    void hostileEntriesAreRefusedBeforeTheirFirstByte_data();
    void hostileEntriesAreRefusedBeforeTheirFirstByte();
    void releaseWithDataDescriptorsStages();
    void failedWriteAsksAboutTheDisk();
    void roomToUnpackIsJudgedOnTheTargetsDisk_data();
    void roomToUnpackIsJudgedOnTheTargetsDisk();

private:
    UpdateStaging::Request request(const QString &zipPath, const QString &version = QStringLiteral("6.1.0")) const;
    QString packRelease(const Entries &files, const QByteArray &listJson);

    // Replaced by init before each row, which deletes the previous folder, so nothing staged by
    // one row reaches the next.
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_install;
    QString m_updates;
};

void TestUpdateStaging::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_install = m_dir->filePath("program");
    // init makes no such folder, so unless a test writes into it first, staging starts without
    // one.
    m_updates = m_dir->filePath("data/updates");
    QVERIFY(ReleaseArchive::makeInstalledProgram(m_install, "6.0.0"));
}

// Reads the zip at the moment of the call, so call it after the last change to the file. Tests
// that edit headers rely on this: the digest and size then fit the edited zip, and the edit itself
// has to be noticed.
UpdateStaging::Request TestUpdateStaging::request(const QString &zipPath, const QString &version) const
{
    UpdateStaging::Request r;
    r.zipPath = zipPath;
    r.sha256 = ReleaseArchive::sha256Hex(readAll(zipPath));
    r.size = QFileInfo(zipPath).size();
    r.version = version;
    r.installDir = m_install;
    r.updatesDir = m_updates;
    r.fromVersion = QStringLiteral("6.0.0");
    // A fixed number, looked for again as "pid=4242" in the plan.
    r.pid = 4242;
    return r;
}

// Writes the files and the list into a folder and zips it, returning the zip's path, or an empty
// string if a step failed. An empty listJson leaves files.json out. The tree folder stays behind,
// and the link case in refusals adds to it.
QString TestUpdateStaging::packRelease(const Entries &files, const QByteArray &listJson)
{
    const QString tree = m_dir->filePath("tree");
    // Without this a second call in the same test would also pack the files of the first.
    QDir(tree).removeRecursively();
    if (!ReleaseArchive::writeTree(tree, files))
        return {};
    if (!listJson.isEmpty() && !ReleaseArchive::writeTree(tree, {{QStringLiteral("files.json"), listJson}}))
        return {};
    const QString zip = m_dir->filePath("release.zip");
    QString error;
    if (!ReleaseArchive::zipFolder(tree, zip, false, &error)) {
        qWarning() << error;
        return {};
    }
    return zip;
}

// An empty message means the download must be accepted; otherwise it is the exact error expected.
void TestUpdateStaging::verifiesDownloads_data()
{
    QTest::addColumn<QString>("sha");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<QString>("message");
    const QByteArray data("archive bytes");
    const QString good = ReleaseArchive::sha256Hex(data);
    QTest::newRow("good") << good << qint64(data.size()) << QString();
    QTest::newRow("upper-case digest") << good.toUpper() << qint64(data.size()) << QString();
    QTest::newRow("size 0 skips size") << good << qint64(0) << QString();
    QTest::newRow("empty digest skips digest") << QString() << qint64(data.size()) << QString();
    // The data is 13 bytes and the row claims 14. The digest is right, so the size alone causes
    // the refusal.
    QTest::newRow("wrong size") << good << qint64(data.size() + 1)
                                << "The download is the wrong size, so it is incomplete or damaged.";
    // Size 0 switches the size check off, so the refusal has to come from the digest.
    QTest::newRow("wrong digest") << QString(64, QLatin1Char('0')) << qint64(0)
                                  << "The download does not match what the update server published, so it was not used.";
}

void TestUpdateStaging::verifiesDownloads()
{
    QFETCH(QString, sha);
    QFETCH(qint64, size);
    QFETCH(QString, message);
    const QString path = m_dir->filePath("download.zip");
    QVERIFY(ReleaseArchive::writeTree(m_dir->path(), {{"download.zip", QByteArray("archive bytes")}}));
    QString error;
    QCOMPARE(verifyDownload(path, sha, size, &error), message.isEmpty());
    QCOMPARE(error, message);
    // Runs for each row, so a missing file is reported even where the size or the digest check is
    // switched off.
    QVERIFY(!verifyDownload(m_dir->filePath("missing.zip"), sha, size, &error));
    QCOMPARE(error, QStringLiteral("The downloaded file is missing."));
}

void TestUpdateStaging::safeNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("safe");
    QTest::newRow("plain") << "a/b.txt" << true;
    // A single dot stays in the same folder, so it is allowed, unlike the empty pieces in "a//b"
    // and "a/".
    QTest::newRow("single dot piece") << "a/./b" << true;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("absolute") << "/etc/passwd" << false;
    QTest::newRow("backslash first") << "\\x" << false;
    // On Linux this is an ordinary relative name, yet it is refused, as are names with
    // backslashes.
    QTest::newRow("drive") << "C:/x" << false;
    QTest::newRow("backslash inside") << "a\\b" << false;
    QTest::newRow("control") << QStringLiteral("a\nb") << false;
    QTest::newRow("parent") << "../x" << false;
    // Goes into a, back out, then one level above the start: a leading folder does not make the
    // climb acceptable.
    QTest::newRow("parent inside") << "a/../../x" << false;
    QTest::newRow("double slash") << "a//b" << false;
    QTest::newRow("trailing slash") << "a/" << false;
}

void TestUpdateStaging::safeNames()
{
    QFETCH(QString, name);
    QFETCH(bool, safe);
    QCOMPARE(isSafeRelativeName(name), safe);
}

// Follows one good release all the way through prepare: old leftovers cleared, files unpacked,
// updater copied, paths reported and plan written.
void TestUpdateStaging::goodReleaseIsStagedWithItsPlan()
{
    // Leftovers of an earlier update that staging must clear.
    QVERIFY(ReleaseArchive::writeTree(m_updates, {{"backup/Inkvane_v6", "old"}, {"result.txt", "status=ok\n"},
                                                  {"stage_6.1.0/stale.txt", "stale"}, {"journal.txt", "kept\n"}}));
    // A file of the program of the name that write tests once had.
    QVERIFY(ReleaseArchive::writeTree(m_install, {{"\\.inkvane-write-test", "old, in no list"}}));
    const QString zip =
        packRelease(releaseFiles, ReleaseArchive::fileList("6.1.0", "Inkvane_v6", releaseFiles));
    QVERIFY(!zip.isEmpty());

    const UpdateStaging::Result result = UpdateStaging::prepare(request(zip));
    QVERIFY2(result.ok, qPrintable(result.error));
    QCOMPARE(result.error, QString());
    const QString stage = m_updates + "/stage_6.1.0";
    QCOMPARE(readAll(stage + "/lib/libcore.so"), QByteArray("library bytes"));
    // stale.txt lay in a stage folder of the same version, so the stage has to be emptied and not
    // merely written over.
    QVERIFY(!QFileInfo::exists(stage + "/stale.txt"));
    QVERIFY(QFileInfo(stage + "/Inkvane_v6").isExecutable());
    // The updater is run from a copy in run/, outside both the install folder and the stage.
    QCOMPARE(result.updaterPath, m_updates + "/run/InkvaneUpdater");
    QCOMPARE(readAll(result.updaterPath), QByteArray("#!/bin/sh\nexit 0\n"));
    QVERIFY(QFileInfo(result.updaterPath).isExecutable());
    QVERIFY(!QFileInfo::exists(m_updates + "/backup"));
    QVERIFY(!QFileInfo::exists(m_updates + "/result.txt"));
    // The journal is the one leftover that must survive; backup and result.txt beside it are gone.
    QCOMPARE(readAll(m_updates + "/journal.txt"), QByteArray("kept\n"));
    QCOMPARE(result.resultPath, m_updates + "/result.txt");
    QCOMPARE(result.markerPath, m_updates + "/started.marker");
    QCOMPARE(result.journalPath, m_updates + "/journal.txt");
    // The three files make 11 + 13 + 17 = 41 bytes, and the list itself counts as well.
    QCOMPARE(result.unpackedBytes, qint64(11 + 13 + 17) + readAll(stage + "/files.json").size());
    QVERIFY(!result.needsElevation);
    // The write test leaves nothing, and opens no file of the folder.
    QCOMPARE(readAll(m_install + "/\\.inkvane-write-test"), QByteArray("old, in no list"));
    // Hidden is included so that a leftover test file starting with a dot would show up. The one
    // match allowed is the file placed above, whose name begins with a backslash.
    QCOMPARE(QDir(m_install).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).filter("inkvane-write-test"),
             QStringList{"\\.inkvane-write-test"});

    // What ends a job whose plan cannot be read whole comes first.
    const QByteArray expected = "install=" + m_install.toUtf8() + "\n"
        "result=" + m_updates.toUtf8() + "/result.txt\n"
        "log=" + m_updates.toUtf8() + "/updater.log\n"
        "exe=Inkvane_v6\n"
        "pid=4242\n"
        "from=6.0.0\n"
        "to=6.1.0\n"
        "journal=" + m_updates.toUtf8() + "/journal.txt\n"
        "stage=" + stage.toUtf8() + "\n"
        "backup=" + m_updates.toUtf8() + "/backup\n"
        "marker=" + m_updates.toUtf8() + "/started.marker\n"
        "new=Inkvane_v6\n"
        "new=lib/libcore.so\n"
        "new=InkvaneUpdater\n"
        "new=files.json\n"
        "old=Inkvane_v6\n"
        "old=InkvaneUpdater\n"
        "old=files.json\n";
    QCOMPARE(result.planPath, m_updates + "/plan.txt");
    // Compared byte for byte, so the order of the lines is part of what is checked. The old files
    // come from the installed 6.0.0, which has no lib/libcore.so, and files.json closes both
    // groups.
    QCOMPARE(readAll(result.planPath), expected);
}

// The release holds the program and its list but no updater, so the one in the install folder has
// to be copied to run/.
void TestUpdateStaging::installedUpdaterIsUsedWhenTheReleaseHasNone()
{
    const Entries files{releaseFiles.at(0)};
    // Without the installed list, staging cannot tell which files the old version owns. The plan
    // must then name files.json as the one old file, not guess at the rest.
    QFile::remove(m_install + "/files.json");
    const QString zip = packRelease(files, ReleaseArchive::fileList("6.1.0", "Inkvane_v6", files));
    const UpdateStaging::Result result = UpdateStaging::prepare(request(zip));
    QVERIFY2(result.ok, qPrintable(result.error));
    QCOMPARE(readAll(result.updaterPath), QByteArray("#!/bin/sh\nexit 0\n"));
    QVERIFY(readAll(result.planPath).endsWith("new=Inkvane_v6\nnew=files.json\nold=files.json\n"));
}

// kind selects the case in refusals() that builds the archive. A number without a case would leave
// zip empty and fail the check after the switch.
void TestUpdateStaging::refusals_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("message");
    QTest::newRow("link entry") << 0 << "The update contains a link, which is not allowed.";
    QTest::newRow("unlisted file") << 1 << "The update contains a file that is not in its list (readme.txt).";
    QTest::newRow("wrong digest") << 2 << "lib/libcore.so in the update is damaged.";
    QTest::newRow("version mismatch") << 3 << "The update is for version 6.2.0, not 6.1.0.";
    QTest::newRow("no installer anywhere")
        << 4 << "The update program is missing, so this copy of Inkvane cannot update itself.";
    QTest::newRow("no file list") << 5 << "The update has no file list, so it cannot be checked.";
    QTest::newRow("listed file missing") << 6 << "The update is missing lib/libcore.so.";
    QTest::newRow("not a zip") << 8 << "The downloaded update is not a valid zip file.";
}

void TestUpdateStaging::refusals()
{
    QFETCH(int, kind);
    QFETCH(QString, message);
    Entries files = releaseFiles;
    QByteArray list = ReleaseArchive::fileList("6.1.0", "Inkvane_v6", files);
    QString zip;
    switch (kind) {
    case 0:
        // Called for the tree it leaves behind; the archive is zipped again once the link is in.
        packRelease(files, list);
        // The link is missing from the list too, yet the message expected is the one about links,
        // so that check has to come first.
        QVERIFY(QFile::link("Inkvane_v6", m_dir->filePath("tree/shortcut")));
        zip = m_dir->filePath("release.zip");
        QVERIFY(ReleaseArchive::zipFolder(m_dir->filePath("tree"), zip, true, nullptr));
        break;
    case 1:
        // The list was made before readme.txt was added, so the archive holds one file more than
        // it names.
        zip = packRelease(files + Entries{{"readme.txt", "read me"}}, list);
        break;
    case 2:
        // 14 bytes where the list has 13, with another digest.
        files[1].second = "tampered bytes";
        zip = packRelease(files, list);
        break;
    case 3:
        // The list says 6.2.0 while request still asks for 6.1.0.
        zip = packRelease(files, ReleaseArchive::fileList("6.2.0", "Inkvane_v6", files));
        break;
    case 4:
        // Both sources of an updater have to go: with the installed one left in place, staging
        // would use that, as the test above shows.
        files.removeLast();
        QVERIFY(QFile::remove(m_install + "/InkvaneUpdater"));
        zip = packRelease(files, ReleaseArchive::fileList("6.1.0", "Inkvane_v6", files));
        break;
    case 5:
        zip = packRelease(files, QByteArray());
        break;
    case 6:
        // Leaves out entry 1, the library, which the list still names.
        zip = packRelease({files.at(0), files.at(2)}, list);
        break;
    case 8:
        // request hashes these bytes as they are, so digest and size agree and what fails is
        // reading them as a zip.
        zip = m_dir->filePath("release.zip");
        QVERIFY(ReleaseArchive::writeTree(m_dir->path(), {{"release.zip", "this is no archive"}}));
        break;
    }
    QVERIFY(!zip.isEmpty());
    const UpdateStaging::Result result = UpdateStaging::prepare(request(zip));
    QVERIFY(!result.ok);
    QCOMPARE(result.error, message);
    // The plan is what the updater would act on, so a refused release must leave none.
    QVERIFY(!QFileInfo::exists(m_updates + "/plan.txt"));
}

// The whole archive is judged before anything of it is written.
void TestUpdateStaging::unsafeEntryStopsBeforeAnythingIsWritten()
{
    const QString zip = m_dir->filePath("release.zip");
    // The unsafe name is third of four. If entries were judged one at a time while unpacking, bin/
    // and first.txt would already be on disk when it is reached.
    QVERIFY(ReleaseArchive::writeQtZip(zip, {{"bin/", {}}, {"first.txt", "one"}, {"../x", "escaped"}, {"later.txt", "two"}}));
    const UpdateStaging::Result result = UpdateStaging::prepare(request(zip));
    QVERIFY(!result.ok);
    // This archive has no file list either, so the check of names comes before the search for the
    // list.
    QCOMPARE(result.error, QStringLiteral("The update contains an unsafe file name, so it was not used."));
    const QString stage = m_updates + "/stage_6.1.0";
    QVERIFY(QFileInfo(stage).isDir());
    // bin/ is a folder entry, so it is looked for on its own besides the search for files.
    QVERIFY(!QFileInfo::exists(stage + "/bin"));
    QCOMPARE(ReleaseArchive::filesUnder(stage), QStringList());
    // stage_6.1.0/../x would land here, directly in the updates folder.
    QVERIFY(!QFileInfo::exists(m_updates + "/x"));
}

void TestUpdateStaging::versionWithSlashDeletesNothing()
{
    QVERIFY(ReleaseArchive::writeTree(m_updates, {{"x/keep.txt", "keep"}}));
    const QString zip = packRelease(releaseFiles, ReleaseArchive::fileList("6.1.0", "Inkvane_v6", releaseFiles));
    // The archive is a good 6.1.0 release, so the trouble lies in the requested version. The error
    // is about the folder, not about versions that differ, so the refusal comes before the list's
    // version is compared.
    const UpdateStaging::Result result = UpdateStaging::prepare(request(zip, "7.0.0/../../x"));
    QVERIFY(!result.ok);
    QCOMPARE(result.error, QStringLiteral("Could not create a folder to prepare the update in."));
    QCOMPARE(readAll(m_updates + "/x/keep.txt"), QByteArray("keep"));
}

void TestUpdateStaging::claimsBeyondTheArchiveAreRefusedUnread_data()
{
    QTest::addColumn<qint64>("compressed"); // claimed, -1 for the true size
    QTest::addColumn<qint64>("uncompressed");
    QTest::addColumn<QString>("message");
    // Claims the data cannot back, or that the local header does not make.
    const QString damaged = QStringLiteral("lib/libcore.so in the update is damaged.");
    // 0xFFFFFFFF is one byte short of 4 GiB, while the entry really holds 100,000 bytes.
    QTest::newRow("4 GiB entry") << qint64(-1) << qint64(0xFFFFFFFFu) << damaged;
    // Claims one byte less than 2 GiB of packed data, far more than the whole archive has.
    QTest::newRow("data past the archive's end") << qint64(0x7FFFFFFF) << qint64(-1) << damaged;
    // The entry holds 100,000 bytes, so this claim is modest, and only a comparison with the local
    // header or the data shows that it is wrong.
    QTest::newRow("more than the local header says") << qint64(-1) << qint64(150000) << damaged;
}

// Refused from the headers alone, before the space test counts the claim.
void TestUpdateStaging::claimsBeyondTheArchiveAreRefusedUnread()
{
    QFETCH(qint64, compressed);
    QFETCH(qint64, uncompressed);
    QFETCH(QString, message);
    Entries files = releaseFiles;
    // Deflated to a fraction of its size, never to a thousandth.
    QByteArray library;
    // Yields "0 7919 15838 " and so on; at i = 13 the product 102947 wraps to 2944. The digits
    // have no long repeats, so they pack to a moderate ratio and the ratio alone gives no ground
    // for refusal.
    for (int i = 0; library.size() < 100000; ++i)
        library += QByteArray::number(i * 7919 % 100003) + ' ';
    // The loop can end a few bytes past the mark; cutting gives exactly 100,000 bytes.
    library.truncate(100000);
    files[1].second = library;
    const QString zip = packRelease(files, ReleaseArchive::fileList("6.1.0", "Inkvane_v6", files));
    QVERIFY(!zip.isEmpty());
    // Done after the list is made and before request reads the zip, so the list is honest and the
    // digest fits the changed file.
    QVERIFY(ReleaseArchive::setClaimedSizes(zip, "lib/libcore.so", compressed, uncompressed));
    const UpdateStaging::Result result = UpdateStaging::prepare(request(zip));
    QVERIFY(!result.ok);
    QCOMPARE(result.error, message);
    QVERIFY(!QFileInfo::exists(m_updates + "/stage_6.1.0/lib/libcore.so"));
    QVERIFY(!QFileInfo::exists(m_updates + "/plan.txt"));
}

// An entry whose data really is larger than the release's list says is
// refused before any of it reaches the disk.
void TestUpdateStaging::entryLargerThanItsListIsRefusedUnwritten()
{
    Entries files = releaseFiles;
    // The list is made while the entry has 1,000 bytes; the entry then grows to 20 MiB, so the
    // archive and the list disagree about it.
    files[1].second = QByteArray(1000, 'a');
    const QByteArray list = ReleaseArchive::fileList("6.1.0", "Inkvane_v6", files);
    files[1].second = QByteArray(20 << 20, 'a');
    const QString zip = m_dir->filePath("release.zip");
    QVERIFY(ReleaseArchive::writeTree(m_dir->path(),
                                      {{"release.zip", ReleaseArchive::packedByRule(files + Entries{{"files.json", list}}, false)}}));
    const UpdateStaging::Result result = UpdateStaging::prepare(request(zip));
    QVERIFY(!result.ok);
    QCOMPARE(result.error, QStringLiteral("lib/libcore.so in the update is damaged."));
    // Not even Inkvane_v6, which comes earlier in the archive and is sound, may have been written.
    QCOMPARE(ReleaseArchive::filesUnder(m_updates + "/stage_6.1.0"), QStringList());
}

void TestUpdateStaging::hostileArchivesAreRefusedCheaply_data()
{
    QTest::addColumn<ReleaseArchive::Hostile>("kind");
    QTest::addColumn<QString>("message");
    const QString damaged = QStringLiteral("lib/libcore.so in the update is damaged.");
    // The claim equals the 1,000 bytes in the release's list, so comparing the two shows nothing
    // wrong. Unpacking has to stop when the data runs past the claim.
    QTest::newRow("claim of 1,000 bytes inflating to 256 MiB") << ReleaseArchive::Hostile::InflatesPastItsClaim << damaged;
    QTest::newRow("central stored, local deflated") << ReleaseArchive::Hostile::StoredOverDeflated << damaged;
    QTest::newRow("method 99 claiming 0x7FFFFFF0") << ReleaseArchive::Hostile::UnknownMethod << damaged;
    // A NUL ends a C string, so such a name could read differently to the code that checks it and
    // the code that opens the file.
    QTest::newRow("name with a NUL") << ReleaseArchive::Hostile::NulInName
                                     << "The update contains an unsafe file name, so it was not used.";
}

// Staged in a process of its own, whose peak memory and processor time are
// the staging's own.
void TestUpdateStaging::hostileArchivesAreRefusedCheaply()
{
    QFETCH(ReleaseArchive::Hostile, kind);
    QFETCH(QString, message);
    // 64 MiB is a quarter of the 256 MiB the first row inflates to, so unpacking that entry whole
    // into memory would show in the peak.
    INKVANE_MEASURE_PEAK_IN_CHILD(qint64(64) << 20);
    Entries files = releaseFiles;
    files[1].second = QByteArray(1000, '\0');
    // The list is computed before it is appended, so it names the three release files and not
    // itself.
    files.append({"files.json", ReleaseArchive::fileList("6.1.0", "Inkvane_v6", files)});
    const QString zip = m_dir->filePath("release.zip");
    QVERIFY(ReleaseArchive::writeTree(m_dir->path(),
                                      {{"release.zip", ReleaseArchive::hostileArchive(files, "lib/libcore.so", kind)}}));

    // Made before the clock is read, because hashing the zip is the test's work and not the
    // staging's.
    const UpdateStaging::Request staging = request(zip);
    const qint64 processorBefore = ChildPeak::processorTimeMs();
    const UpdateStaging::Result result = UpdateStaging::prepare(staging);
    const qint64 processorTime = ChildPeak::processorTimeMs() - processorBefore;
    QVERIFY(!result.ok);
    QCOMPARE(result.error, message);
    // Processor time rather than elapsed time, so waiting on a busy machine does not count against
    // the limit of one second.
    QVERIFY2(processorTime < 1000, qPrintable(QString::number(processorTime)));
    QCOMPARE(ReleaseArchive::filesUnder(m_updates + "/stage_6.1.0"), QStringList());
    QVERIFY(!QFileInfo::exists(m_updates + "/plan.txt"));
}

void TestUpdateStaging::hostileEntriesAreRefusedBeforeTheirFirstByte_data()
{
    QTest::addColumn<bool>("listed");
    QTest::addColumn<qint64>("size");
    // How many records name the entry. 60,000 and the four other files still fit the zip end
    // record's 16-bit count, which reaches 65,535.
    QTest::addColumn<int>("records");
    QTest::addColumn<QString>("message");
    // 2 GiB of zeros in about 2 MB that no list names: a disk that holds
    // them would be written full before the list is looked at.
    QTest::newRow("unlisted 2 GiB entry") << false << (qint64(2) << 30) << 1
                                          << "The update contains a file that is not in its list (extra.bin).";
    // One listed entry of 64 MiB, named by 60,000 records: 3.75 TiB of work
    // from about 3 MB.
    QTest::newRow("60,000 records of one entry") << true << (qint64(64) << 20) << 60000
                                                 << "The downloaded update is not a valid zip file.";
}

// Staged in a process of its own, whose processor time is the staging's own;
// a watch from another thread sees any byte of the entry reach the disk.
void TestUpdateStaging::hostileEntriesAreRefusedBeforeTheirFirstByte()
{
    QFETCH(bool, listed);
    QFETCH(qint64, size);
    QFETCH(int, records);
    QFETCH(QString, message);
    INKVANE_MEASURE_PEAK_IN_CHILD(qint64(64) << 20);
    QByteArray list = ReleaseArchive::fileList("6.1.0", "Inkvane_v6", releaseFiles);
    // With extra.bin listed at its true size, the list gives no reason to refuse, and the repeated
    // records have to be noticed by themselves.
    if (listed)
        list = ReleaseArchive::listingZerosToo(list, "extra.bin", size);
    QList<ZipBytes::Entry> entries = ReleaseArchive::byRule(releaseFiles + Entries{{"files.json", list}});
    // The hostile entry comes after the sound ones, so the empty stage checked below also shows
    // that none of those were unpacked before it was judged.
    entries.append(ReleaseArchive::zerosEntry("extra.bin", size));
    const QByteArray archive = ReleaseArchive::withRecordsRepeated(ZipBytes::archive(entries), "extra.bin", records);
    const QString zip = m_dir->filePath("release.zip");
    QVERIFY(ReleaseArchive::writeTree(m_dir->path(), {{"release.zip", archive}}));

    const UpdateStaging::Request staging = request(zip);
    // Must exist before prepare runs. A file made and removed again during staging would leave
    // nothing for filesUnder to find afterwards; the watch covers that case.
    const FileSizeWatch hostile(m_updates + "/stage_6.1.0/extra.bin");
    const qint64 processorBefore = ChildPeak::processorTimeMs();
    const UpdateStaging::Result result = UpdateStaging::prepare(staging);
    const qint64 processorTime = ChildPeak::processorTimeMs() - processorBefore;
    QVERIFY(!result.ok);
    QCOMPARE(result.error, message);
    QVERIFY2(processorTime < 1000, qPrintable(QString::number(processorTime)));
    QCOMPARE(hostile.largest(), qint64(-1));
    QCOMPARE(ReleaseArchive::filesUnder(m_updates + "/stage_6.1.0"), QStringList());
    QVERIFY(!QFileInfo::exists(m_updates + "/plan.txt"));
}

// Streaming writers leave the CRC and sizes to a descriptor after the data.
void TestUpdateStaging::releaseWithDataDescriptorsStages()
{
    // The folder entry is packed but not listed, since the list below is made from releaseFiles.
    // Staging must accept a folder that no list names, although it refuses such a file.
    const Entries files = releaseFiles + Entries{{"lib/", {}}};
    const QString zip = m_dir->filePath("release.zip");
    QVERIFY(ReleaseArchive::writeTree(
        m_dir->path(),
        {{"release.zip", ReleaseArchive::packedByRule(
                             files + Entries{{"files.json", ReleaseArchive::fileList("6.1.0", "Inkvane_v6", releaseFiles)}},
                             true)}}));
    const UpdateStaging::Result result = UpdateStaging::prepare(request(zip));
    QVERIFY2(result.ok, qPrintable(result.error));
    const QString stage = m_updates + "/stage_6.1.0";
    for (const auto &file : releaseFiles)
        QCOMPARE(readAll(stage + "/" + file.first), file.second);
}

// Makes a write fail partway through by capping file size, which stands in for a full disk without
// having to fill one.
void TestUpdateStaging::failedWriteAsksAboutTheDisk()
{
    Entries files = releaseFiles;
    QByteArray library;
    // Some 51,000 rounds, so i * 7919 stays near 400 million and well within an int. The exact
    // length does not matter as long as it is far above the limit set below.
    for (int i = 0; library.size() < 300000; ++i)
        library += QByteArray::number(i * 7919 % 100003) + ' ';
    files[1].second = library;
    const QString zip = packRelease(files, ReleaseArchive::fileList("6.1.0", "Inkvane_v6", files));
    QVERIFY(!zip.isEmpty());
    // The zip is packed and hashed before the limit applies, so staging is the only work done
    // under it.
    const UpdateStaging::Request staging = request(zip);
    UpdateStaging::Result result;
    {
        // The library of 300,000 bytes passes this limit, while the program, the updater and the
        // list stay far below it, so the error has to name lib/libcore.so. The block ends the
        // limit before the checks run.
        const FileSizeLimit limit(100000);
        QVERIFY(limit.isActive());
        result = UpdateStaging::prepare(staging);
    }
    QVERIFY(!result.ok);
    QCOMPARE(result.error, QStringLiteral("Could not unpack lib/libcore.so. Is the disk full?"));
}

void TestUpdateStaging::roomToUnpackIsJudgedOnTheTargetsDisk_data()
{
    QTest::addColumn<QString>("where");
    QTest::addColumn<qint64>("claim");
    QTest::addColumn<bool>("room");
    constexpr qint64 mebibyte = qint64(1) << 20;
    constexpr qint64 largest = std::numeric_limits<qint64>::max();
    // None of these folders exist, so the check has to climb to the nearest one that does to find
    // the right disk.
    QTest::newRow("nothing, on the small disk") << "small/not/made/yet" << qint64(0) << true;
    QTest::newRow("what fits with the margin") << "small/not/made/yet" << 64 * mebibyte << true;
    // 100 MiB is less than the disk's 128 MiB, so the margin causes this refusal. Together with
    // the 64 MiB row it places the margin roughly between 28 and 64 MiB.
    QTest::newRow("past the small disk") << "small/not/made/yet" << 100 * mebibyte << false;
    QTest::newRow("past the small disk, through a link") << "link/not/made/yet" << 100 * mebibyte << false;
    QTest::newRow("the same beside the small disk") << "beside/not/made/yet" << 100 * mebibyte << true;
    QTest::newRow("2^63 - 1") << "beside" << largest << false;
    // Adding a margin above 1 MiB passes the largest qint64. A sum that wrapped to a negative
    // number would seem to fit, so the check must not add blindly.
    QTest::newRow("a claim the margin overflows") << "beside" << largest - mebibyte << false;
    // Taken as a plain number, -1 is below any amount of free space, so it has to be refused
    // explicitly.
    QTest::newRow("a negative claim") << "beside" << qint64(-1) << false;
}

// Free space is read on the disk the folder will be made on, however far
// from an existing folder or behind a link, and no claim wraps around.
void TestUpdateStaging::roomToUnpackIsJudgedOnTheTargetsDisk()
{
    QFETCH(QString, where);
    QFETCH(qint64, claim);
    QFETCH(bool, room);
    // A missing mount program fails the test, since it can be installed; a mount that the system
    // refuses skips the test instead.
    QVERIFY2(!QStandardPaths::findExecutable("mount").isEmpty(), "mount is missing: run scripts/install-deps.sh");
    const SmallDisk disk(m_dir->filePath("small"), QStringLiteral("128m"));
    if (!disk.isMounted())
        QSKIP(qPrintable("no small tmpfs could be mounted (" + disk.refusal() + ")"));
    QVERIFY(QFile::link(m_dir->filePath("small"), m_dir->filePath("link")));
    // The rows beside the small disk need real room: 100 MiB and the margin stay under 200 MiB.
    // Without this check a nearly full disk would look like an error in hasRoomToUnpack.
    QVERIFY(QStorageInfo(m_dir->path()).bytesAvailable() > 200 * (qint64(1) << 20));
    QCOMPARE(hasRoomToUnpack(m_dir->filePath(where), claim), room);
}

INKVANE_TEST_MAIN(TestUpdateStaging)
#include "tst_updatestaging.moc"
