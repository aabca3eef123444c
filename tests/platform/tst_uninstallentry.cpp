/*
 * Checks that the per-user and machine-wide uninstall entries live in two ini files and that
 * stored values can be read back through a new object. Both tests work on the real paths returned
 * by filePath(), so those files are the state the tests share. The machine-wide file is filled
 * with hand-written text instead of setValue(), which ties the reader to the plain ini layout.
 */
#include "common/TestMain.h"

#include "platform/UninstallEntry.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>

using Platform::UninstallEntry;

class TestUninstallEntry : public QObject
{
    Q_OBJECT
private slots:
    void cleanup();
    void hivesAreTheTwoEntryFiles();
    void valuesReadBackAndMissingOnesAreEmpty();
};

void TestUninstallEntry::cleanup()
{
    // Qt Test runs this after each test function, so values written by one test are not there for
    // the next.
    QFile::remove(UninstallEntry::filePath(UninstallEntry::CurrentUser));
    QFile::remove(UninstallEntry::filePath(UninstallEntry::LocalMachine));
}

void TestUninstallEntry::hivesAreTheTwoEntryFiles()
{
    QCOMPARE(UninstallEntry::filePath(UninstallEntry::CurrentUser),
             QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + "/Halvik/inkvane-uninstall.ini");
    // The machine-wide one is where the installer keeps it.
    QCOMPARE(UninstallEntry::filePath(UninstallEntry::LocalMachine),
             qEnvironmentVariable("ProgramData") + "/Halvik/inkvane-uninstall.ini");
}

void TestUninstallEntry::valuesReadBackAndMissingOnesAreEmpty()
{
    UninstallEntry user(UninstallEntry::CurrentUser);
    QCOMPARE(user.value("InstallLocation"), QString());
    // Looking up a missing value must not create the file as a side effect.
    QVERIFY(!QFile::exists(UninstallEntry::filePath(UninstallEntry::CurrentUser)));
    QVERIFY(user.setValue("InstallLocation", "/opt/Inkvane"));
    QVERIFY(user.setValue("DisplayVersion", "6.0.0"));
    QCOMPARE(UninstallEntry(UninstallEntry::CurrentUser).value("InstallLocation"), QStringLiteral("/opt/Inkvane"));
    QCOMPARE(UninstallEntry(UninstallEntry::LocalMachine).value("InstallLocation"), QString());

    // The installer writes the machine-wide entry as plain lines.
    const QString machine = UninstallEntry::filePath(UninstallEntry::LocalMachine);
    // QFile::open() creates a file but not its parent folders, so the folder has to exist first.
    QVERIFY(QDir().mkpath(QFileInfo(machine).absolutePath()));
    QFile file(machine);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("[General]\nInstallLocation=/opt/Inkvane 6\nDisplayVersion=6.1.0\n");
    // Closing flushes the buffered text to disk before the entry is read.
    file.close();
    QCOMPARE(UninstallEntry(UninstallEntry::LocalMachine).value("InstallLocation"), QStringLiteral("/opt/Inkvane 6"));
    QCOMPARE(UninstallEntry(UninstallEntry::LocalMachine).value("DisplayVersion"), QStringLiteral("6.1.0"));
}

INKVANE_TEST_MAIN(TestUninstallEntry)
#include "tst_uninstallentry.moc"
