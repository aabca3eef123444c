/*
 * Plays a self-update from 6.0.0 to 6.1.0 with real processes and judges it by what they leave
 * behind: report lines, installed files, the data folder and the settings. One published release
 * serves both tests, while init gives each test its own 6.0.0 install and so its own report file.
 * runProgram hands the program its report path, server address and mode through the environment,
 * and returns when that first process exits. The installer and the restarted program go on after
 * that, so the tests poll the report before they check anything else.
 */
#include "common/ReleaseArchive.h"
#include "common/TestMain.h"
#include "common/UpdateReleaseServer.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QSettings>
#include <QTemporaryDir>

#include <memory>

using ReleaseArchive::Entries;

namespace {

// The installer waits up to 60 s for the old version and 45 s for the new
// one's marker; the road itself takes a few seconds.
constexpr int roadWait = 120000;

// A file that is missing or cannot be opened reads as empty, so the waits below can poll a path
// before it exists.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Reads the report afresh at each call, so a poll sees lines that other processes have added
// since.
QStringList reportLines(const QString &path)
{
    return QString::fromUtf8(readAll(path)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Gives the notices one version posted, in report order and without their prefix: "posted
// 6.0.0|0|update-ready|..." becomes "0|update-ready|...". The bar in the prefix ends the version,
// so 6.1.0 does not match 6.1.01.
QStringList postedBy(const QStringList &report, const QString &version)
{
    QStringList posted;
    const QString prefix = QStringLiteral("posted %1|").arg(version);
    for (const QString &line : report) {
        if (line.startsWith(prefix))
            posted << line.mid(prefix.size());
    }
    return posted;
}

} // namespace

// The whole self-update across two runs of a program built from the library
// and the real installer: download, staging, backup, hand-over at quit, the
// new version's confirmation or the roll-back, and the notices that follow.
class TestUpdateRoad : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void newVersionConfirmsItself();
    void newVersionThatNeverConfirmsIsUndone();

private:
    bool runProgram(const QStringList &arguments, const QString &mode);
    bool waitForReport(const QString &line);
    QString install() const { return m_dir->filePath("Inkvane"); }
    QString report() const { return m_dir->filePath("report.txt"); }

    UpdateReleaseServer m_server;
    // Replaced by init, which deletes the previous test's folder; install() and report() are built
    // from the current one.
    std::unique_ptr<QTemporaryDir> m_dir;
    QByteArray m_program;
    QByteArray m_updater;
};

void TestUpdateRoad::initTestCase()
{
    QVERIFY2(m_server.start(), qPrintable(m_server.errorString()));
    // Both paths come from macros as string literals. A wrong path yields empty bytes, which the
    // checks below catch before any test runs.
    m_program = readAll(QStringLiteral(INKVANE_UPDATE_ROAD_PROGRAM));
    m_updater = readAll(QStringLiteral(INKVANE_UPDATER_PROGRAM));
    QVERIFY(!m_program.isEmpty());
    QVERIFY(!m_updater.isEmpty());
    // The release carries the same program and updater bytes as the install made in init, so
    // version.txt and the file list are what tell 6.1.0 from 6.0.0.
    const Entries release{{QStringLiteral("Inkvane_v6"), m_program},
                          {QStringLiteral("version.txt"), QByteArray("6.1.0\n")},
                          {QStringLiteral("InkvaneUpdater"), m_updater}};
    QVERIFY(m_server.addRelease("6.1.0", release, "Inkvane_v6", {{"notes", QJsonArray{"Road test."}}}));
    QVERIFY(m_server.publish(5));
}

void TestUpdateRoad::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    const Entries installed{{QStringLiteral("Inkvane_v6"), m_program},
                            {QStringLiteral("version.txt"), QByteArray("6.0.0\n")},
                            {QStringLiteral("InkvaneUpdater"), m_updater}};
    Entries all = installed;
    // The list is computed from the three files before it joins them, so it does not name itself.
    all.append({QStringLiteral("files.json"), ReleaseArchive::fileList("6.0.0", "Inkvane_v6", installed)});
    QVERIFY(ReleaseArchive::writeTree(install(), all));
    // The files were written from plain bytes; without the owner's execute bit the program could
    // not be started.
    for (const QString &program : {QStringLiteral("Inkvane_v6"), QStringLiteral("InkvaneUpdater")})
        QVERIFY(QFile::setPermissions(install() + "/" + program,
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
}

// True needs a normal exit with code 0. A failed start, a crash and a run past roadWait all give
// false.
bool TestUpdateRoad::runProgram(const QStringList &arguments, const QString &mode)
{
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("INKVANE_ROAD_REPORT", report());
    environment.insert("INKVANE_ROAD_SERVER", m_server.server().baseUrl());
    environment.insert("INKVANE_ROAD_MODE", mode);
    // Lets the program run where there is no display.
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    program.setProcessEnvironment(environment);
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.start(install() + "/Inkvane_v6", arguments);
    if (!program.waitForFinished(roadWait))
        return false;
    return program.exitStatus() == QProcess::NormalExit && program.exitCode() == 0;
}

// Compares whole lines, so waiting for "end 6.1.0" is not satisfied by "end 6.1.0 without marker".
bool TestUpdateRoad::waitForReport(const QString &line)
{
    return QTest::qWaitFor([&] { return reportLines(report()).contains(line); }, roadWait);
}

void TestUpdateRoad::newVersionConfirmsItself()
{
    m_server.server().trustTestCa();
    QVERIFY(runProgram({QStringLiteral("--road-update")}, QString()));
    QVERIFY2(waitForReport("end 6.1.0"), qPrintable(reportLines(report()).join('\n')));
    const QStringList lines = reportLines(report());
    // The new version must have been started with the marker's path as argument, which shows that
    // the installer, not the test, launched it.
    QVERIFY2(lines.contains(QStringLiteral("start 6.1.0 --update-marker ") + QDir::cleanPath(
                 QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/Halvik/Inkvane/updates/started.marker")),
             qPrintable(lines.join('\n')));
    // The lists are compared whole and in order, so an extra or repeated notice fails too.
    QCOMPARE(postedBy(lines, "6.0.0"),
             (QStringList{"0|update-available|Inkvane 6.1.0 is available|Road test.|",
                          "0|update-ready|Inkvane 6.1.0 is ready to install|Restart Inkvane to finish updating.|"}));
    QCOMPARE(postedBy(lines, "6.1.0"), QStringList{"1||Inkvane updated|Inkvane is now version 6.1.0.|"});
    QCOMPARE(readAll(install() + "/version.txt"), QByteArray("6.1.0\n"));
    QVERIFY(readAll(install() + "/files.json").contains("\"6.1.0\""));

    // The settings were backed up before the change, and the updates folder
    // holds only the installer's log and lock file once the verdict is in.
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/Halvik/Inkvane";
    QCOMPARE(QDir(data + "/backups").entryList({"*_from-6.0.0.zip"}, QDir::Files).size(), 1);
    // entryList sorts by name, which fixes the order expected here. A leftover stage, backup, plan
    // or marker would add a name and fail.
    QCOMPARE(QDir(data + "/updates").entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             (QStringList{"updater.lock", "updater.log"}));
}

void TestUpdateRoad::newVersionThatNeverConfirmsIsUndone()
{
    m_server.server().trustTestCa();
    QVERIFY(runProgram({QStringLiteral("--road-update")}, QStringLiteral("no-marker")));
    // The installer puts 6.0.0 back and starts it; that start may come before
    // the verdict is written, so the next one the user makes reports it.
    QVERIFY2(waitForReport("end 6.1.0 without marker"), qPrintable(reportLines(report()).join('\n')));
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/Halvik/Inkvane";
    // The first "end 6.0.0" is from the run started above, the second from the start the installer
    // makes after putting the old version back.
    QVERIFY(QTest::qWaitFor([&] { return reportLines(report()).count("end 6.0.0") == 2; }, roadWait));
    QVERIFY(QTest::qWaitFor([&] { return !readAll(data + "/updates/result.txt").contains("status=running"); }, roadWait));
    // Started without --road-update, this run is there to report the verdict, not to update again.
    QVERIFY(runProgram({}, QStringLiteral("no-marker")));

    const QStringList lines = reportLines(report());
    // Three runs of 6.0.0 give two such lines: arguments follow the version on a start line, so
    // the first run's line carries --road-update and does not equal "start 6.0.0".
    QCOMPARE(lines.count("start 6.0.0"), 2);
    const QStringList posted = postedBy(lines, "6.0.0");
    // Two notices come from the first run, available and ready; the third tells of the roll-back,
    // and must come once although 6.0.0 started twice after it.
    QCOMPARE(posted.size(), 3);
    QCOMPARE(posted.at(2), QStringLiteral("2||The update was undone|Inkvane could not finish updating to 6.1.0, so the "
                                          "previous version was put back and is running. Nothing was lost.|the new "
                                          "version closed straight after starting"));
    QCOMPARE(postedBy(lines, "6.1.0"), QStringList());
    QCOMPARE(readAll(install() + "/version.txt"), QByteArray("6.0.0\n"));
    QVERIFY(readAll(install() + "/files.json").contains("\"6.0.0\""));
    QSettings settings(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + "/Halvik/Inkvane.conf",
                       QSettings::IniFormat);
    QCOMPARE(settings.value("update/skippedVersion").toString(), QStringLiteral("6.1.0"));
}

INKVANE_TEST_MAIN(TestUpdateRoad)
#include "tst_updateroad.moc"
