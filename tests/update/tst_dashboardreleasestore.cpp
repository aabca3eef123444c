/*
 * Tests how DashboardUpdateController takes a Dashboard release zip into its store folder, and
 * what it refuses. Helpers build a small honest release in memory; a test may then spoil one part
 * of it, write it out as a zip or a plain folder, call unpackRelease() or checkRelease(), and
 * compare the error text and what is left on disk. Version 3.1.0 is unpacked by way of a work
 * folder 3.1.0.new beside the final 3.1.0, so tests look for both. The tests share one controller,
 * while the store and the temporary folder start out empty. Parsing the release information and
 * reading a program's version tag are tested apart from the store.
 */
#include "common/ChildPeak.h"
#include "common/FileSizeLimit.h"
#include "common/ReleaseArchive.h"
#include "common/TestMain.h"

#include "update/DashboardRelease.h"
#include "update/DashboardUpdateController.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <memory>

// Lets QTest::addColumn() and QFETCH carry this type. The macro has to stand outside any
// namespace, so it comes before the anonymous one.
Q_DECLARE_METATYPE(ReleaseArchive::Hostile)

namespace {

// Builds the least that passes for a program here: an ELF start, filler, and the version tag ended
// by a NUL. For "3.1.0" that is 7 + 200 + 25 + 5 + 1 + 100 = 338 bytes, a size later tests count
// from.
QByteArray fakeProgram(const QString &version)
{
    // The literal is split after \x7f because E is a hex digit: written in one piece, the escape
    // would swallow it.
    return QByteArray("\x7f" "ELF\x02\x01\x01") + QByteArray(200, '\0') + "HALVIK_DASHBOARD_VERSION="
           + version.toLatin1() + QByteArray(1, '\0') + QByteArray(100, 'x');
}

// Size and digest are worked out from the data, so an entry starts out true and a test has to
// falsify it on purpose. The size is a double because that is how QJsonValue keeps fractions and
// large numbers; whole counts up to 2^53 stay exact.
QJsonObject bundleEntry(const QString &path, const QByteArray &data, const QString &dest)
{
    return QJsonObject{{"path", path},
                       {"dest", dest},
                       {"mode", "0755"},
                       {"size", double(data.size())},
                       {"sha256", ReleaseArchive::sha256Hex(data)}};
}

QByteArray bundleJson(const QString &version, const QJsonArray &files)
{
    return QJsonDocument(QJsonObject{{"version", version}, {"files", files}}).toJson();
}

// The version in bundle.json and the one in the program's tag are given separately, so a test can
// make them differ. The order matters to callers: they change bundle.json through entries.at(0),
// the program through files.at(0) and the library through files.at(1).
ReleaseArchive::Entries releaseEntries(const QString &version, const QString &tagVersion)
{
    const QByteArray program = fakeProgram(tagVersion);
    const QByteArray library("library bytes");
    const QJsonArray files{bundleEntry("Dashboard", program, "/home/pi/Dashboard/Dashboard"),
                           bundleEntry("lib/libextra.so", library, "/home/pi/Dashboard/lib/libextra.so")};
    return {{"bundle.json", bundleJson(version, files)}, {"Dashboard", program}, {"lib/", QByteArray()},
            {"lib/libextra.so", library}};
}

// Works on its own copy of the list, so the caller's entries stay whole. What remains has file
// names only, fit for writing to disk or reading back as files.
ReleaseArchive::Entries withoutFolders(ReleaseArchive::Entries entries)
{
    // Goes from the end, so that removing an entry does not shift those still to be looked at.
    for (int i = entries.size() - 1; i >= 0; --i) {
        if (entries.at(i).first.endsWith(QLatin1Char('/')))
            entries.removeAt(i);
    }
    return entries;
}

// A folder that could not be made shows up as a failed open, so the result of mkpath() is not
// needed. A short write or -1 counts as failure too.
bool writeFile(const QString &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size();
}

} // namespace

// Qt Test calls a slot named x_data() first and then x() once per row it added. init() empties the
// folders but does not touch what the controller remembers, so a test that asks for the current
// release unpacks one itself first.
class TestDashboardReleaseStore : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void parseReleaseManifest_data();
    void parseReleaseManifest();
    void versionTagAcrossPieces();
    void versionTagSkipsALetterAfterTheMarker();
    void unpackKeepsACheckedRelease();
    void unpackRefusals_data();
    void unpackRefusals();
    void shortEntryRemovesTheWorkFolder();
    void claimsBeyondTheBundleAreRefusedUnread_data();
    void claimsBeyondTheBundleAreRefusedUnread();
    void claimsBeyondTheFileList_data();
    void claimsBeyondTheFileList();
    void hostileBundlesAreRefusedCheaply_data();
    void hostileBundlesAreRefusedCheaply();
    void bundleWithDataDescriptorsUnpacks();
    void failedWriteAsksAboutTheDisk();
    void bundleOfAnotherVersionClearsTheCurrentRelease();
    void checkRefusals_data();
    void checkRefusals();
    void versionWithAPathCreatesNothingOutsideTheStore();

private:
    QString zipOf(const ReleaseArchive::Entries &entries);
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<DashboardUpdateController> m_controller;
    // Asked from the controller once. init() deletes this folder with its content, so nothing that
    // should outlast a test may be kept in it.
    QString m_store;
};

void TestDashboardReleaseStore::initTestCase()
{
    m_controller = std::make_unique<DashboardUpdateController>(nullptr);
    m_store = m_controller->releaseStoreFolder();
}

// Runs before every test function and again before every data row, so rows cannot see each other's
// files.
void TestDashboardReleaseStore::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // Needed because some tests leave folders behind on purpose, and others compare the store's
    // whole content with an exact list.
    QDir(m_store).removeRecursively();
    QVERIFY(QDir().mkpath(m_store));
}

// Returns an empty string when the zip could not be written. The path is the same on each call
// within a test, so a second call replaces the first zip: unpack one before making the next.
QString TestDashboardReleaseStore::zipOf(const ReleaseArchive::Entries &entries)
{
    const QString zip = m_dir->filePath(QStringLiteral("bundle.zip"));
    QFile::remove(zip);
    return ReleaseArchive::writeQtZip(zip, entries) ? zip : QString();
}

void TestDashboardReleaseStore::parseReleaseManifest_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("error");
    const QByteArray digest(64, 'a');
    // The size is pasted in as raw JSON without quotes, so a row can pass a number, an exponent
    // such as 1e300, or text that brings its own quotes.
    const auto manifest = [&](const QByteArray &size, const QByteArray &bundle, const QByteArray &sha,
                              const QByteArray &version = "3.1.0") {
        return "{\"version\":\"" + version + "\",\"bundle\":\"" + bundle + "\",\"sha256\":\"" + sha
               + "\",\"size\":" + size + ",\"minInkvane\":\"\"}";
    };
    const QString incomplete = QStringLiteral("The release information is incomplete.");
    QTest::newRow("good") << manifest("1234", "dash-3.1.0.zip", digest) << true << QString();
    QTest::newRow("size as text") << manifest("\"1234\"", "dash.zip", digest) << true << QString();
    // Accepted, but the digest must come out in lower case; parseReleaseManifest() compares it
    // with its own toLower().
    QTest::newRow("upper-case digest") << manifest("1", "dash.zip", QByteArray(64, 'A')) << true << QString();
    // 314572800 is 300 * 1048576, so 300 MiB is the last size allowed. The "too large" row is one
    // byte more.
    QTest::newRow("largest") << manifest("314572800", "dash.zip", digest) << true << QString();
    QTest::newRow("size 0") << manifest("0", "dash.zip", digest) << false << incomplete;
    QTest::newRow("negative size") << manifest("-5", "dash.zip", digest) << false << incomplete;
    QTest::newRow("too large") << manifest("314572801", "dash.zip", digest) << false << incomplete;
    QTest::newRow("size not a number") << manifest("\"many\"", "dash.zip", digest) << false << incomplete;
    // Past 2^53 a number names no whole count of bytes, past 2^63 none a
    // 64-bit size can hold.
    QTest::newRow("size 1e300") << manifest("1e300", "dash.zip", digest) << false << incomplete;
    QTest::newRow("size -1e300") << manifest("-1e300", "dash.zip", digest) << false << incomplete;
    // 2^53 + 1 has no double of its own, while 2^53 + 2 does, so this number reaches the parser
    // unrounded.
    QTest::newRow("size 2^53 + 2") << manifest("9007199254740994", "dash.zip", digest) << false << incomplete;
    QTest::newRow("bundle with a folder") << manifest("10", "a/b.zip", digest) << false << incomplete;
    QTest::newRow("bundle not a zip") << manifest("10", "b.tar", digest) << false << incomplete;
    QTest::newRow("short digest") << manifest("10", "b.zip", QByteArray(63, 'a')) << false << incomplete;
    QTest::newRow("no version") << manifest("10", "b.zip", digest, "") << false << incomplete;
    QTest::newRow("version with a path") << manifest("10", "b.zip", digest, "3.1/../../x") << false << incomplete;
    QTest::newRow("not json") << QByteArray("{nope") << false
                              << QStringLiteral("The release information is not readable.");
    // This is valid JSON, but not an object, and gets the same answer as text that does not parse.
    QTest::newRow("array") << QByteArray("[]") << false << QStringLiteral("The release information is not readable.");
}

void TestDashboardReleaseStore::parseReleaseManifest()
{
    QFETCH(QByteArray, json);
    QFETCH(bool, ok);
    QFETCH(QString, error);
    DashboardReleaseManifest manifest;
    QString text;
    // The leading :: is needed: inside the class the plain name means this test slot, which hides
    // the free function.
    QCOMPARE(::parseReleaseManifest(json, &manifest, &text), ok);
    QCOMPARE(text, error);
    if (ok) {
        QCOMPARE(manifest.sha256, manifest.sha256.toLower());
        QVERIFY(manifest.size > 0);
    }
}

void TestDashboardReleaseStore::versionTagAcrossPieces()
{
    // The marker starts just before the first 1 MiB piece ends, so the tag
    // lies across the boundary.
    QByteArray program("\x7f" "ELF");
    // The program holds 4 bytes so far, so 1048562 fillers bring it to 1048566. The marker's first
    // 10 characters, "HALVIK_DAS", then end the first MiB, and its other 15 and the version open
    // the second.
    program.append(QByteArray(1048576 - 10 - program.size(), 'z'));
    program.append("HALVIK_DASHBOARD_VERSION=3.2.1-rc1");
    // Ends the tag. The version has letters of its own in "rc1", so the q filler could otherwise
    // be taken for more of it.
    program.append('\0');
    program.append(QByteArray(3 * 1048576 - program.size(), 'q'));
    const QString path = m_dir->filePath(QStringLiteral("Dashboard"));
    QVERIFY(writeFile(path, program));
    QCOMPARE(readVersionTag(path), QStringLiteral("3.2.1-rc1"));
    // A file that cannot be read gives the same empty string as a program without a tag.
    QCOMPARE(readVersionTag(m_dir->filePath(QStringLiteral("missing"))), QString());
}

void TestDashboardReleaseStore::versionTagSkipsALetterAfterTheMarker()
{
    const QString path = m_dir->filePath(QStringLiteral("Dashboard"));
    // The first marker is followed by "v", not a digit, so the search has to go on to the second.
    // That one's version runs up to the last byte of the file, with no NUL after it.
    QVERIFY(writeFile(path, QByteArray("\x7f" "ELF HALVIK_DASHBOARD_VERSION=v3 and HALVIK_DASHBOARD_VERSION=3.0.4+b7")));
    QCOMPARE(readVersionTag(path), QStringLiteral("3.0.4+b7"));
    QVERIFY(writeFile(path, QByteArray("\x7f" "ELF no tag here")));
    QCOMPARE(readVersionTag(path), QString());
}

void TestDashboardReleaseStore::unpackKeepsACheckedRelease()
{
    const QString zip = zipOf(releaseEntries(QStringLiteral("3.1.0"), QStringLiteral("3.1.0")));
    QString error;
    QVERIFY2(m_controller->unpackRelease(zip, QStringLiteral("3.1.0"), &error), qPrintable(error));
    QCOMPARE(m_controller->currentReleaseVersion(), QStringLiteral("3.1.0"));
    QCOMPARE(m_controller->currentReleaseFolder(), m_store + QStringLiteral("/3.1.0"));
    const DashboardBundleFiles files = m_controller->currentReleaseFiles();
    // The archive has four entries, but bundle.json and the folder "lib/" are not in its own list,
    // which leaves the program and the library.
    QCOMPARE(files.size(), 2);
    QCOMPARE(files.at(0).path, QStringLiteral("Dashboard"));
    QCOMPARE(files.at(1).dest, QStringLiteral("/home/pi/Dashboard/lib/libextra.so"));
    QVERIFY(QFileInfo(m_store + QStringLiteral("/3.1.0/lib/libextra.so")).isFile());
    QVERIFY(!QFileInfo::exists(m_store + QStringLiteral("/3.1.0.new")));
}

void TestDashboardReleaseStore::unpackRefusals_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("error");
    QTest::newRow("link") << "link" << "The Dashboard release contains a link, which is not allowed.";
    QTest::newRow("dot dot") << "dotdot" << "The Dashboard release contains an unsafe file name, so it was not used.";
    QTest::newRow("backslash") << "backslash"
                               << "The Dashboard release contains an unsafe file name, so it was not used.";
    QTest::newRow("no entries") << "empty" << "The Dashboard release is empty.";
    QTest::newRow("not a zip") << "garbage" << "The Dashboard release is not a valid zip file.";
}

void TestDashboardReleaseStore::unpackRefusals()
{
    QFETCH(QString, kind);
    QFETCH(QString, error);
    ReleaseArchive::Entries entries = releaseEntries(QStringLiteral("3.1.0"), QStringLiteral("3.1.0"));
    QString zip = m_dir->filePath(QStringLiteral("bundle.zip"));
    if (kind == QLatin1String("link")) {
        // A list of names and bytes cannot express a link, so this archive is packed from a real
        // folder. The link points at a file in the same tree, so it is refused for being a link
        // and not for where it leads.
        const QString tree = m_dir->filePath(QStringLiteral("tree"));
        QVERIFY(ReleaseArchive::writeTree(tree, withoutFolders(entries)));
        QVERIFY(QFile::link(QStringLiteral("Dashboard"), tree + QStringLiteral("/shortcut")));
        QString zipError;
        QVERIFY2(ReleaseArchive::zipFolder(tree, zip, true, &zipError), qPrintable(zipError));
    } else if (kind == QLatin1String("dotdot")) {
        entries.append({QStringLiteral("../escape"), QByteArray("x")});
        zip = zipOf(entries);
    } else if (kind == QLatin1String("backslash")) {
        entries.append({QStringLiteral("lib\\evil"), QByteArray("x")});
        zip = zipOf(entries);
    } else if (kind == QLatin1String("empty")) {
        zip = zipOf({});
    } else {
        QVERIFY(writeFile(zip, QByteArray("this is no zip file at all")));
    }
    QVERIFY(!zip.isEmpty());
    QString text;
    QVERIFY(!m_controller->unpackRelease(zip, QStringLiteral("3.1.0"), &text));
    QCOMPARE(text, error);
    // The work folder stays until the next unpacking of that version.
    QVERIFY(QFileInfo(m_store + QStringLiteral("/3.1.0.new")).isDir());
    QVERIFY(!QFileInfo::exists(m_store + QStringLiteral("/3.1.0")));
    // Seen from the work folder, "../escape" would land directly in the store. The folder that
    // holds the zip is looked at as well.
    QVERIFY(!QFileInfo::exists(m_dir->filePath(QStringLiteral("escape"))));
    QVERIFY(!QFileInfo::exists(m_store + QStringLiteral("/escape")));

    // A work folder left by the refusal must not stand in the way of the next attempt, which also
    // has to clear it away.
    const QString good = zipOf(releaseEntries(QStringLiteral("3.1.0"), QStringLiteral("3.1.0")));
    QVERIFY(m_controller->unpackRelease(good, QStringLiteral("3.1.0"), &text));
    QVERIFY(!QFileInfo::exists(m_store + QStringLiteral("/3.1.0.new")));
}

void TestDashboardReleaseStore::shortEntryRemovesTheWorkFolder()
{
    const QString zip = m_dir->filePath(QStringLiteral("bundle.zip"));
    {
        // The inner block destroys the writer before the file is opened again for patching.
        // Entries are stored uncompressed, so the bytes in the archive are exactly the file's
        // bytes.
        QZipWriter writer(zip);
        writer.setCompressionPolicy(QZipWriter::NeverCompress);
        for (const auto &entry : releaseEntries(QStringLiteral("3.1.0"), QStringLiteral("3.1.0"))) {
            if (entry.first.endsWith(QLatin1Char('/')))
                writer.addDirectory(entry.first);
            else
                writer.addFile(entry.first, entry.second);
        }
        writer.close();
    }
    // Claim more bytes for "Dashboard" in the central directory than the
    // archive holds.
    QFile file(zip);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QByteArray data = file.readAll();
    // This signature starts a header in the central directory; local headers start with other
    // bytes and are passed over.
    const QByteArray central("PK\x01\x02");
    int at = -1;
    for (int found = data.indexOf(central); found >= 0; found = data.indexOf(central, found + 1)) {
        // The name begins 46 bytes into a central header and "Dashboard" is 9 long, so offset 55
        // is the byte after it. A short mid() fails the comparison first, which keeps at() within
        // the data.
        if (data.mid(found + 46, 9) == "Dashboard" && data.at(found + 55) != '/')
            at = found;
    }
    QVERIFY(at >= 0);
    // The uncompressed size is a little-endian number at offset 24. Three of its four bytes do for
    // sizes below 16 MiB: 338 is 0x152, and 50 more makes 388, 0x184, so the bytes 52 01 become 84
    // 01.
    quint32 size = quint8(data.at(at + 24)) | quint8(data.at(at + 25)) << 8 | quint8(data.at(at + 26)) << 16;
    size += 50;
    data[at + 24] = char(size & 0xff);
    data[at + 25] = char((size >> 8) & 0xff);
    data[at + 26] = char((size >> 16) & 0xff);
    // readAll() left the position at the end; without going back, the patched copy would be
    // appended to the old one.
    QVERIFY(file.seek(0));
    QCOMPARE(file.write(data), qint64(data.size()));
    // Closing flushes the patch to disk before unpackRelease() opens the same path.
    file.close();

    QString text;
    QVERIFY(!m_controller->unpackRelease(zip, QStringLiteral("3.1.0"), &text));
    QCOMPARE(text, QStringLiteral("The Dashboard release is damaged (Dashboard)."));
    QVERIFY(!QFileInfo::exists(m_store + QStringLiteral("/3.1.0.new")));
}

void TestDashboardReleaseStore::claimsBeyondTheBundleAreRefusedUnread_data()
{
    QTest::addColumn<qint64>("compressed"); // claimed, -1 for the true size
    QTest::addColumn<qint64>("uncompressed");
    // Claims the data cannot back, or that the local header does not make.
    QTest::newRow("4 GiB entry") << qint64(-1) << qint64(0xFFFFFFFFu);
    // 2147483647 compressed bytes in an archive of a few kilobytes: the claim alone shows that the
    // data cannot be there.
    QTest::newRow("data past the bundle's end") << qint64(0x7FFFFFFF) << qint64(-1);
    // Claims 339 bytes where the program has 338, so a difference of a single byte between the two
    // headers is enough.
    QTest::newRow("more than the local header says") << qint64(-1) << qint64(fakeProgram("3.1.0").size() + 1);
}

void TestDashboardReleaseStore::claimsBeyondTheBundleAreRefusedUnread()
{
    QFETCH(qint64, compressed);
    QFETCH(qint64, uncompressed);
    const QString zip = zipOf(releaseEntries(QStringLiteral("3.1.0"), QStringLiteral("3.1.0")));
    QVERIFY(!zip.isEmpty());
    QVERIFY(ReleaseArchive::setClaimedSizes(zip, QStringLiteral("Dashboard"), compressed, uncompressed));
    QString text;
    QVERIFY(!m_controller->unpackRelease(zip, QStringLiteral("3.1.0"), &text));
    QCOMPARE(text, QStringLiteral("The Dashboard release is damaged (Dashboard)."));
    QVERIFY(!QFileInfo::exists(m_store + QStringLiteral("/3.1.0.new")));
    QVERIFY(!QFileInfo::exists(m_store + QStringLiteral("/3.1.0")));
}

void TestDashboardReleaseStore::claimsBeyondTheFileList_data()
{
    QTest::addColumn<bool>("listTooLarge");
    QTest::addColumn<QString>("error");
    QTest::newRow("program larger than listed")
        << false
        << "The Dashboard release is damaged (Dashboard). The download is the wrong size, so it is incomplete or "
           "damaged.";
    // The limit is on the size of bundle.json itself, not on the files it lists.
    QTest::newRow("file list past 16 MiB") << true << "The Dashboard release's file list is not readable.";
}

// Honest headers, but more bytes than the bundle's own list allows: refused
// before anything is written.
void TestDashboardReleaseStore::claimsBeyondTheFileList()
{
    QFETCH(bool, listTooLarge);
    QFETCH(QString, error);
    ReleaseArchive::Entries entries = releaseEntries(QStringLiteral("3.1.0"), QStringLiteral("3.1.0"));
    QJsonObject bundle = QJsonDocument::fromJson(entries.at(0).second).object();
    if (listTooLarge) {
        entries[0].second = QJsonDocument(bundle).toJson();
        // Spaces after the object keep the JSON valid, so it is the length that gets the list
        // refused: 16 MiB of spaces plus the object.
        entries[0].second.append(QByteArray(16 * 1024 * 1024, ' '));
    } else {
        QJsonArray files = bundle.value("files").toArray();
        QJsonObject program = files.at(0).toObject();
        // The list now says 337 bytes while both zip headers truthfully say 338.
        program.insert("size", double(fakeProgram("3.1.0").size() - 1));
        // Qt's JSON types are values: files and program are copies, so a change counts only once
        // it is put back, level by level, up to bundle.json's bytes.
        files[0] = program;
        bundle.insert("files", files);
        entries[0].second = QJsonDocument(bundle).toJson();
    }
    QString text;
    QVERIFY(!m_controller->unpackRelease(zipOf(entries), QStringLiteral("3.1.0"), &text));
    QCOMPARE(text, error);
    QVERIFY(!QFileInfo::exists(m_store + QStringLiteral("/3.1.0.new")));
    QVERIFY(!QFileInfo::exists(m_store + QStringLiteral("/3.1.0")));
}

void TestDashboardReleaseStore::hostileBundlesAreRefusedCheaply_data()
{
    QTest::addColumn<ReleaseArchive::Hostile>("kind");
    QTest::addColumn<QString>("error");
    // The library is the entry that is tampered with, so the error must name it and not the
    // program.
    const QString damaged = QStringLiteral("The Dashboard release is damaged (lib/libextra.so).");
    QTest::newRow("claim of 1,000 bytes inflating to 256 MiB") << ReleaseArchive::Hostile::InflatesPastItsClaim << damaged;
    QTest::newRow("central stored, local deflated") << ReleaseArchive::Hostile::StoredOverDeflated << damaged;
    QTest::newRow("method 99 claiming 0x7FFFFFF0") << ReleaseArchive::Hostile::UnknownMethod << damaged;
    QTest::newRow("name with a NUL") << ReleaseArchive::Hostile::NulInName
                                     << "The Dashboard release contains an unsafe file name, so it was not used.";
}

// Unpacked in a process of its own, whose peak memory and processor time are
// the unpacking's own.
void TestDashboardReleaseStore::hostileBundlesAreRefusedCheaply()
{
    QFETCH(ReleaseArchive::Hostile, kind);
    QFETCH(QString, error);
    // 64 << 20 is 67108864 bytes, or 64 MiB. One row's entry inflates to 256 MiB, so holding all
    // of that output in memory would go well past it.
    INKVANE_MEASURE_PEAK_IN_CHILD(qint64(64) << 20);
    const QByteArray program = fakeProgram(QStringLiteral("3.1.0"));
    // 1000 bytes is also what the list then says, so for the inflating row the list and the claim
    // agree, and only the data itself runs over.
    const QByteArray library(1000, '\0');
    const QJsonArray files{bundleEntry("Dashboard", program, "/home/pi/Dashboard/Dashboard"),
                           bundleEntry("lib/libextra.so", library, "/home/pi/Dashboard/lib/libextra.so")};
    const ReleaseArchive::Entries entries{{"bundle.json", bundleJson("3.1.0", files)},
                                          {"Dashboard", program},
                                          {"lib/libextra.so", library}};
    const QString zip = m_dir->filePath(QStringLiteral("bundle.zip"));
    QVERIFY(writeFile(zip, ReleaseArchive::hostileArchive(entries, QStringLiteral("lib/libextra.so"), kind)));

    QString text;
    // Taken after the archive is built, so that work is not counted. Processor time, unlike a
    // clock, hardly grows while other programs keep the machine busy.
    const qint64 processorBefore = ChildPeak::processorTimeMs();
    QVERIFY(!m_controller->unpackRelease(zip, QStringLiteral("3.1.0"), &text));
    const qint64 processorTime = ChildPeak::processorTimeMs() - processorBefore;
    QCOMPARE(text, error);
    QVERIFY2(processorTime < 1000, qPrintable(QString::number(processorTime)));
    // No file may remain anywhere in the store, not even an intact one unpacked before the bad
    // entry was met.
    QCOMPARE(ReleaseArchive::filesUnder(m_store), QStringList());
    QVERIFY(!QFileInfo::exists(m_store + QStringLiteral("/3.1.0")));
}

// Streaming writers leave the CRC and sizes to a descriptor after the data.
void TestDashboardReleaseStore::bundleWithDataDescriptorsUnpacks()
{
    const QString zip = m_dir->filePath(QStringLiteral("bundle.zip"));
    const ReleaseArchive::Entries entries = releaseEntries(QStringLiteral("3.1.0"), QStringLiteral("3.1.0"));
    QVERIFY(writeFile(zip, ReleaseArchive::packedByRule(entries, true)));
    QString text;
    QVERIFY2(m_controller->unpackRelease(zip, QStringLiteral("3.1.0"), &text), qPrintable(text));
    // Folder entries have no content to read back. bundle.json is compared too, so it has to be
    // kept in the release folder.
    for (const auto &entry : withoutFolders(entries)) {
        QFile file(m_store + QStringLiteral("/3.1.0/") + entry.first);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), entry.second);
    }
}

void TestDashboardReleaseStore::failedWriteAsksAboutTheDisk()
{
    QByteArray program = fakeProgram(QStringLiteral("3.1.0"));
    // Grows the program to three times the limit set below. The numbers vary (0, 7919, 15838, and
    // 2944 for i = 13), so the filler is no run of one byte. It goes after the tag, which
    // therefore stays readable.
    for (int i = 0; program.size() < 300000; ++i)
        program += QByteArray::number(i * 7919 % 100003) + ' ';
    const QJsonArray files{bundleEntry("Dashboard", program, "/home/pi/Dashboard/Dashboard")};
    const QString zip = zipOf({{"bundle.json", bundleJson("3.1.0", files)}, {"Dashboard", program}});
    QVERIFY(!zip.isEmpty());
    QString text;
    bool unpacked = true;
    {
        const FileSizeLimit limit(100000);
        // Without a working limit the unpacking would succeed, and the failure below would point
        // to the wrong cause.
        QVERIFY(limit.isActive());
        // The result is only kept here and checked after the block, once the limit object is gone.
        unpacked = m_controller->unpackRelease(zip, QStringLiteral("3.1.0"), &text);
    }
    QVERIFY(!unpacked);
    QCOMPARE(text, QStringLiteral("Could not unpack Dashboard. Is the disk full?"));
    QVERIFY(!QFileInfo::exists(m_store + QStringLiteral("/3.1.0.new")));
}

void TestDashboardReleaseStore::bundleOfAnotherVersionClearsTheCurrentRelease()
{
    QString text;
    QVERIFY(m_controller->unpackRelease(zipOf(releaseEntries("3.0.0", "3.0.0")), QStringLiteral("3.0.0"), &text));
    QCOMPARE(m_controller->currentReleaseVersion(), QStringLiteral("3.0.0"));
    // List and program tag agree on 3.2.0, so the only thing wrong is that 3.1.0 was asked for.
    QVERIFY(!m_controller->unpackRelease(zipOf(releaseEntries("3.2.0", "3.2.0")), QStringLiteral("3.1.0"), &text));
    QCOMPARE(text, QStringLiteral("The release file is Dashboard 3.2.0, not 3.1.0 as announced."));
    // The failed attempt leaves no release current, even though 3.0.0 is still in the store.
    QVERIFY(m_controller->currentReleaseVersion().isEmpty());
    QVERIFY(m_controller->currentReleaseFolder().isEmpty());
    QVERIFY(m_controller->currentReleaseFiles().isEmpty());
    // An exact list: neither 3.1.0, its work folder nor a 3.2.0 may have been left behind.
    QCOMPARE(QDir(m_store).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList{QStringLiteral("3.0.0")});
}

void TestDashboardReleaseStore::checkRefusals_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QJsonValue>("value");
    QTest::addColumn<QString>("error");
    const QString cannotUse = QStringLiteral("The Dashboard release lists a file it cannot use: lib/libextra.so");
    QTest::newRow("dest with ..") << "dest" << QJsonValue("/home/pi/../etc/x") << cannotUse;
    QTest::newRow("dest relative") << "dest" << QJsonValue("home/pi/x") << cannotUse;
    QTest::newRow("dest ends with /") << "dest" << QJsonValue("/home/pi/x/") << cannotUse;
    QTest::newRow("dest with empty part") << "dest" << QJsonValue("/home//x") << cannotUse;
    QTest::newRow("dest with control") << "dest" << QJsonValue("/home/pi/x\n") << cannotUse;
    QTest::newRow("mode with letter") << "mode" << QJsonValue("64a") << cannotUse;
    QTest::newRow("negative size") << "size" << QJsonValue(-1) << cannotUse;
    QTest::newRow("bad digest") << "sha256" << QJsonValue("abc") << cannotUse;
    // This digest has the right form, so it gets past the check of the list and fails only when
    // the file's content is compared, hence the other message.
    QTest::newRow("other content") << "sha256" << QJsonValue(QString(64, QLatin1Char('0')))
                                   << "The Dashboard release is damaged (lib/libextra.so). "
                                      "The download does not match what the update server published, so it was not used.";
}

// Writes the release as a plain folder and calls checkRelease() directly, so no zip handling can
// refuse it first. Just one field of the library's entry differs from an honest release.
void TestDashboardReleaseStore::checkRefusals()
{
    QFETCH(QString, field);
    QFETCH(QJsonValue, value);
    QFETCH(QString, error);
    const QString folder = m_store + QStringLiteral("/3.1.0");
    ReleaseArchive::Entries entries = releaseEntries("3.1.0", "3.1.0");
    QJsonObject bundle = QJsonDocument::fromJson(entries.at(0).second).object();
    QJsonArray files = bundle.value("files").toArray();
    QJsonObject library = files.at(1).toObject();
    library.insert(field, value);
    files[1] = library;
    bundle.insert("files", files);
    entries[0].second = QJsonDocument(bundle).toJson();
    QVERIFY(ReleaseArchive::writeTree(folder, withoutFolders(entries)));
    QString text;
    QVERIFY(!m_controller->checkRelease(folder, &text));
    QCOMPARE(text, error);
}

void TestDashboardReleaseStore::versionWithAPathCreatesNothingOutsideTheStore()
{
    // This is where the version leads when used as a path: from the store into 3.1, back up to the
    // store, up to its parent, then x.
    const QString outside = QFileInfo(m_store).absolutePath() + QStringLiteral("/x");
    // A file already there shows whether the refused call clears or replaces a folder outside the
    // store.
    QVERIFY(writeFile(outside + QStringLiteral("/keep"), "keep"));
    const QString zip = zipOf(releaseEntries(QStringLiteral("3.1/../../x"), QStringLiteral("3.1")));
    QString text;
    QVERIFY(!m_controller->unpackRelease(zip, QStringLiteral("3.1/../../x"), &text));
    QVERIFY(QFileInfo(outside + QStringLiteral("/keep")).isFile());
    // The work folder's name is the version plus ".new", which would have come out beside x.
    QVERIFY(!QFileInfo::exists(outside + QStringLiteral(".new")));

    // A bundle.json naming such a version is refused too.
    const QString folder = m_store + QStringLiteral("/3.1");
    QVERIFY(ReleaseArchive::writeTree(
        folder, withoutFolders(releaseEntries(QStringLiteral("3.1/../../x"), QStringLiteral("3.1")))));
    QVERIFY(!m_controller->checkRelease(folder, &text));
    // A version of a form that is not allowed is reported just as if there were none.
    QCOMPARE(text, QStringLiteral("The Dashboard release has no version."));
    // init() clears only the store and the temporary folder, so this one has to be removed here.
    QDir(outside).removeRecursively();
}

// The .moc include after this is needed because a class with Q_OBJECT is defined in a .cpp file;
// without it the program would not link.
INKVANE_TEST_MAIN(TestDashboardReleaseStore)
#include "tst_dashboardreleasestore.moc"
