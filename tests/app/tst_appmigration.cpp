/*
 * Checks how files are carried over from a program folder to a shared or per-user data folder, and
 * how the settings record the outcome. The copy functions are tested by themselves first, then the
 * full run that also writes the flag, format number and version. One temporary directory serves
 * all the tests, so files outlive a test, while the settings are emptied before each one. Expected
 * log messages are registered before the call that prints them.
 */
#include "common/TestMain.h"
#include "common/TestSupport.h"

#include "app/AppMigration.h"
#include "app/AppSettings.h"
#include "app/SharedDataFolder.h"

#include <QDir>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

using namespace AppMigration;

// Qt Test runs the slots in the order declared here. sharedFolderIsCachedPerProcess() has to stay
// ahead of other tests that ask for the shared folder: the first answer is kept for the whole
// process, so an earlier call would fix a folder made from another ProgramData value.
class TestAppMigration : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();

    void sharedFolderIsCachedPerProcess();
    void candidateFolderWritable();
    void candidateFolderNotCreatable();
    void dataFilePathInSharedFolder();
    void legacyFileCopiedOnce();
    void presetsCopiedWithoutReplacing();
    void presetTargetNotCreatable();
    void migrationRunsOnce();
    void migrationRetriesAfterFailure();
    void sameFoldersAreNotCopied_data();
    void sameFoldersAreNotCopied();
    void newerSettingsFormat_data();
    void newerSettingsFormat();

private:
    // Created with the test object and deleted with its contents when that object goes. Tests use
    // different subfolder names to keep out of each other's way.
    QTemporaryDir m_dir;
    // Only joins the names: nothing is created, and "." or ".." parts stay in the result.
    QString path(const QString &name) const { return m_dir.filePath(name); }
};

void TestAppMigration::initTestCase()
{
    // A default-constructed QSettings and the AppDataLocation path both depend on these names, so
    // they are set before either is used. The version is what lastRunVersion() is later compared
    // with.
    QCoreApplication::setOrganizationName(QStringLiteral("Halvik"));
    QCoreApplication::setApplicationName(QStringLiteral("Inkvane"));
    QCoreApplication::setApplicationVersion(QStringLiteral("6.0.0"));
    QVERIFY(m_dir.isValid());
}

void TestAppMigration::init()
{
    // Also runs before each data row. Without it, the migrated flag left by migrationRunsOnce()
    // would keep migrationRetriesAfterFailure() from copying.
    QSettings().clear();
}

void TestAppMigration::sharedFolderIsCachedPerProcess()
{
    QTemporaryDir base;
    QVERIFY(base.isValid());
    qputenv("ProgramData", base.path().toLocal8Bit());
    const QString first = sharedDataFolder();
    QCOMPARE(first, base.path() + QStringLiteral("/Halvik/Inkvane"));
    QVERIFY(QFileInfo(first).isDir());

    // A fresh lookup would now give a path below "elsewhere"; the unchanged answer shows that the
    // variable is no longer consulted.
    qputenv("ProgramData", path("elsewhere").toLocal8Bit());
    QCOMPARE(sharedDataFolder(), first);
}

void TestAppMigration::candidateFolderWritable()
{
    // The dot parts cancel out: "programdata/./sub/.." is "programdata". The comparison is by
    // text, so the chosen path must come back already cleaned.
    const QString base = path("programdata/./sub/..");
    const QString chosen = chooseSharedDataFolder(base);
    QCOMPARE(chosen, path("programdata/Halvik/Inkvane"));
    // The write test leaves nothing behind.
    QCOMPARE(QDir(chosen).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
}

void TestAppMigration::candidateFolderNotCreatable()
{
    // Tests run as root, so an unwritable folder is made with a plain file in the way.
    QVERIFY(TestSupport::writeFile(path("blocked"), "file"));
    const QString candidate = path("blocked/Halvik/Inkvane");
    // Qt fails a test whose expected message doesn't arrive, so this line also checks that the
    // fallback is reported with the rejected path.
    QTest::ignoreMessage(QtWarningMsg,
                         qPrintable(QStringLiteral("AppMigration: \"%1\" is not writable; using the per-user folder")
                                        .arg(candidate)));
    const QString chosen = chooseSharedDataFolder(path("blocked"));
    QCOMPARE(chosen, QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
    QVERIFY(QFileInfo(chosen).isDir());
}

void TestAppMigration::dataFilePathInSharedFolder()
{
    // The shared folder chosen earlier lay in a temporary directory that is gone by now. The path
    // must still be built from the cached name, whether or not the file exists.
    const QString file = dataFilePath(QStringLiteral("no-such-data-file.txt"));
    QCOMPARE(file, sharedDataFolder() + QStringLiteral("/no-such-data-file.txt"));
    QVERIFY(!QFileInfo::exists(file));
}

void TestAppMigration::legacyFileCopiedOnce()
{
    const QString program = path("program");
    // Neither level exists yet, so the migration has to create the whole path.
    const QString data = path("data/nested");
    QVERIFY(TestSupport::writeFile(program + "/configProperties.txt", "model=2\n"));
    // The source is made read-only because a plain copy would pass that on, and the program could
    // then not save to its own data file. The target must come out writable by the owner.
    QVERIFY(QFile::setPermissions(program + "/configProperties.txt", QFileDevice::ReadOwner | QFileDevice::ReadGroup));

    const QString target = migrateLegacyFile(QStringLiteral("configProperties.txt"), data, program);
    QCOMPARE(target, data + "/configProperties.txt");
    QCOMPARE(TestSupport::readFile(target), QByteArray("model=2\n"));
    QVERIFY(QFile::permissions(target) & QFileDevice::WriteOwner);

    // Later changes of the program folder's file never reach the data folder.
    QVERIFY(QFile::setPermissions(program + "/configProperties.txt", QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    QVERIFY(TestSupport::writeFile(program + "/configProperties.txt", "model=3\n"));
    QCOMPARE(migrateLegacyFile(QStringLiteral("configProperties.txt"), data, program), target);
    QCOMPARE(TestSupport::readFile(target), QByteArray("model=2\n"));

    // A missing source still gives the target path; a folder is no source.
    QCOMPARE(migrateLegacyFile(QStringLiteral("hostID.txt"), data, program), data + "/hostID.txt");
    QVERIFY(QDir().mkpath(program + "/advanceConfig.log"));
    QCOMPARE(migrateLegacyFile(QStringLiteral("advanceConfig.log"), data, program), data + "/advanceConfig.log");
    QVERIFY(!QFileInfo::exists(data + "/advanceConfig.log"));
}

void TestAppMigration::presetsCopiedWithoutReplacing()
{
    const QString source = path("presets-src");
    const QString target = path("presets-dst");
    // b.ivp exists on both sides with different content, a.ivp only in the source, and notes.txt
    // has another suffix. Only a.ivp may be copied.
    QVERIFY(TestSupport::writeFile(source + "/b.ivp", "program b"));
    QVERIFY(TestSupport::writeFile(source + "/a.ivp", "program a"));
    QVERIFY(TestSupport::writeFile(source + "/notes.txt", "not a preset"));
    QVERIFY(QFile::setPermissions(source + "/a.ivp", QFileDevice::ReadOwner));
    QVERIFY(TestSupport::writeFile(target + "/b.ivp", "user b"));

    QStringList copied, failed;
    QVERIFY(copyLegacyPresets(source, target, &copied, &failed));
    // A preset kept because the user already has one of that name counts as neither copied nor
    // failed.
    QCOMPARE(copied, QStringList{QStringLiteral("a.ivp")});
    QVERIFY(failed.isEmpty());
    QCOMPARE(TestSupport::readFile(target + "/b.ivp"), QByteArray("user b"));
    QCOMPARE(TestSupport::readFile(target + "/a.ivp"), QByteArray("program a"));
    // Unlike migrateLegacyFile(), which gives the owner write access, a preset copy keeps the
    // source's permissions.
    QCOMPARE(QFile::permissions(target + "/a.ivp"), QFile::permissions(source + "/a.ivp"));
    QVERIFY(!QFileInfo::exists(target + "/notes.txt"));

    // Nothing to do is success.
    QVERIFY(copyLegacyPresets(QString(), target));
    QVERIFY(copyLegacyPresets(path("missing"), target));
    QVERIFY(copyLegacyPresets(path("presets-dst"), path("presets-dst")));
}

void TestAppMigration::presetTargetNotCreatable()
{
    const QString source = path("presets-src2");
    QVERIFY(TestSupport::writeFile(source + "/x.ivp", "x"));
    QVERIFY(TestSupport::writeFile(source + "/y.ivp", "y"));
    QVERIFY(TestSupport::writeFile(path("blocker"), "file"));
    const QString target = path("blocker/presets");
    QTest::ignoreMessage(QtWarningMsg, qPrintable(QStringLiteral("AppMigration: cannot create \"%1\"").arg(target)));
    QStringList failed;
    // The parent of the target is a plain file, so the folder can't be made. Each preset is then
    // listed as failed, sorted by name, and the list of copied ones may be left out with a null
    // pointer.
    QVERIFY(!copyLegacyPresets(source, target, nullptr, &failed));
    QCOMPARE(failed, (QStringList{QStringLiteral("x.ivp"), QStringLiteral("y.ivp")}));
}

void TestAppMigration::migrationRunsOnce()
{
    const QString legacy = path("legacy-once");
    const QString user = path("user-once");
    QVERIFY(TestSupport::writeFile(legacy + "/Oak.ivp", "oak"));

    QTest::ignoreMessage(QtInfoMsg,
                         qPrintable(QStringLiteral("AppMigration: copied 1 preset(s) to \"%1\"").arg(user)));
    migrateSettings(legacy, user);
    QCOMPARE(TestSupport::readFile(user + "/Oak.ivp"), QByteArray("oak"));
    QCOMPARE(AppSettings::presetsMigrated(), true);
    QCOMPARE(AppSettings::settingsFormat(), 1);
    QCOMPARE(AppSettings::lastRunVersion(), QStringLiteral("6.0.0"));

    // The second start copies nothing, not even a preset deleted by the user.
    QVERIFY(QFile::remove(user + "/Oak.ivp"));
    migrateSettings(legacy, user);
    QVERIFY(!QFileInfo::exists(user + "/Oak.ivp"));
}

void TestAppMigration::migrationRetriesAfterFailure()
{
    const QString legacy = path("legacy-retry");
    QVERIFY(TestSupport::writeFile(legacy + "/Pine.ivp", "pine"));
    QVERIFY(TestSupport::writeFile(path("retry-blocker"), "file"));
    const QString user = path("retry-blocker/presets");

    QTest::ignoreMessage(QtWarningMsg, qPrintable(QStringLiteral("AppMigration: cannot create \"%1\"").arg(user)));
    migrateSettings(legacy, user);
    QCOMPARE(AppSettings::presetsMigrated(), false);
    // The format number is written even though the copy failed, so the next start has to decide by
    // the migrated flag and not by the format.
    QCOMPARE(AppSettings::settingsFormat(), 1);

    // With the plain file gone the target folder can be created. The settings are kept as the
    // failed run left them, as at a second program start.
    QVERIFY(QFile::remove(path("retry-blocker")));
    QTest::ignoreMessage(QtInfoMsg,
                         qPrintable(QStringLiteral("AppMigration: copied 1 preset(s) to \"%1\"").arg(user)));
    migrateSettings(legacy, user);
    QCOMPARE(AppSettings::presetsMigrated(), true);
    QCOMPARE(TestSupport::readFile(user + "/Pine.ivp"), QByteArray("pine"));
}

void TestAppMigration::sameFoldersAreNotCopied_data()
{
    QTest::addColumn<QString>("user");
    // Both spellings lead to the legacy folder itself, though as text they differ from its path.
    QTest::newRow("trailing separator") << QStringLiteral("same/");
    QTest::newRow("dot parts") << QStringLiteral("./same/x/..");
}

void TestAppMigration::sameFoldersAreNotCopied()
{
    QFETCH(QString, user);
    QVERIFY(TestSupport::writeFile(path("same/Ash.ivp"), "ash"));
    migrateSettings(path("same"), m_dir.path() + "/" + user);
    // Looks for the key itself, since presetsMigrated() returns false both for a missing entry and
    // for a stored false.
    QVERIFY(!QSettings().contains(QStringLiteral("app/presetsMigrated")));
    QCOMPARE(AppSettings::settingsFormat(), 1);
}

void TestAppMigration::newerSettingsFormat_data()
{
    QTest::addColumn<int>("stored");
    QTest::addColumn<int>("after");
    // An older format 0 is raised to 1, the current 1 stays, and a newer 2 must not be lowered.
    QTest::newRow("0") << 0 << 1;
    QTest::newRow("1") << 1 << 1;
    QTest::newRow("2") << 2 << 2;
}

void TestAppMigration::newerSettingsFormat()
{
    QFETCH(int, stored);
    QFETCH(int, after);
    AppSettings::setSettingsFormat(stored);
    // Registered only for the newer format: for 0 and 1 no warning comes, and waiting for one
    // would fail the row.
    if (stored > 1)
        QTest::ignoreMessage(QtWarningMsg,
                             qPrintable(QStringLiteral("AppMigration: settings were saved by a newer Inkvane "
                                                       "(format %1, this one reads 1)").arg(stored)));
    // An empty legacy folder leaves no presets to copy, so the row tests only the format and
    // version entries.
    migrateSettings(QString(), path("user-format"));
    QCOMPARE(AppSettings::settingsFormat(), after);
    QCOMPARE(AppSettings::lastRunVersion(), QStringLiteral("6.0.0"));
}

INKVANE_TEST_MAIN(TestAppMigration)
#include "tst_appmigration.moc"
