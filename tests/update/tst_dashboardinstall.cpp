/*
 * Drives the Dashboard update dialog and its controller through whole upgrades against a local SSH
 * fixture whose folders play the Pi's file system. A 3.x test writes a release folder and makes it
 * current, a legacy test fills the controller's own folder; then upgrade() clicks through the
 * dialog and the test polls the dialog's state or status. The outcome is read from three places:
 * the status text, the list of runs the controller started, and the files now on the Pi side. The
 * fixture lives as long as the test object, while the controller, the releases and the log watch
 * are made anew for each test, so init() has to come before any helper that uses them.
 */
#include "common/DashboardRig.h"
#include "common/FakeDashboard.h"
#include "common/SshdFixture.h"
#include "common/TestMain.h"
#include "common/TestSupport.h"

#include "app/AppSettings.h"
#include "app/SharedDataFolder.h"
#include "update/DashboardUpdateController.h"
#include "update/DashboardUpdateDialog.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <memory>

namespace {

// Milliseconds, so three minutes. It is only the upper limit: the QTRY macros go on as soon as
// their condition holds.
constexpr int installWait = 180000;

// Has to match the staging folder the controller uses for 3.x, since tests look here both for its
// appearance and for its removal.
const char v3Stage[] = "/home/pi/.inkvane_ota_v3";
// The space and the apostrophe are deliberate: this path goes into remote shell commands, and a
// slip in quoting would put the file elsewhere or break the command.
const char oddDestination[] = "/home/pi/My Tools/it's here.sh";

// One entry of a release's bundle.json together with its bytes. The path is relative to the
// release folder, the destination is absolute on the Pi, and size and digest are worked out from
// the data when the list is written.
struct ReleaseFile
{
    QString path;
    QString dest;
    QByteArray data;
    QString mode = QStringLiteral("0755");
};

// The TestSupport:: qualifier is needed: an unqualified two-argument call would find this function
// again and recurse without end.
bool writeFile(const QString &path, const QByteArray &data, bool executable = false)
{
    return executable ? writeExecutable(path, data) : TestSupport::writeFile(path, data);
}

// Gives 64 lower-case hex digits, the form in which the release list carries its digests.
QString hexDigest(const QByteArray &data)
{
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex());
}

// Returns null while no such box is visible, so it can serve directly as the condition of a
// polling wait. Hidden boxes are passed over, because one may outlive its closing.
QMessageBox *boxTitled(const QString &title)
{
    const QWidgetList widgets = QApplication::topLevelWidgets();
    for (QWidget *widget : widgets) {
        auto *box = qobject_cast<QMessageBox *>(widget);
        if (box && box->isVisible() && box->windowTitle() == title)
            return box;
    }
    return nullptr;
}

// Builds an asset as the legacy script generators take it, without touching any file. The staged
// path keeps the bare name, and only a payload gets a folder to unzip into.
OtaAsset legacyAsset(const QString &name, const QString &destination, bool program = false, bool payload = false)
{
    OtaAsset asset;
    asset.name = name;
    asset.stagedPath = QStringLiteral("/home/pi/.inkvane_ota_Dashboard/payload/") + name;
    asset.destination = destination;
    asset.isProgram = program;
    asset.isPayloadZip = payload;
    if (payload)
        asset.unzipDir = QStringLiteral("/home/pi/build-Dashboard-Desktop-Release");
    return asset;
}

} // namespace

// Qt Test calls init() and cleanup() around each test function, and around each row of a
// data-driven one, so no test may count on what an earlier one left behind.
class TestDashboardInstall : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void v3UpgradeEndToEnd();
    void v3PreflightTellsWhatTheCheckFound_data();
    void v3PreflightTellsWhatTheCheckFound();
    void v3PreflightOfALargeReleaseLeavesTheWindowLiveAndEndsWithIt();
    void v3UnsafeDestinationTouchesNothing();
    void v3CollidingStagedNamesAreRefused();
    void v3FailedStartRestoresEverything();
    void v3RemoteDigestMismatch();
    void cancelDuringStaging();
    void legacyScriptTexts();
    void legacyPayloadFailureIsRolledBack();
    void legacyRollbackLeavesUnreachedFiles();
    void cancelDuringLegacyInstallKeepsBackups();

private:
    // The dialog is reached through the controller, so this must not be called between a
    // controller.reset() and the making of the next one.
    DashboardUpdateDialog *dialog() const { return controller->updateDialog(); }
    // A failing QVERIFY2 returns from this helper alone: the failure is recorded, but the caller
    // goes on with its next line.
    void click(const char *name) { QVERIFY2(clickDashboardButton(dialog(), QLatin1String(name)), name); }
    // Makes the choices in the order a user would: model, then version family, then address, and
    // the upgrade button last. A null family leaves that choice out. It returns once the upgrade
    // has been set going, so callers have to wait for the outcome themselves.
    void upgrade(const char *model, const char *family)
    {
        click(model);
        if (family)
            click(family);
        // The fixture's SSH server runs on this machine, hence the loopback address.
        dialog()->findChild<QLineEdit *>(QStringLiteral("dashboardIpEdit"))->setText(QStringLiteral("127.0.0.1"));
        click("upgradeButton");
    }
    void useRelease(const QString &version, const QList<ReleaseFile> &files);
    QList<ReleaseFile> standardRelease(const QString &version) const;
    // The 3.x Dashboard installed as a service, with an older file beside it.
    void installOldV3();
    void writeLegacyFolder(const QByteArray &payload);
    QString status() const { return dialog()->statusText(); }
    QStringList uploads() const;
    // Takes a path as the Pi knows it; the fixture maps it to the local file that stands for it.
    QByteArray pi(const QString &path) const { return sshd.readPiFile(path); }
    bool piExists(const QString &path) const { return QFileInfo::exists(sshd.piFile(path)); }

    // Declared ahead of the controller that is built with it. Members are destroyed in reverse
    // order, so the server outlasts the controller.
    SshdFixture sshd;
    std::unique_ptr<TestDashboardController> controller;
    std::unique_ptr<SecretLogWatch> secretWatch;
    std::unique_ptr<QTemporaryDir> releases;
};

// Both steps are needed by every upgrade here. If either fails, Qt Test runs none of the test
// functions, which is clearer than a row of timeouts.
void TestDashboardInstall::initTestCase()
{
    QVERIFY2(sshd.start(), qPrintable(sshd.errorString()));
    QVERIFY(!fakeDashboardProgram(QStringLiteral("3.2.0")).isEmpty());
}

// The password is set before the watch is made, because the watch is given the password it has to
// look for.
void TestDashboardInstall::init()
{
    AppSettings::setSshPassword(QStringLiteral("s3cret-pi-word"));
    // Ends an old watch before the next one is built. Assignment alone would construct the new one
    // first, leaving two alive for a moment.
    secretWatch.reset();
    secretWatch = std::make_unique<SecretLogWatch>(AppSettings::sshPassword());
    releases = std::make_unique<QTemporaryDir>();
    controller = std::make_unique<TestDashboardController>(sshd);
    controller->setWatchdogs(10000, 20000, 40000);
    sshd.resetService();
    // A fresh controller home, its login profile kept.
    QDir home(sshd.piFile(QStringLiteral("/home/pi/")));
    // Hidden entries have to be listed as well: the staging folders begin with a dot, and one left
    // by an earlier test would upset the checks on whether staging exists.
    const QFileInfoList entries = home.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QFileInfo &entry : entries) {
        if (entry.fileName() == QLatin1String(".bash_profile"))
            continue;
        // isDir() follows links, so a link to a folder would count as a folder. It is removed as a
        // link instead, which leaves the contents of its target alone.
        if (entry.isDir() && !entry.isSymLink())
            QDir(entry.absoluteFilePath()).removeRecursively();
        else
            QFile::remove(entry.absoluteFilePath());
    }
    QDir().mkpath(sshd.piFile(QStringLiteral("/home/pi/Documents")));
}

// Also runs after a failed test. The problems belong to the controller and have to be read before
// it is reset.
void TestDashboardInstall::cleanup()
{
    QVERIFY2(controller->problems().isEmpty(), qPrintable(controller->problems().join(QLatin1Char('\n'))));
    QVERIFY2(!secretWatch->seen(), "the SSH password stood in a log line");
    secretWatch.reset();
    // A test may end with the success box still open, as the good row of the preflight test does.
    // Left visible, it would satisfy the next test's wait for a box of this title at once.
    if (QMessageBox *box = boxTitled(QStringLiteral("Deployment Complete")))
        box->close();
    controller.reset();
    sshd.resetService();
    sshd.clearAnswers();
}

// Lists the destinations of the copy runs in the order they were started. The last argument has
// the form host:path, and section() from field 1 on keeps everything after the first colon:
// "host:/home/pi/x" gives "/home/pi/x", and further colons in the path survive.
QStringList TestDashboardInstall::uploads() const
{
    QStringList list;
    for (const TestDashboardController::Run &run : controller->runs()) {
        if (run.operation == PiTransfer::CopyFile)
            list.append(run.arguments.last().section(QLatin1Char(':'), 1));
    }
    return list;
}

// Writes the files and their list below a folder named after the version, then has the controller
// check it, which makes it the current release. Sizes and digests come from the same bytes that
// are written, so the release starts out valid; a test that wants a damaged one changes the files
// after this call.
void TestDashboardInstall::useRelease(const QString &version, const QList<ReleaseFile> &files)
{
    const QString folder = releases->filePath(version);
    QJsonArray list;
    for (const ReleaseFile &file : files) {
        QVERIFY(writeFile(folder + QLatin1Char('/') + file.path, file.data, file.path == QLatin1String("Dashboard")));
        list.append(QJsonObject{{"path", file.path},
                                {"dest", file.dest},
                                {"mode", file.mode},
                                {"size", double(file.data.size())},
                                {"sha256", hexDigest(file.data)}});
    }
    QVERIFY(writeFile(folder + QStringLiteral("/bundle.json"),
                      QJsonDocument(QJsonObject{{"version", version}, {"files", list}}).toJson()));
    QString error;
    QVERIFY2(controller->checkRelease(folder, &error), qPrintable(error));
}

// The program stands first, and tests rely on that when they read release.at(0). README.txt is
// there to show that a listed file can be left out of the upload, and the tool brings in a
// subfolder, the awkward destination and a mode written without the leading zero.
QList<ReleaseFile> TestDashboardInstall::standardRelease(const QString &version) const
{
    return {{QStringLiteral("Dashboard"), QStringLiteral("/home/pi/Dashboard/Dashboard"), fakeDashboardProgram(version)},
            {QStringLiteral("README.txt"), QStringLiteral("/home/pi/README.txt"), "read me\n"},
            {QStringLiteral("scripts/tool.sh"), QString::fromUtf8(oddDestination), "echo new tool\n",
             QStringLiteral("644")}};
}

// Gives backup and restore something to work on: both old files differ in content from their
// counterparts in the standard release. README.txt is left out, so that its absence after an
// upgrade means something.
void TestDashboardInstall::installOldV3()
{
    QVERIFY(writeFile(sshd.piFile(QStringLiteral("/home/pi/Dashboard/Dashboard")),
                      fakeDashboardProgram(QStringLiteral("3.2.0")), true));
    QVERIFY(writeFile(sshd.piFile(QString::fromUtf8(oddDestination)), "echo old tool\n"));
    sshd.setDashboardServiceInstalled(true);
}

// Follows one good upgrade from the click to the closed success box: what was sent and in which
// order, what was replaced, where the old files were kept, and how often the service was stopped
// and started.
void TestDashboardInstall::v3UpgradeEndToEnd()
{
    installOldV3();
    const QList<ReleaseFile> release = standardRelease(QStringLiteral("3.3.0"));
    useRelease(QStringLiteral("3.3.0"), release);

    upgrade("Pi 5", "3.0 and above");
    // Checked without waiting: the click itself has to bring the dialog into this state.
    QCOMPARE(dialog()->uiState(), DashboardUpdateDialog::Upgrading);
    QTRY_VERIFY_WITH_TIMEOUT(boxTitled(QStringLiteral("Deployment Complete")), installWait);
    QCOMPARE(status(), QStringLiteral("Dashboard 3.3.0 is installed and running."));
    QCOMPARE(dialog()->installedVersion(), QStringLiteral("3.3.0"));

    // Each file uploaded, then verified, in order; README.txt never.
    QCOMPARE(uploads(), (QStringList{QStringLiteral("/home/pi/.inkvane_ota_v3/payload/Dashboard"),
                                     QStringLiteral("/home/pi/.inkvane_ota_v3/payload/scripts__tool.sh")}));
    QStringList order;
    // Reduces the runs to uploads and digest checks and skips the others. For a check, the last
    // argument is the command; the text after its last slash, cut at the next single quote, is the
    // file name, so a command ending in /payload/scripts__tool.sh' yields scripts__tool.sh. The
    // comparison below shows each file verified before the next is sent.
    for (const TestDashboardController::Run &run : controller->runs()) {
        const QString last = run.arguments.last();
        if (run.operation == PiTransfer::CopyFile)
            order << QStringLiteral("upload ") + last.section(QLatin1Char('/'), -1);
        else if (last.contains(QLatin1String("sha256sum")))
            order << QStringLiteral("verify ") + last.section(QLatin1Char('/'), -1).section(QLatin1Char('\''), 0, 0);
    }
    QCOMPARE(order, (QStringList{QStringLiteral("upload Dashboard"), QStringLiteral("verify Dashboard"),
                                 QStringLiteral("upload scripts__tool.sh"), QStringLiteral("verify scripts__tool.sh")}));

    QCOMPARE(pi(QStringLiteral("/home/pi/Dashboard/Dashboard")), release.at(0).data);
    QCOMPARE(pi(QString::fromUtf8(oddDestination)), QByteArray("echo new tool\n"));
    QVERIFY(!piExists(QStringLiteral("/home/pi/README.txt")));
    // The old program is kept beside the new one as .bak, while other replaced files go into
    // previous under a number. The tool gets 0 although it stands third in the release, so the
    // number is not its place in that list.
    QCOMPARE(pi(QStringLiteral("/home/pi/Dashboard/Dashboard.bak")), fakeDashboardProgram(QStringLiteral("3.2.0")));
    QCOMPARE(pi(QStringLiteral("/home/pi/Dashboard/previous/0")), QByteArray("echo old tool\n"));
    QVERIFY(!piExists(QString::fromLatin1(v3Stage)));
    QVERIFY(sshd.dashboardRunning());
    // Exactly one stop and one start: an extra restart would fail here too.
    QCOMPARE(sshd.serviceLog(), (QStringList{QStringLiteral("stop"), QStringLiteral("start")}));

    QMessageBox *box = boxTitled(QStringLiteral("Deployment Complete"));
    QCOMPARE(box->text(), QStringLiteral("Deployment Complete!"));
    QAbstractButton *ok = box->button(QMessageBox::Ok);
    QVERIFY(ok);
    ok->click();
    // The dialog turns idle only after the box has been answered, so the click on OK has to come
    // first.
    QTRY_COMPARE_WITH_TIMEOUT(dialog()->uiState(), DashboardUpdateDialog::Idle, 60000);
}

// The second column holds the whole status line, so a change in the wording of the release check
// has to be repeated here.
void TestDashboardInstall::v3PreflightTellsWhatTheCheckFound_data()
{
    QTest::addColumn<QString>("change"); // what becomes of scripts/tool.sh after its release was made current
    QTest::addColumn<QString>("told");
    QTest::newRow("good") << "" << "Dashboard 3.3.0 is installed and running.";
    QTest::newRow("damaged") << "damaged"
                             << "Failed: The Dashboard release is damaged (scripts/tool.sh). The download does not match "
                                "what the update server published, so it was not used. Please download again.";
    QTest::newRow("missing") << "missing"
                             << "Failed: The Dashboard release is damaged (scripts/tool.sh). The downloaded file is "
                                "missing. Please download again.";
}

// The upgrade checks its release again before any upload, now on the
// store's worker: a good release goes on to the controller, a damaged or
// missing file ends it with the check's own words, nothing sent, and the
// release that was current stays so.
void TestDashboardInstall::v3PreflightTellsWhatTheCheckFound()
{
    QFETCH(QString, change);
    QFETCH(QString, told);
    installOldV3();
    useRelease(QStringLiteral("3.3.0"), standardRelease(QStringLiteral("3.3.0")));
    const QString tool = releases->filePath(QStringLiteral("3.3.0/scripts/tool.sh"));
    // The replacement has the same 14 bytes in length as "echo new tool\n", so the size still
    // agrees and only the digest can give the damage away.
    if (change == QLatin1String("damaged"))
        QVERIFY(writeFile(tool, "echo old tool\n"));
    else if (change == QLatin1String("missing"))
        QVERIFY(QFile::remove(tool));
    upgrade("Pi 5", "3.0 and above");
    if (change.isEmpty()) {
        QTRY_VERIFY_WITH_TIMEOUT(boxTitled(QStringLiteral("Deployment Complete")), installWait);
        QCOMPARE(status(), told);
        QCOMPARE(pi(QString::fromUtf8(oddDestination)), QByteArray("echo new tool\n"));
        return;
    }
    QTRY_COMPARE_WITH_TIMEOUT(dialog()->uiState(), DashboardUpdateDialog::Failed, installWait);
    QCOMPARE(status(), told);
    // Not a single run was started, so the Pi was not even asked anything before the release had
    // passed its check.
    QVERIFY(controller->runs().isEmpty());
    QCOMPARE(controller->currentReleaseVersion(), QStringLiteral("3.3.0"));
    QCOMPARE(pi(QStringLiteral("/home/pi/Dashboard/Dashboard")), fakeDashboardProgram(QStringLiteral("3.2.0")));
}

// A release whose one file grew to 4 GiB (a hole, whose digest no longer
// matches) after it was made current: the upgrade's check reads it all on
// the store's worker while the GUI thread goes on with its events; the
// controller's end (what a quit ends it with) stops the check within a
// piece and returns in little time, nothing uploaded.
void TestDashboardInstall::v3PreflightOfALargeReleaseLeavesTheWindowLiveAndEndsWithIt()
{
    QList<ReleaseFile> release = standardRelease(QStringLiteral("3.3.0"));
    // Small at first, so that useRelease() can check and accept the release quickly; the file
    // grows only afterwards.
    release.append({QStringLiteral("firmwareUpgrades/large.bin"), QStringLiteral("/home/pi/firmwareUpgrades/large.bin"),
                    "small"});
    useRelease(QStringLiteral("3.3.0"), release);
    const QString large = releases->filePath(QStringLiteral("3.3.0/firmwareUpgrades/large.bin"));
    // The size is not compared where the list gives none.
    const QString list = releases->filePath(QStringLiteral("3.3.0/bundle.json"));
    QJsonObject bundle = QJsonDocument::fromJson(TestSupport::readFile(list)).object();
    QJsonArray files = bundle.value(QStringLiteral("files")).toArray();
    QJsonObject last = files.last().toObject();
    // With the recorded size of 5 left in place, the grown file could be refused by its length
    // alone, without the long read this test needs. The digest stays that of "small".
    last.insert(QStringLiteral("size"), 0);
    // Qt's JSON values are copies, so the changed entry has to be put back into the array, and the
    // array into the object, or the file would be written unchanged.
    files.replace(files.size() - 1, last);
    bundle.insert(QStringLiteral("files"), files);
    QVERIFY(writeFile(list, QJsonDocument(bundle).toJson()));
    // Shifting a plain 32-bit int 4 by 30 would overflow; as qint64 it gives 4294967296 bytes.
    QVERIFY(QFile(large).resize(qint64(4) << 30));

    QElapsedTimer sinceTick;
    qint64 largestGap = 0;
    int ticks = 0;
    QTimer tick;
    // At 10 ms a tick, the 300 ticks awaited below take about three seconds at the least.
    tick.setInterval(10);
    // Records the longest pause between two ticks, which is how long the event loop was held up.
    // The captured locals are declared before the timer, so the timer is destroyed ahead of them
    // even when a check returns early.
    QObject::connect(&tick, &QTimer::timeout, [&] {
        largestGap = std::max(largestGap, sinceTick.elapsed());
        ++ticks;
        sinceTick.restart();
    });
    // Started before the upgrade is clicked, so a check that ran inside the click handler would
    // show up as one long gap.
    sinceTick.start();
    tick.start();
    upgrade("Pi 5", "3.0 and above");
    QCOMPARE(dialog()->uiState(), DashboardUpdateDialog::Upgrading);
    // A few seconds of the check, tick by tick.
    QTRY_VERIFY_WITH_TIMEOUT(ticks >= 300, installWait);
    tick.stop();
    // Still upgrading with nothing sent: the ticks were counted while the check was at work, and
    // the reset below comes in the middle of it.
    QCOMPARE(dialog()->uiState(), DashboardUpdateDialog::Upgrading);
    QVERIFY(controller->runs().isEmpty());
    // Generous: a busy machine can hold any thread back for a second.
    QVERIFY2(largestGap < 5000, qPrintable(QString::number(largestGap)));

    QElapsedTimer ending;
    ending.start();
    // Has to be asked here, since cleanup() will see only the fresh controller made at the end.
    QVERIFY2(controller->problems().isEmpty(), qPrintable(controller->problems().join(QLatin1Char('\n'))));
    controller.reset();
    const qint64 ended = ending.elapsed();
    qInfo("the controller ended %lld ms into its check", static_cast<long long>(ended));
    // Far below the check's own time (half a minute and more), within what a
    // loaded machine meets.
    QVERIFY2(ended < 30000, qPrintable(QString::number(ended)));
    // cleanup() dereferences the controller without testing it, so the test has to leave one in
    // place.
    controller = std::make_unique<TestDashboardController>(sshd);
}

// The entry outside the home folder comes last of four, so the empty list of runs shows that all
// destinations are judged before the first file is sent. Making the release current does not
// refuse it; the upgrade does.
void TestDashboardInstall::v3UnsafeDestinationTouchesNothing()
{
    installOldV3();
    QList<ReleaseFile> release = standardRelease(QStringLiteral("3.3.0"));
    release.append({QStringLiteral("scripts/y"), QStringLiteral("/etc/y"), "y\n"});
    useRelease(QStringLiteral("3.3.0"), release);
    upgrade("Pi 5", "3.0 and above");
    QTRY_COMPARE_WITH_TIMEOUT(status(),
                              QStringLiteral("Failed: The Dashboard 3.x release names an unsafe place on the Pi "
                                             "(/etc/y), so it was not used."),
                              installWait);
    QCOMPARE(dialog()->uiState(), DashboardUpdateDialog::Failed);
    QVERIFY(controller->runs().isEmpty());
    QCOMPARE(pi(QStringLiteral("/home/pi/Dashboard/Dashboard")), fakeDashboardProgram(QStringLiteral("3.2.0")));
}

// Staging is one flat folder in which each slash of a path becomes two underscores. Both
// scripts/a/b.sh and scripts/a__b.sh would be staged as scripts__a__b.sh, and the second upload
// would overwrite the first, even though their destinations differ.
void TestDashboardInstall::v3CollidingStagedNamesAreRefused()
{
    QList<ReleaseFile> release = standardRelease(QStringLiteral("3.3.0"));
    release.append({QStringLiteral("scripts/a/b.sh"), QStringLiteral("/home/pi/a/b.sh"), "one\n"});
    release.append({QStringLiteral("scripts/a__b.sh"), QStringLiteral("/home/pi/a__b.sh"), "two\n"});
    useRelease(QStringLiteral("3.3.0"), release);
    upgrade("Pi 5", "3.0 and above");
    QTRY_COMPARE_WITH_TIMEOUT(status(),
                              QStringLiteral("Failed: The Dashboard 3.x release names two files that cannot be told "
                                             "apart (scripts/a/b.sh and scripts/a__b.sh), so it was not used."),
                              installWait);
    QVERIFY(controller->runs().isEmpty());
}

// The start is refused only after the new files are in place, so the restore has to bring back
// both the program and the tool, not merely drop the staging folder.
void TestDashboardInstall::v3FailedStartRestoresEverything()
{
    installOldV3();
    sshd.setServiceSwitch(QStringLiteral("fail-start"), true);
    useRelease(QStringLiteral("3.3.0"), standardRelease(QStringLiteral("3.3.0")));
    upgrade("Pi 5", "3.0 and above");
    QTRY_COMPARE_WITH_TIMEOUT(dialog()->uiState(), DashboardUpdateDialog::Failed, installWait);
    QCOMPARE(status(), QStringLiteral("Failed: Installation failed: the dashboard service did not start - the previous "
                                      "version was restored."));
    QCOMPARE(pi(QStringLiteral("/home/pi/Dashboard/Dashboard")), fakeDashboardProgram(QStringLiteral("3.2.0")));
    QCOMPARE(pi(QString::fromUtf8(oddDestination)), QByteArray("echo old tool\n"));
    // No .new file may be left beside either destination, the one with the awkward name included.
    QVERIFY(!piExists(QStringLiteral("/home/pi/Dashboard/Dashboard.new")));
    QVERIFY(!piExists(QString::fromUtf8(oddDestination) + QStringLiteral(".new")));
    QVERIFY(!piExists(QString::fromLatin1(v3Stage)));
}

// The program is the first file sent and its check on the Pi fails, so the single upload shows
// that the upgrade stops there and never gets to the tool. The staging folder is removed and the
// installed program is left as it was.
void TestDashboardInstall::v3RemoteDigestMismatch()
{
    installOldV3();
    sshd.setServiceSwitch(QStringLiteral("corrupt-uploads"), true);
    useRelease(QStringLiteral("3.3.0"), standardRelease(QStringLiteral("3.3.0")));
    upgrade("Pi 5", "3.0 and above");
    QTRY_COMPARE_WITH_TIMEOUT(dialog()->uiState(), DashboardUpdateDialog::Failed, installWait);
    QCOMPARE(status(), QStringLiteral("Failed: Verification failed for Dashboard: SHA-256 mismatch."));
    QCOMPARE(uploads().size(), 1);
    QVERIFY(!piExists(QString::fromLatin1(v3Stage)));
    QCOMPARE(pi(QStringLiteral("/home/pi/Dashboard/Dashboard")), fakeDashboardProgram(QStringLiteral("3.2.0")));
}

// Holds the first remote command at its df step, after it has made the payload folder. That gives
// a steady moment in which staging exists and exactly one run is under way, so the cancel always
// lands there.
void TestDashboardInstall::cancelDuringStaging()
{
    installOldV3();
    sshd.setServiceSwitch(QStringLiteral("hold-df"), true);
    useRelease(QStringLiteral("3.3.0"), standardRelease(QStringLiteral("3.3.0")));
    upgrade("Pi 5", "3.0 and above");
    QTRY_VERIFY_WITH_TIMEOUT(piExists(QStringLiteral("/home/pi/.inkvane_ota_v3/payload")), installWait);
    QCOMPARE(controller->runs().size(), 1);
    click("cancelButton");
    // Cancelled shows at once; Idle follows later, when the clean-up has ended.
    QCOMPARE(dialog()->uiState(), DashboardUpdateDialog::Cancelled);
    QCOMPARE(controller->commands().size(), 2);
    // The second and last command removes the whole staging folder, with its path quoted.
    QCOMPARE(controller->commands().last(),
             DashboardUpdateController::bashCommand(QStringLiteral("rm -rf ")
                                                    + DashboardUpdateController::shellQuote(QLatin1String(v3Stage))));
    QTRY_COMPARE_WITH_TIMEOUT(dialog()->uiState(), DashboardUpdateDialog::Idle, 60000);
    QTRY_VERIFY_WITH_TIMEOUT(!piExists(QString::fromLatin1(v3Stage)), installWait);
    // Lets the held command go on, so that the wait after it would catch any step that its end
    // might still set off.
    sshd.setServiceSwitch(QStringLiteral("hold-df"), false);
    // No later step ever starts.
    QTest::qWait(300);
    QCOMPARE(controller->commands().size(), 2);
    QVERIFY(uploads().isEmpty());
}

// Pins the generated scripts word for word and runs nothing. The four assets cover the different
// treatments: two plain files, the program, which is stopped before it is replaced, and a payload,
// which is unpacked.
void TestDashboardInstall::legacyScriptTexts()
{
    const OtaAssets assets{
        legacyAsset(QStringLiteral("a.sh"), QStringLiteral("/home/pi/a.sh")),
        legacyAsset(QStringLiteral("b.sh"), QStringLiteral("/home/pi/b.sh")),
        legacyAsset(QStringLiteral("Dashboard"), QStringLiteral("/home/pi/build-Dashboard-Desktop-Release/Dashboard"),
                    true),
        legacyAsset(QStringLiteral("firmwareUpgrades.zip"),
                    QStringLiteral("/home/pi/build-Dashboard-Desktop-Release/firmwareUpgrades.zip"), false, true),
    };
    // Backups carry the asset's index before its name, as in 0_a.sh and 3_firmwareUpgrades.zip, so
    // two assets with the same file name would not overwrite each other's backup.
    const QString backup = QStringLiteral("/home/pi/.inkvane_ota_Dashboard/backup");
    // With set -e the first failing step ends the script, so later files stay untouched. The pkill
    // line needs its || true because pkill reports failure when nothing was running. Before each
    // install, either the old file is copied to the backup folder or an empty .added marker notes
    // that there was none; the rollback depends on that pair.
    const QString install = QStringLiteral(
        "set -e\n"
        "sudo mkdir -p '/home/pi'\n"
        "if [ -f '/home/pi/a.sh' ]; then sudo cp -p '/home/pi/a.sh' '/home/pi/.inkvane_ota_Dashboard/backup/0_a.sh'; "
        "else sudo touch '/home/pi/.inkvane_ota_Dashboard/backup/0_a.sh.added'; fi\n"
        "sudo install -m 755 '/home/pi/.inkvane_ota_Dashboard/payload/a.sh' '/home/pi/a.sh'\n"
        "sudo mkdir -p '/home/pi'\n"
        "if [ -f '/home/pi/b.sh' ]; then sudo cp -p '/home/pi/b.sh' '/home/pi/.inkvane_ota_Dashboard/backup/1_b.sh'; "
        "else sudo touch '/home/pi/.inkvane_ota_Dashboard/backup/1_b.sh.added'; fi\n"
        "sudo install -m 755 '/home/pi/.inkvane_ota_Dashboard/payload/b.sh' '/home/pi/b.sh'\n"
        "sudo pkill -9 'Dashboard' >/dev/null 2>&1 || true\n"
        "sudo mkdir -p '/home/pi/build-Dashboard-Desktop-Release'\n"
        "if [ -f '/home/pi/build-Dashboard-Desktop-Release/Dashboard' ]; then sudo cp -p "
        "'/home/pi/build-Dashboard-Desktop-Release/Dashboard' '/home/pi/.inkvane_ota_Dashboard/backup/2_Dashboard'; "
        "else sudo touch '/home/pi/.inkvane_ota_Dashboard/backup/2_Dashboard.added'; fi\n"
        "sudo install -m 755 '/home/pi/.inkvane_ota_Dashboard/payload/Dashboard' "
        "'/home/pi/build-Dashboard-Desktop-Release/Dashboard'\n"
        "sudo mkdir -p '/home/pi/build-Dashboard-Desktop-Release'\n"
        "if [ -f '/home/pi/build-Dashboard-Desktop-Release/firmwareUpgrades.zip' ]; then sudo cp -p "
        "'/home/pi/build-Dashboard-Desktop-Release/firmwareUpgrades.zip' "
        "'/home/pi/.inkvane_ota_Dashboard/backup/3_firmwareUpgrades.zip'; else sudo touch "
        "'/home/pi/.inkvane_ota_Dashboard/backup/3_firmwareUpgrades.zip.added'; fi\n"
        "sudo cp '/home/pi/.inkvane_ota_Dashboard/payload/firmwareUpgrades.zip' "
        "'/home/pi/build-Dashboard-Desktop-Release/firmwareUpgrades.zip'\n"
        "sudo unzip -o '/home/pi/build-Dashboard-Desktop-Release/firmwareUpgrades.zip' -d "
        "'/home/pi/build-Dashboard-Desktop-Release'\n"
        "sudo chown -R pi:pi '/home/pi/build-Dashboard-Desktop-Release/firmwareUpgrades'\n"
        "sudo rm -f '/home/pi/build-Dashboard-Desktop-Release/firmwareUpgrades.zip'\n"
        "sudo sync");
    // The expected text goes through bashCommand() as well, so this compares the script itself and
    // not how it is wrapped.
    QCOMPARE(DashboardUpdateController::legacyInstallScript(assets, QStringLiteral("Dashboard"), backup),
             DashboardUpdateController::bashCommand(install));

    // Undoes the assets last to first. A backup is put back, an .added marker has the new file
    // removed, and with neither the install never got that far and the file is left alone. Each
    // block ends in || true, so one that fails does not keep the others from being restored.
    const QString rollback = QStringLiteral(
        "{ if [ -f '/home/pi/.inkvane_ota_Dashboard/backup/3_firmwareUpgrades.zip' ]; then sudo install -m 755 "
        "'/home/pi/.inkvane_ota_Dashboard/backup/3_firmwareUpgrades.zip' "
        "'/home/pi/build-Dashboard-Desktop-Release/firmwareUpgrades.zip'; elif [ -f "
        "'/home/pi/.inkvane_ota_Dashboard/backup/3_firmwareUpgrades.zip.added' ]; then sudo rm -f "
        "'/home/pi/build-Dashboard-Desktop-Release/firmwareUpgrades.zip'; fi; } || true\n"
        "{ if [ -f '/home/pi/.inkvane_ota_Dashboard/backup/2_Dashboard' ]; then sudo install -m 755 "
        "'/home/pi/.inkvane_ota_Dashboard/backup/2_Dashboard' '/home/pi/build-Dashboard-Desktop-Release/Dashboard'; "
        "elif [ -f '/home/pi/.inkvane_ota_Dashboard/backup/2_Dashboard.added' ]; then sudo rm -f "
        "'/home/pi/build-Dashboard-Desktop-Release/Dashboard'; fi; } || true\n"
        "{ if [ -f '/home/pi/.inkvane_ota_Dashboard/backup/1_b.sh' ]; then sudo install -m 755 "
        "'/home/pi/.inkvane_ota_Dashboard/backup/1_b.sh' '/home/pi/b.sh'; elif [ -f "
        "'/home/pi/.inkvane_ota_Dashboard/backup/1_b.sh.added' ]; then sudo rm -f '/home/pi/b.sh'; fi; } || true\n"
        "{ if [ -f '/home/pi/.inkvane_ota_Dashboard/backup/0_a.sh' ]; then sudo install -m 755 "
        "'/home/pi/.inkvane_ota_Dashboard/backup/0_a.sh' '/home/pi/a.sh'; elif [ -f "
        "'/home/pi/.inkvane_ota_Dashboard/backup/0_a.sh.added' ]; then sudo rm -f '/home/pi/a.sh'; fi; } || true\n"
        "sudo sync");
    QCOMPARE(DashboardUpdateController::legacyRollbackScript(assets, backup),
             DashboardUpdateController::bashCommand(rollback));
}

// Scripts and payload go into the controller's folder, the program into the shared data folder.
// The payload's bytes are the caller's choice. On the Pi, a.sh and the program exist and b.sh does
// not, so a rollback meets both a file to restore and one to remove.
void TestDashboardInstall::writeLegacyFolder(const QByteArray &payload)
{
    const QString scripts = controller->folder() + QStringLiteral("/scripts/");
    QVERIFY(writeFile(scripts + QStringLiteral("a.sh"), "echo new a\n"));
    QVERIFY(writeFile(scripts + QStringLiteral("b.sh"), "echo new b\n"));
    QVERIFY(writeFile(scripts + QStringLiteral("firmwareUpgrades.zip"), payload));
    // The literal is split because a hex escape takes in as many hex digits as follow: in
    // "\x7fELF" the E would become part of the number.
    QVERIFY(writeFile(sharedDataFolder() + QStringLiteral("/Dashboard"), "\x7f" "ELF new legacy program\n"));
    // On the Pi: an older a.sh and program; no b.sh yet.
    QVERIFY(writeFile(sshd.piFile(QStringLiteral("/home/pi/a.sh")), "echo old a\n"));
    QVERIFY(writeFile(sshd.piFile(QStringLiteral("/home/pi/build-Dashboard-Desktop-Release/Dashboard")),
                      "\x7f" "ELF old legacy program\n", true));
}

// The bad archive makes unzip fail, by which time the scripts and the program have already been
// replaced. All of that has to be undone.
void TestDashboardInstall::legacyPayloadFailureIsRolledBack()
{
    writeLegacyFolder("this is no zip archive\n");
    upgrade("Pi 5", "Below 3.0");
    QTRY_COMPARE_WITH_TIMEOUT(dialog()->uiState(), DashboardUpdateDialog::Failed, installWait);
    // Only the beginning and the end are compared, since the middle of the message carries the
    // reason for the failure.
    QVERIFY2(status().startsWith(QLatin1String("Failed: Installation failed: ")), qPrintable(status()));
    QVERIFY2(status().endsWith(QLatin1String(". Previous files were restored.")), qPrintable(status()));

    // The Release folder was found, and the install named its parts.
    QVERIFY(uploads().contains(QStringLiteral("/home/pi/.inkvane_ota_Dashboard/payload/Dashboard")));
    // Looks for the install run among all the others by its unzip step; the rollback script has
    // none, so it cannot be mistaken for it.
    bool installSeen = false;
    for (const TestDashboardController::Run &run : controller->runs()) {
        const QString command = run.arguments.last();
        if (command.contains(QLatin1String("sudo unzip -o "))
            && command.contains(QLatin1String("/home/pi/build-Dashboard-Desktop-Release/firmwareUpgrades.zip"))) {
            installSeen = true;
            // The status has moved on by now, so the text noted when the run started is compared.
            // The count of 3 is a.sh, b.sh and the payload zip; the program is named separately.
            QCOMPARE(run.statusAtStart, QStringLiteral("Installing 3 scripts and Dashboard..."));
        }
    }
    QVERIFY(installSeen);
    QCOMPARE(pi(QStringLiteral("/home/pi/a.sh")), QByteArray("echo old a\n"));
    // b.sh was not there before the upgrade, so undoing it means removing it.
    QVERIFY(!piExists(QStringLiteral("/home/pi/b.sh")));
    QCOMPARE(pi(QStringLiteral("/home/pi/build-Dashboard-Desktop-Release/Dashboard")),
             QByteArray("\x7f" "ELF old legacy program\n"));
    QVERIFY(!piExists(QStringLiteral("/home/pi/build-Dashboard-Desktop-Debug/Dashboard")));
    QVERIFY(!piExists(QStringLiteral("/home/pi/.inkvane_ota_Dashboard")));
}

// The folder inside the folder is needed: install would simply put b.sh into a folder of that
// name, but it cannot overwrite the inner folder with a file. The script ends there, before the
// program's turn. In the rollback, rm -f fails on the folder b.sh, and the || true of that block
// lets a.sh still be restored.
void TestDashboardInstall::legacyRollbackLeavesUnreachedFiles()
{
    writeLegacyFolder("PK\x03\x04 not really\n");
    // The second file's install fails: a folder stands where it would go.
    QVERIFY(QDir().mkpath(sshd.piFile(QStringLiteral("/home/pi/b.sh/b.sh"))));
    upgrade("Pi 5", "Below 3.0");
    QTRY_COMPARE_WITH_TIMEOUT(dialog()->uiState(), DashboardUpdateDialog::Failed, installWait);
    QVERIFY2(status().endsWith(QLatin1String(". Previous files were restored.")), qPrintable(status()));
    QCOMPARE(pi(QStringLiteral("/home/pi/a.sh")), QByteArray("echo old a\n"));
    // The program was never reached, had no backup, and stays.
    QCOMPARE(pi(QStringLiteral("/home/pi/build-Dashboard-Desktop-Release/Dashboard")),
             QByteArray("\x7f" "ELF old legacy program\n"));
    // The user's folder survives, because the rollback removes without -r.
    QVERIFY(QFileInfo(sshd.piFile(QStringLiteral("/home/pi/b.sh/b.sh"))).isDir());
}

// Holds the install script at its pkill step, when a.sh and b.sh are replaced but the program is
// not. Unlike a cancel during staging, this one must send nothing more, because removing the
// legacy folder would take the only copies of the old files with it.
void TestDashboardInstall::cancelDuringLegacyInstallKeepsBackups()
{
    writeLegacyFolder("this is no zip archive\n");
    sshd.setServiceSwitch(QStringLiteral("hold-pkill"), true);
    upgrade("Pi 5", "Below 3.0");
    QTRY_COMPARE_WITH_TIMEOUT(status(), QStringLiteral("Installing 3 scripts and Dashboard..."), installWait);
    // The status already shows when the run starts; the backup file proves that the script is
    // really at work on the Pi.
    QTRY_VERIFY_WITH_TIMEOUT(
        piExists(QStringLiteral("/home/pi/.inkvane_ota_Dashboard/backup/0_a.sh")), installWait);
    // Taken just before the cancel, so any clean-up or rollback sent later would raise the number.
    const int sent = controller->runs().size();
    click("cancelButton");
    QTRY_COMPARE_WITH_TIMEOUT(dialog()->uiState(), DashboardUpdateDialog::Idle, 60000);
    // No clean-up went out: the backups stay for a rollback by hand.
    QCOMPARE(controller->runs().size(), sent);
    QCOMPARE(pi(QStringLiteral("/home/pi/.inkvane_ota_Dashboard/backup/0_a.sh")), QByteArray("echo old a\n"));
    // Released, the script runs on to its failing payload, and nothing cleans up after it.
    sshd.setServiceSwitch(QStringLiteral("hold-pkill"), false);
    // The zip is copied to its destination just before unzip fails, and the line that deletes it
    // is then never reached. Its presence therefore shows that the script ran on past the held
    // step as far as the payload.
    QTRY_VERIFY_WITH_TIMEOUT(piExists(QStringLiteral("/home/pi/build-Dashboard-Desktop-Release/firmwareUpgrades.zip")),
                             installWait);
    // This backup is made only after pkill, so it too comes from the part of the script that ran
    // after the cancel.
    QVERIFY(piExists(QStringLiteral("/home/pi/.inkvane_ota_Dashboard/backup/2_Dashboard")));
    QCOMPARE(controller->runs().size(), sent);
}

// The class with Q_OBJECT is defined in this .cpp, so the moc output has to be included after it
// for its meta-object code to be compiled.
INKVANE_TEST_MAIN(TestDashboardInstall)
#include "tst_dashboardinstall.moc"
