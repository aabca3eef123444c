/*
 * Backs up the settings store and the presets through backupSettings(), thins out old archives
 * with pruneBackups(), and checks the outcome on the real file system. init() gives each test a
 * new temporary folder and an emptied QSettings store; the backup reads that same store, so a test
 * puts its values there before it calls backupSettings(). The helpers open the finished zip again
 * from disk, so the checks see what was written and not what the code meant to write. Failures are
 * brought about by a file standing where a folder is needed and by a limit on file size.
 */
#include "common/FileSizeLimit.h"
#include "common/TestMain.h"

#include "io/ZipArchive.h"
#include "update/SettingsBackup.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>

namespace {

bool writeFile(const QString &path, const QByteArray &data)
{
    // The result is not looked at: if the folder cannot be made, the open below fails and the
    // helper returns false.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size();
}

// Names come in the order of the archive's entries, which the tests rely on for the first and last
// member. An archive that does not open gives an empty list, so the comparison in the test fails.
QStringList members(const QString &archive)
{
    ZipArchive zip;
    QStringList names;
    if (zip.open(archive) != ZipArchive::Status::Ok)
        return names;
    for (const ZipArchive::Entry &entry : zip.entries())
        names << entry.name();
    return names;
}

// A missing member, an unreadable archive and a member that is really empty all give an empty
// array, so callers compare with content that is not empty.
QByteArray member(const QString &archive, const QString &name)
{
    ZipArchive zip;
    if (zip.open(archive) != ZipArchive::Status::Ok)
        return {};
    for (int i = 0; i < zip.entries().size(); ++i) {
        if (zip.entries().at(i).name() != name)
            continue;
        QBuffer data;
        data.open(QIODevice::WriteOnly);
        // Bytes that reached the buffer before a failed read are dropped, so half a member is not
        // taken for a whole one.
        return zip.read(i, &data) == ZipArchive::EntryStatus::Ok ? data.data() : QByteArray();
    }
    return {};
}

} // namespace

class TestSettingsBackup : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void archiveHoldsSettingsPresetsAndInfo();
    void passwordStaysOutOfTheArchive();
    void sameSecondGetsANumberedName();
    void pruneKeepsTheNewestThree();
    void blockedFolderFailsWithItsText();
    void fullDiskLeavesNoPartFile();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestSettingsBackup::init()
{
    // Assigning the new folder destroys the previous QTemporaryDir, which removes that test's
    // files.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // The store outlives a single test; keys left in it would end up in the next test's archive.
    QSettings().clear();
}

void TestSettingsBackup::cleanup()
{
    QSettings().clear();
}

void TestSettingsBackup::archiveHoldsSettingsPresetsAndInfo()
{
    QSettings settings;
    settings.setValue("update/channel", "beta");
    settings.setValue("import/lastFolder", "/home/me/designs");
    settings.setValue("library/recent", QStringList{"a", "b"});
    settings.sync();
    const QString presets = m_dir->filePath("presets");
    QVERIFY(writeFile(presets + "/Wood 3mm.ivp", "wood"));
    QVERIFY(writeFile(presets + "/Acrylic.ivp", "acrylic"));
    QVERIFY(writeFile(presets + "/notes.txt", "not a preset"));
    // A folder with the preset suffix must not be taken for a preset: the archive still holds four
    // members and the info file still counts two presets.
    QVERIFY(QDir().mkpath(presets + "/folder.ivp"));

    QString archive;
    QString error;
    QVERIFY2(backupSettings(m_dir->filePath("backups"), presets, "6.0.0", "6.1.0", &archive, &error), qPrintable(error));
    // The name carries the version being left, not the new one, as in
    // 20240501-100000_from-6.0.0.zip.
    QVERIFY(QRegularExpression("/backups/\\d{8}-\\d{6}_from-6\\.0\\.0\\.zip$").match(archive).hasMatch());
    QVERIFY(!QFile::exists(archive + ".part"));

    const QStringList names = members(archive);
    QCOMPARE(names.size(), 4);
    QCOMPARE(names.first(), QStringLiteral("settings.ini"));
    QCOMPARE(names.last(), QStringLiteral("info.txt"));
    // Between the first and last member the order of the presets is left open, hence the set. The
    // size check above returns early on a short list, so these iterators stay within it.
    QCOMPARE(QSet<QString>(names.begin() + 1, names.end() - 1),
             (QSet<QString>{"presets/Wood 3mm.ivp", "presets/Acrylic.ivp"}));
    QCOMPARE(member(archive, "presets/Wood 3mm.ivp"), QByteArray("wood"));

    QTemporaryDir read;
    // QSettings reads an ini from a path, not from memory, so the member is unpacked into a folder
    // of its own first.
    QVERIFY(writeFile(read.filePath("settings.ini"), member(archive, "settings.ini")));
    QSettings stored(read.filePath("settings.ini"), QSettings::IniFormat);
    QCOMPARE(stored.value("update/channel").toString(), QStringLiteral("beta"));
    QCOMPARE(stored.value("import/lastFolder").toString(), QStringLiteral("/home/me/designs"));
    QCOMPARE(stored.value("library/recent").toStringList(), (QStringList{"a", "b"}));

    const QStringList info = QString::fromUtf8(member(archive, "info.txt")).split('\n');
    // Four lines, each ended by a newline, split into five parts, the last one empty.
    QCOMPARE(info.size(), 5);
    QCOMPARE(info.at(0), QStringLiteral("Inkvane settings backup"));
    QCOMPARE(info.at(1), QStringLiteral("Before changing from 6.0.0 to 6.1.0"));
    QVERIFY(QDateTime::fromString(info.at(2).mid(5), Qt::ISODate).isValid());
    QCOMPARE(info.at(3), QStringLiteral("Presets: 2"));
    QCOMPARE(info.at(4), QString());
}

void TestSettingsBackup::passwordStaysOutOfTheArchive()
{
    QSettings settings;
    settings.setValue("machine/sshPassword", "s3cret-Pa55");
    settings.setValue("machine/address", "192.168.4.1");
    settings.sync();
    QString archive;
    // A presets folder that does not exist is no error: the backup succeeds with just the settings
    // and the info file.
    QVERIFY(backupSettings(m_dir->filePath("backups"), m_dir->filePath("none"), "6.0.0", "6.1.0", &archive, nullptr));
    QCOMPARE(members(archive), (QStringList{"settings.ini", "info.txt"}));
    const QByteArray ini = member(archive, "settings.ini");
    QVERIFY(ini.contains("192.168.4.1"));
    QVERIFY(!ini.contains("s3cret-Pa55"));
    // The key has to be gone as well, not merely its value.
    QVERIFY(!ini.contains("sshPassword"));
    QVERIFY(member(archive, "info.txt").endsWith("Presets: 0\n"));
    // The setting itself is untouched.
    QCOMPARE(QSettings().value("machine/sshPassword").toString(), QStringLiteral("s3cret-Pa55"));
}

void TestSettingsBackup::sameSecondGetsANumberedName()
{
    const QString backups = m_dir->filePath("backups");
    QString first;
    QString second;
    // Two tries, in case the clock's second turns between the two backups.
    for (int attempt = 0; attempt < 2; ++attempt) {
        // Each try starts without the folder, or the archives of the first try could push the
        // names of the second one further. removeRecursively() also returns true when the folder
        // does not exist yet, as in the first round.
        QVERIFY(QDir(backups).removeRecursively());
        QVERIFY(backupSettings(backups, QString(), "6.0.0", "6.1.0", &first, nullptr));
        QVERIFY(backupSettings(backups, QString(), "6.0.0", "6.1.0", &second, nullptr));
        // Cutting four characters takes off ".zip": "..._from-6.0.0.zip" becomes
        // "..._from-6.0.0_2.zip".
        if (first.left(first.size() - 4) + "_2.zip" == second)
            break;
    }
    QVERIFY2(second == first.left(first.size() - 4) + "_2.zip", qPrintable(first + " " + second));
    // The dot sorts before the underscore, so the later archive also comes later by name, the
    // order pruning goes by.
    QVERIFY(QFileInfo(first).fileName() < QFileInfo(second).fileName());
}

void TestSettingsBackup::pruneKeepsTheNewestThree()
{
    const QString backups = m_dir->filePath("backups");
    const QStringList old{"20240101-100000_from-5.9.0.zip", "20240201-100000_from-5.9.1.zip",
                          "20240301-100000_from-6.0.0.zip", "20240401-100000_from-6.0.0.zip",
                          "20240501-100000_from-6.0.0.zip"};
    for (const QString &name : old)
        QVERIFY(writeFile(backups + "/" + name, "old"));
    // The user's own archive takes part; partial files and others never do.
    QVERIFY(writeFile(backups + "/00-mine.zip", "mine"));
    QVERIFY(writeFile(backups + "/zz-unfinished.zip.part", "part"));
    QVERIFY(writeFile(backups + "/readme.txt", "text"));
    QString archive;
    QVERIFY(backupSettings(backups, QString(), "6.0.0", "6.1.0", &archive, nullptr));

    // Seven zip files stand here and four go: 00-mine.zip and the three oldest dated ones.
    // 00-mine.zip was written after the dated ones, yet goes first, so the name decides and not
    // the file time.
    pruneBackups(backups, 3);
    const QStringList left = QDir(backups).entryList(QDir::Files, QDir::Name);
    QCOMPARE(left, (QStringList{old.at(3), old.at(4), QFileInfo(archive).fileName(), "readme.txt",
                                "zz-unfinished.zip.part"}));
    // With three archives left, a second run has nothing to remove.
    pruneBackups(backups, 3);
    QCOMPARE(QDir(backups).entryList(QDir::Files, QDir::Name), left);
}

void TestSettingsBackup::blockedFolderFailsWithItsText()
{
    // A plain file in place of the parent folder makes creation fail whatever rights the test runs
    // with.
    QVERIFY(writeFile(m_dir->filePath("blocked"), "a file"));
    QString archive = QStringLiteral("untouched");
    QString error;
    QVERIFY(!backupSettings(m_dir->filePath("blocked/backups"), QString(), "6.0.0", "6.1.0", &archive, &error));
    QCOMPARE(error, QStringLiteral("Could not create the backup folder."));
    // The archive path is written on success alone, so the caller's value survives a failure.
    QCOMPARE(archive, QStringLiteral("untouched"));
    QVERIFY(!backupSettings(m_dir->filePath("blocked/backups"), QString(), "6.0.0", "6.1.0", nullptr, nullptr));
}

void TestSettingsBackup::fullDiskLeavesNoPartFile()
{
    const QString presets = m_dir->filePath("presets");
    // Random bytes, so that the archive cannot compress them below the limit.
    QByteArray noise(300000, Qt::Uninitialized);
    // 300000 bytes are exactly 75000 values of four bytes, so no part of the array stays
    // uninitialized.
    QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(noise.data()), noise.size() / 4);
    QVERIFY(writeFile(presets + "/Big.ivp", noise));
    const QString backups = m_dir->filePath("backups");
    QVERIFY(QDir().mkpath(backups));
    QString error;
    bool ok = true;
    {
        // The block ends the limit's lifetime before the results are checked. The limit of 65536
        // bytes is far below the 300000 of the preset.
        FileSizeLimit limit(65536);
        QVERIFY(limit.isActive());
        ok = backupSettings(backups, presets, "6.0.0", "6.1.0", nullptr, &error);
    }
    QVERIFY(!ok);
    QCOMPARE(error, QStringLiteral("Could not finish the backup. Is the disk full?"));
    // Neither a finished archive nor a .part file may remain.
    QCOMPARE(QDir(backups).entryList(QDir::Files), QStringList());
}

INKVANE_TEST_MAIN(TestSettingsBackup)
#include "tst_settingsbackup.moc"
