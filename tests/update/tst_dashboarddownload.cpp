/*
 * Tests how the updater fetches a Dashboard program or release from a local HTTPS server, over
 * Qt's network code and over curl. A test publishes files, builds a controller with the wanted
 * choices, presses Download, and follows the dialog's state and status text; then it looks at what
 * is left in the shared data folder and the release store. The server address is a setting, and a
 * prefix added to it makes the same server answer slowly, drop the body, redirect or fall silent.
 * The server and its files live through the whole run, while init() clears the stored releases and
 * the announcement. Later tests use large or hostile bundles to show that limits hold and that
 * long work leaves the GUI thread free.
 */
#include "common/BusyThread.h"
#include "common/ChildPeak.h"
#include "common/EventLoopWait.h"
#include "common/FileSizeWatch.h"
#include "common/HttpsTestServer.h"
#include "common/ReleaseArchive.h"
#include "common/SmallDisk.h"
#include "common/TestMain.h"
#include "common/TestSupport.h"

#include "app/MessageBoxes.h"
#include "app/SharedDataFolder.h"
#include "update/DashboardUpdateController.h"
#include "update/DashboardUpdateDialog.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QElapsedTimer>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <memory>

namespace {

// Upper limit in milliseconds for a download to reach the expected state; a wait ends as soon as
// it does.
constexpr int downloadWait = 60000;

// Reports that Qt has no TLS, which makes the controller fetch with curl instead. The rest of the
// controller is unchanged, so both roads can run the same test body.
class CurlRoadController : public DashboardUpdateController
{
public:
    using DashboardUpdateController::DashboardUpdateController;

protected:
    bool tlsAvailable() const override { return false; }
};

// Qt's road, giving up after 2 s without data.
class QuicklyStalledController : public DashboardUpdateController
{
public:
    explicit QuicklyStalledController(QWidget *parent) : DashboardUpdateController(parent)
    {
        // Set after the base class is constructed, so it replaces the base's value. With the
        // normal limit a silent server would hold up the test for much longer.
        downloadSilenceMs = 2000;
    }
};

// Finds the first button with exactly this text at any depth below the root, or null. The tests
// press buttons by their visible label, so a renamed label must be changed here in the tests too.
QPushButton *dialogButton(QWidget *root, const QString &text)
{
    const QList<QPushButton *> buttons = root->findChildren<QPushButton *>();
    for (QPushButton *button : buttons) {
        if (button->text() == text)
            return button;
    }
    return nullptr;
}

// Reads the label itself, so the tests compare what the user sees and not a value kept by the
// controller.
QString statusOf(DashboardUpdateDialog *dialog)
{
    return dialog->findChild<QLabel *>(QStringLiteral("statusValue"))->text();
}

// A missing file and an empty one both give an empty array, so tests that care about the
// difference ask QFileInfo as well.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The literal is split after \x7f because E is a hexadecimal digit and would otherwise be taken
// into the escape. With its 4 leading bytes the program is 200,004 bytes long, enough to arrive in
// several pieces.
QByteArray legacyProgram()
{
    QByteArray data("\x7f" "ELF");
    for (int i = 0; i < 200000; ++i)
        data.append(char('a' + i % 23));
    return data;
}

// Puts the version after a fixed marker and ends it with a zero byte, so a reader of the binary
// can tell where it stops. For 3.2.0 that makes 7 + 64 + 25 + 5 + 1 = 102 bytes.
QByteArray fakeProgram(const QString &version)
{
    return QByteArray("\x7f" "ELF\x02\x01\x01") + QByteArray(64, '\0') + "HALVIK_DASHBOARD_VERSION="
           + version.toLatin1() + QByteArray(1, '\0');
}

// The list and the program it describes are made from the same bytes, so size and hash agree. The
// list comes first, and bundleWithZeros() relies on finding it at index 0.
ReleaseArchive::Entries releaseEntries(const QString &version)
{
    const QByteArray program = fakeProgram(version);
    const QJsonArray files{QJsonObject{{"path", "Dashboard"},
                                       {"dest", "/home/pi/Dashboard/Dashboard"},
                                       {"mode", "0755"},
                                       {"size", double(program.size())},
                                       {"sha256", ReleaseArchive::sha256Hex(program)}}};
    return {{"bundle.json", QJsonDocument(QJsonObject{{"version", version}, {"files", files}}).toJson()},
            {"Dashboard", program}};
}

// Builds the announcement for exactly the given bytes. A test that wants a mismatch changes the
// bundle after calling this, or passes other bytes than it publishes.
QByteArray manifestFor(const QString &version, const QString &bundle, const QByteArray &zip,
                       const QString &minApp = QString())
{
    return QJsonDocument(QJsonObject{{"version", version},
                                     {"bundle", bundle},
                                     {"sha256", ReleaseArchive::sha256Hex(zip).toUpper()},
                                     {"size", double(zip.size())},
                                     {"minInkvane", minApp}})
        .toJson();
}

} // namespace

class TestDashboardDownload : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void legacyPi4DownloadsBySize_data();
    void legacyPi4DownloadsBySize();
    void droppedBodyKeepsTheEarlierProgram();
    void curlNotFoundOnServerGivesTheExitCode();
    void cancelDuringCurlDownloadRemovesThePart();
    void menuWhileDownloadingShowsTheDialogUnchanged();
    void cancelInEnterIpKeepsTheFiles();
    void closingWhileDownloadingCancelsAndInEnterIpHides();
    void upgradeWithoutAddressAsks();
    void newReleaseIsDownloadedAndUnpacked_data();
    void newReleaseIsDownloadedAndUnpacked();
    void releaseUnpackedBeforeIsReused();
    void damagedBundleFailsWithoutFallback();
    void bundleLongerThanAnnouncedIsStopped_data();
    void bundleLongerThanAnnouncedIsStopped();
    void applicationTooOldForTheRelease();
    void withoutManifestTheNewerStoredReleaseIsUsed();
    void withoutManifestAndReleaseNothingIsInstalled_data();
    void withoutManifestAndReleaseNothingIsInstalled();
    void withoutManifestTheShippedReleaseIsUsed();
    void unwritableProgramFileIsReported();
    void redirectToHttpFails_data();
    void redirectToHttpFails();
    void compressedProgramIsRefused();
    void endlessAnnouncementStopsWhileTheThreadIsBusy();
    void hostileBundlesAreRefusedBeforeTheirBytes_data();
    void hostileBundlesAreRefusedBeforeTheirBytes();
    void bundleUnpacksAndIsCheckedOffTheGuiThread();
    void cancelWhileUnpackingKeepsNoRelease();
    void silentServerIsToldAsAStall_data();
    void silentServerIsToldAsAStall();
    void destroyedWhileUnpackingLeavesNothingBehind();
    void releasesOnThisPcAreCheckedOffTheGuiThread_data();
    void releasesOnThisPcAreCheckedOffTheGuiThread();

private:
    // model 0 keeps the dialog's starting choice, Pi 4; 1 is Pi 5 with a version below 3.0; 2 is
    // Pi 5 with its starting choice, the 3.x releases. screen 1 picks 800x480, and 0 leaves the
    // larger size.
    template<class Controller = DashboardUpdateController>
    std::unique_ptr<DashboardUpdateController> makeController(int model, int screen = 0);
    // Puts a good release into the store as an earlier download would have, without asking the
    // server.
    void storeRelease(DashboardUpdateController *controller, const QString &version);
    // Puts the bundle and its announcement on the server.
    void publish(const QString &version, const QByteArray &bundle);

    // Started once for the class. Files added by a test stay on it, so a test that removes a
    // shared file has to put it back.
    HttpsTestServer m_server;
    // Scratch folder for zips built by a test, made anew each time; it is not the place the
    // controller stores anything.
    std::unique_ptr<QTemporaryDir> m_dir;
    // The controller's release store, filled in by init(). Each release has a folder named after
    // its version, and a ".new" folder beside it while it is being unpacked.
    QString m_store;
};

// Sets what the tests share: the version the application claims to have, the server with its
// certificate trusted, and the three older programs.
void TestDashboardDownload::initTestCase()
{
    // The announcements' minimum version is compared with this one: 6.0.0 is accepted and 6.1.0 is
    // refused.
    QCoreApplication::setApplicationVersion(QStringLiteral("6.0.0"));
    QVERIFY2(m_server.start(), qPrintable(m_server.errorString()));
    m_server.trustTestCa();
    QVERIFY(m_server.addFile("downloadable-files/800_480/Inkvane_DashBoard", legacyProgram()));
    // The added endings make the three programs differ, so a download from the wrong path shows
    // when the contents are compared.
    QVERIFY(m_server.addFile("downloadable-files/1024_800/Inkvane_DashBoard", legacyProgram() + "large"));
    QVERIFY(m_server.addFile("downloadable-files/Dashboard", legacyProgram() + "pi5"));
    // Answers message boxes with Ok right away. Without a responder a box would wait for a user.
    MessageBoxes::setResponder([](const MessageBoxes::Request &) { return MessageBoxes::Answer(QMessageBox::Ok); });
}

// Clears the traces of earlier tests on both sides, so that a fallback to a stored release happens
// just where a test has prepared one.
void TestDashboardDownload::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    QSettings().setValue(QStringLiteral("update/server"), m_server.baseUrl());
    m_server.clearRequests();
    // Without an announcement the controller turns to releases on this PC, which is the start
    // several tests need. Bundles left on the server do no harm, since they are found through the
    // announcement.
    m_server.removeFile("downloadable-files/pi5-v3/manifest.json");
    // A short-lived controller is asked for the path, so the test does not repeat how it is put
    // together. The folder is then removed, and a test that needs it finds it made anew.
    m_store = DashboardUpdateController(nullptr).releaseStoreFolder();
    QDir(m_store).removeRecursively();
    for (const QString &name : {QStringLiteral("Inkvane_DashBoard"), QStringLiteral("Dashboard")}) {
        QFile::remove(sharedDataFolder() + QLatin1Char('/') + name);
        QFile::remove(sharedDataFolder() + QLatin1Char('/') + name + QStringLiteral(".part"));
    }
}

// Takes back the address, and with it any prefix such as /slow or /drop that the test had added.
void TestDashboardDownload::cleanup()
{
    QSettings().remove(QStringLiteral("update/server"));
}

template<class Controller>
std::unique_ptr<DashboardUpdateController> TestDashboardDownload::makeController(int model, int screen)
{
    // Opens the page before choosing, because opening it can reset the dialog. The order of the
    // clicks matters too: the version choice belongs to Pi 5 and is pressed after it.
    auto controller = std::make_unique<Controller>(nullptr);
    DashboardUpdateDialog *dialog = controller->updateDialog();
    controller->openDashboardPage();
    if (model > 0)
        QTest::mouseClick(dialogButton(dialog, QStringLiteral("Pi 5")), Qt::LeftButton);
    if (model == 1)
        QTest::mouseClick(dialogButton(dialog, QStringLiteral("Below 3.0")), Qt::LeftButton);
    if (screen == 1)
        QTest::mouseClick(dialogButton(dialog, QStringLiteral("800x480")), Qt::LeftButton);
    return controller;
}

void TestDashboardDownload::storeRelease(DashboardUpdateController *controller, const QString &version)
{
    const QString zip = m_dir->filePath(QStringLiteral("stored.zip"));
    // Several calls in one test use the same file name, so the zip of the previous version is
    // removed first.
    QFile::remove(zip);
    QVERIFY(ReleaseArchive::writeQtZip(zip, releaseEntries(version)));
    QString error;
    // Unpacks by a direct call that has finished on return, unlike the Download button, which
    // works through the event loop.
    QVERIFY2(controller->unpackRelease(zip, version, &error), qPrintable(error));
}

void TestDashboardDownload::legacyPi4DownloadsBySize_data()
{
    QTest::addColumn<int>("screen");
    QTest::addColumn<bool>("curl");
    QTest::addColumn<QString>("path");
    QTest::newRow("800x480, qt") << 1 << false << "/downloadable-files/800_480/Inkvane_DashBoard";
    QTest::newRow("800x480, curl") << 1 << true << "/downloadable-files/800_480/Inkvane_DashBoard";
    // The larger screen is served from a folder named 1024_800 although the row speaks of
    // 1024x600. The path is what the server has to be asked for.
    QTest::newRow("1024x600, qt") << 0 << false << "/downloadable-files/1024_800/Inkvane_DashBoard";
}

// Runs the older kind of download from the click to the address step, for both screen sizes and
// both roads.
void TestDashboardDownload::legacyPi4DownloadsBySize()
{
    QFETCH(int, screen);
    QFETCH(bool, curl);
    QFETCH(QString, path);
    auto controller = curl ? makeController<CurlRoadController>(0, screen) : makeController(0, screen);
    DashboardUpdateDialog *dialog = controller->updateDialog();
    QTest::mouseClick(dialogButton(dialog, QStringLiteral("Download")), Qt::LeftButton);
    // Read straight after the click: the state changes before any data has arrived.
    QCOMPARE(dialog->uiState(), DashboardUpdateDialog::Downloading);
    QTRY_COMPARE_WITH_TIMEOUT(statusOf(dialog), QStringLiteral("Download completed"), downloadWait);
    QCOMPARE(dialog->findChild<QLabel *>(QStringLiteral("progressValue"))->text(), QStringLiteral("100%"));
    // The finished text stays up for a while with the state still Downloading; the step to EnterIp
    // follows later by itself. Code that waits for the state alone would miss the text.
    QCOMPARE(dialog->uiState(), DashboardUpdateDialog::Downloading);
    QTRY_COMPARE_WITH_TIMEOUT(dialog->uiState(), DashboardUpdateDialog::EnterIp, 60000);
    const QString saved = sharedDataFolder() + QStringLiteral("/Inkvane_DashBoard");
    QCOMPARE(readAll(saved), readAll(m_server.rootPath() + path));
    // The program is fetched under a ".part" name, and a finished download must not leave that
    // name behind.
    QVERIFY(!QFileInfo::exists(saved + QStringLiteral(".part")));
    QCOMPARE(m_server.requests().last().path, path);
    // Qt's road sends the updater's own user agent and the curl road does not. This shows that the
    // chosen road was really used.
    QCOMPARE(m_server.requests().last().userAgent.startsWith(QLatin1String("Inkvane-Updater/1.0")), !curl);
}

// The connection ends before the whole body has come. The new data goes to the ".part" file, so
// the program from an earlier download is still whole after the failure.
void TestDashboardDownload::droppedBodyKeepsTheEarlierProgram()
{
    const QString saved = sharedDataFolder() + QStringLiteral("/Dashboard");
    QFile earlier(saved);
    QVERIFY(earlier.open(QIODevice::WriteOnly));
    earlier.write("earlier good program");
    earlier.close();
    QSettings().setValue(QStringLiteral("update/server"), m_server.baseUrl() + QStringLiteral("/drop"));
    auto controller = makeController(1);
    DashboardUpdateDialog *dialog = controller->updateDialog();
    QTest::mouseClick(dialogButton(dialog, QStringLiteral("Download")), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(dialog->uiState(), DashboardUpdateDialog::Failed, downloadWait);
    QVERIFY2(statusOf(dialog).startsWith(QLatin1String("Download failed: ")), qPrintable(statusOf(dialog)));
    QCOMPARE(readAll(saved), QByteArray("earlier good program"));
    QVERIFY(!QFileInfo::exists(saved + QStringLiteral(".part")));
}

// curl ends with code 22 when it is told to fail on an HTTP error and the server answers 400 or
// above, as it does for this missing file.
void TestDashboardDownload::curlNotFoundOnServerGivesTheExitCode()
{
    m_server.removeFile("downloadable-files/Dashboard");
    auto controller = makeController<CurlRoadController>(1);
    DashboardUpdateDialog *dialog = controller->updateDialog();
    QTest::mouseClick(dialogButton(dialog, QStringLiteral("Download")), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(dialog->uiState(), DashboardUpdateDialog::Failed, downloadWait);
    const QString status = statusOf(dialog);
    // Both forms are accepted, with and without curl's own message, since curl versions differ in
    // what they print. A percent sign would mean that progress output had got into the text.
    QVERIFY2(status == QLatin1String("Download failed: curl exit code 22")
                 || (status.startsWith(QLatin1String("Download failed: curl: (22)")) && !status.contains('%')),
             qPrintable(status));
    // Puts back the shared file that later tests download.
    QVERIFY(m_server.addFile("downloadable-files/Dashboard", legacyProgram() + "pi5"));
}

// Cancel has to stop the running curl process and remove its partial file within the click, since
// the checks that follow do not wait.
void TestDashboardDownload::cancelDuringCurlDownloadRemovesThePart()
{
    QSettings().setValue(QStringLiteral("update/server"), m_server.baseUrl() + QStringLiteral("/slow"));
    auto controller = makeController<CurlRoadController>(0, 1);
    DashboardUpdateDialog *dialog = controller->updateDialog();
    const QString part = sharedDataFolder() + QStringLiteral("/Inkvane_DashBoard.part");
    QTest::mouseClick(dialogButton(dialog, QStringLiteral("Download")), Qt::LeftButton);
    // Waits for the first bytes, so that Cancel meets a transfer under way and not one that has
    // yet to start.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(part).size() > 0, downloadWait);
    QTest::mouseClick(dialogButton(dialog, QStringLiteral("Cancel")), Qt::LeftButton);
    QCOMPARE(statusOf(dialog), QStringLiteral("Cancelled"));
    QVERIFY(!QFileInfo::exists(part));
    QVERIFY(!QFileInfo::exists(sharedDataFolder() + QStringLiteral("/Inkvane_DashBoard")));
    QTRY_COMPARE_WITH_TIMEOUT(dialog->uiState(), DashboardUpdateDialog::Idle, 60000);
}

// Opening the page again during a download must not reset anything; once the dialog is idle,
// opening it clears the versions shown.
void TestDashboardDownload::menuWhileDownloadingShowsTheDialogUnchanged()
{
    QSettings().setValue(QStringLiteral("update/server"), m_server.baseUrl() + QStringLiteral("/slow"));
    auto controller = makeController(0);
    DashboardUpdateDialog *dialog = controller->updateDialog();
    // Made-up versions serve as a marker: they survive the first reopening and are gone after the
    // second.
    dialog->setVersionInfo(QStringLiteral("2.0"), QStringLiteral("3.0"));
    QTest::mouseClick(dialogButton(dialog, QStringLiteral("Download")), Qt::LeftButton);
    dialog->hide();
    controller->openDashboardPage();
    QVERIFY(dialog->isVisible());
    QCOMPARE(dialog->uiState(), DashboardUpdateDialog::Downloading);
    QCOMPARE(dialog->installedVersion(), QStringLiteral("2.0"));
    controller->cancelDashboardOperations();
    QTRY_COMPARE_WITH_TIMEOUT(dialog->uiState(), DashboardUpdateDialog::Idle, 60000);
    controller->openDashboardPage();
    QVERIFY(dialog->installedVersion().isEmpty());
    QVERIFY(dialog->availableVersion().isEmpty());
}

// Once the program is complete, Cancel gives up the update but keeps the file, in contrast to a
// cancel during the download.
void TestDashboardDownload::cancelInEnterIpKeepsTheFiles()
{
    auto controller = makeController(0, 1);
    DashboardUpdateDialog *dialog = controller->updateDialog();
    QTest::mouseClick(dialogButton(dialog, QStringLiteral("Download")), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(dialog->uiState(), DashboardUpdateDialog::EnterIp, downloadWait);
    QTest::mouseClick(dialogButton(dialog, QStringLiteral("Cancel")), Qt::LeftButton);
    QCOMPARE(dialog->uiState(), DashboardUpdateDialog::Cancelled);
    QCOMPARE(statusOf(dialog), QStringLiteral("Cancelled"));
    // Starts with a value that the comparison would reject, so the test cannot pass unless the
    // look was really taken. Cancelled must last at least 300 ms so that the user can read it.
    DashboardUpdateDialog::UiState shortlyAfter = DashboardUpdateDialog::Idle;
    QVERIFY(TestSupport::lookAfter(300, [&] { shortlyAfter = dialog->uiState(); }));
    QCOMPARE(shortlyAfter, DashboardUpdateDialog::Cancelled);
    QTRY_COMPARE_WITH_TIMEOUT(dialog->uiState(), DashboardUpdateDialog::Idle, 60000);
    QVERIFY(QFileInfo(sharedDataFolder() + QStringLiteral("/Inkvane_DashBoard")).isFile());
}

// Closing means two things: during a download it cancels, and in the address step it merely hides
// the dialog and keeps the state for the next time.
void TestDashboardDownload::closingWhileDownloadingCancelsAndInEnterIpHides()
{
    QSettings().setValue(QStringLiteral("update/server"), m_server.baseUrl() + QStringLiteral("/slow"));
    auto controller = makeController(0);
    DashboardUpdateDialog *dialog = controller->updateDialog();
    QTest::mouseClick(dialogButton(dialog, QStringLiteral("Download")), Qt::LeftButton);
    dialog->close();
    QVERIFY(!dialog->isVisible());
    QCOMPARE(dialog->uiState(), DashboardUpdateDialog::Cancelled);

    // The normal address is set before the second download, which has to finish. The page is
    // opened again while the state is still Cancelled, and Download must work from there.
    QSettings().setValue(QStringLiteral("update/server"), m_server.baseUrl());
    controller->openDashboardPage();
    QTest::mouseClick(dialogButton(dialog, QStringLiteral("Download")), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(dialog->uiState(), DashboardUpdateDialog::EnterIp, downloadWait);
    QTest::keyClick(dialog, Qt::Key_Escape);
    QVERIFY(!dialog->isVisible());
    QCOMPARE(dialog->uiState(), DashboardUpdateDialog::EnterIp);
}

// The missing address is asked for in a message box, and the dialog stays in its step, so the user
// can type the address and go on.
void TestDashboardDownload::upgradeWithoutAddressAsks()
{
    QList<MessageBoxes::Request> asked;
    // Records each request and answers Ok, so that both the wording and the number of boxes can be
    // checked afterwards.
    MessageBoxes::setResponder([&asked](const MessageBoxes::Request &request) {
        asked << request;
        return MessageBoxes::Answer(QMessageBox::Ok);
    });
    auto controller = makeController(0);
    DashboardUpdateDialog *dialog = controller->updateDialog();
    dialog->setUiState(DashboardUpdateDialog::EnterIp);
    controller->otaUpgradeDashboard();
    QCOMPARE(asked.size(), 1);
    QCOMPARE(asked.at(0).title, QStringLiteral("IP Missing"));
    QCOMPARE(asked.at(0).text, QStringLiteral("Please enter Dashboard IP."));
    QCOMPARE(asked.at(0).icon, QMessageBox::Warning);
    QCOMPARE(dialog->uiState(), DashboardUpdateDialog::EnterIp);
    QCOMPARE(statusOf(dialog), QStringLiteral("Enter the dashboard's IP address"));
    // The responder above refers to a local list, so it is replaced before that list goes out of
    // scope. Later tests get the plain answer again.
    MessageBoxes::setResponder([](const MessageBoxes::Request &) { return MessageBoxes::Answer(QMessageBox::Ok); });
}

void TestDashboardDownload::newReleaseIsDownloadedAndUnpacked_data()
{
    QTest::addColumn<bool>("curl");
    QTest::newRow("qt") << false;
    QTest::newRow("curl") << true;
}

// The full way of a 3.x release: announcement, bundle, hash check, unpacking, and the release made
// current.
void TestDashboardDownload::newReleaseIsDownloadedAndUnpacked()
{
    QFETCH(bool, curl);
    const QString zip = m_dir->filePath(QStringLiteral("dash.zip"));
    QVERIFY(ReleaseArchive::writeQtZip(zip, releaseEntries(QStringLiteral("3.2.0"))));
    const QByteArray bundle = readAll(zip);
    QVERIFY(m_server.addFile("downloadable-files/pi5-v3/dash-3.2.0.zip", bundle));
    // The minimum version equals the application's own 6.0.0, so the limit itself counts as new
    // enough.
    QVERIFY(m_server.addFile("downloadable-files/pi5-v3/manifest.json",
                             manifestFor("3.2.0", "dash-3.2.0.zip", bundle, "6.0.0")));
    auto controller = curl ? makeController<CurlRoadController>(2) : makeController(2);
    DashboardUpdateDialog *dialog = controller->updateDialog();
    QTest::mouseClick(dialogButton(dialog, QStringLiteral("Download")), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(statusOf(dialog), QStringLiteral("Downloaded Dashboard 3.2.0"), downloadWait);
    QTRY_COMPARE_WITH_TIMEOUT(dialog->uiState(), DashboardUpdateDialog::EnterIp, 60000);
    QCOMPARE(controller->currentReleaseVersion(), QStringLiteral("3.2.0"));
    QCOMPARE(dialog->availableVersion(), QStringLiteral("3.2.0"));
    QVERIFY(QFileInfo(m_store + QStringLiteral("/3.2.0/Dashboard")).isFile());
    QVERIFY(QFileInfo(m_store + QStringLiteral("/manifest.json")).isFile());
    // The bundle is removed once it is unpacked. The folder and the announcement are what the
    // store keeps.
    QVERIFY(!QFileInfo::exists(m_store + QStringLiteral("/dash-3.2.0.zip")));
}

// The announced version is enough to find a release that is already unpacked.
void TestDashboardDownload::releaseUnpackedBeforeIsReused()
{
    auto controller = makeController(2);
    storeRelease(controller.get(), QStringLiteral("3.2.0"));
    // The announced bundle is not on the server, and its hash belongs to other bytes. Any attempt
    // to fetch it would fail the test.
    QVERIFY(m_server.addFile("downloadable-files/pi5-v3/manifest.json",
                             manifestFor("3.2.0", "missing.zip", QByteArray("whatever"))));
    DashboardUpdateDialog *dialog = controller->updateDialog();
    QTest::mouseClick(dialogButton(dialog, QStringLiteral("Download")), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(statusOf(dialog), QStringLiteral("Dashboard 3.2.0 was downloaded before and is ready."),
                              downloadWait);
    // After 1.5 s the state is still Downloading, so the message stays readable before the address
    // step takes over.
    DashboardUpdateDialog::UiState later = DashboardUpdateDialog::Idle;
    QVERIFY(TestSupport::lookAfter(1500, [&] { later = dialog->uiState(); }));
    QCOMPARE(later, DashboardUpdateDialog::Downloading);
    QTRY_COMPARE_WITH_TIMEOUT(dialog->uiState(), DashboardUpdateDialog::EnterIp, 60000);
    for (const HttpsTestServer::Request &request : m_server.requests())
        QVERIFY(!request.path.endsWith(QLatin1String(".zip")));
}

// A bundle that does not match its announcement fails the step. The stored 3.0.0 is not taken
// instead, unlike in the tests where no announcement can be read.
void TestDashboardDownload::damagedBundleFailsWithoutFallback()
{
    auto controller = makeController(2);
    storeRelease(controller.get(), QStringLiteral("3.0.0"));
    const QString zip = m_dir->filePath(QStringLiteral("dash.zip"));
    QVERIFY(ReleaseArchive::writeQtZip(zip, releaseEntries(QStringLiteral("3.2.0"))));
    QByteArray bundle = readAll(zip);
    // Made from the good bytes, before the damage below, so the announced hash no longer fits what
    // the server sends.
    const QByteArray manifest = manifestFor("3.2.0", "dash-3.2.0.zip", bundle);
    // XOR with a value other than zero changes the byte in any case and keeps the length, so the
    // size still fits and the hash is what finds the damage.
    bundle[10] = char(bundle.at(10) ^ 0x55);
    QVERIFY(m_server.addFile("downloadable-files/pi5-v3/dash-3.2.0.zip", bundle));
    QVERIFY(m_server.addFile("downloadable-files/pi5-v3/manifest.json", manifest));
    DashboardUpdateDialog *dialog = controller->updateDialog();
    QTest::mouseClick(dialogButton(dialog, QStringLiteral("Download")), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(dialog->uiState(), DashboardUpdateDialog::Failed, downloadWait);
    const QString status = statusOf(dialog);
    QVERIFY2(status.startsWith(QLatin1String("The downloaded release is damaged: ")), qPrintable(status));
    QVERIFY2(status.endsWith(QLatin1String(" Try again.")), qPrintable(status));
    QVERIFY(controller->currentReleaseVersion().isEmpty());
    QVERIFY(!QFileInfo::exists(m_store + QStringLiteral("/dash-3.2.0.zip")));
}

// With a Content-Length the excess can be seen from the headers; without one it shows just by
// counting the bytes that arrive. Both roads have to handle both cases.
void TestDashboardDownload::bundleLongerThanAnnouncedIsStopped_data()
{
    QTest::addColumn<bool>("curl");
    QTest::addColumn<bool>("announced");
    QTest::newRow("qt, announced length") << false << true;
    QTest::newRow("qt, no length") << false << false;
    QTest::newRow("curl, announced length") << true << true;
    QTest::newRow("curl, no length") << true << false;
}

// The announcement gives the bundle's size: a server that sends more is
// stopped there, and what it sent is not kept.
void TestDashboardDownload::bundleLongerThanAnnouncedIsStopped()
{
    QFETCH(bool, curl);
    QFETCH(bool, announced);
    if (!announced)
        QSettings().setValue(QStringLiteral("update/server"), m_server.baseUrl() + QStringLiteral("/nolength"));
    const QString zip = m_dir->filePath(QStringLiteral("dash.zip"));
    QVERIFY(ReleaseArchive::writeQtZip(zip, releaseEntries(QStringLiteral("3.2.0"))));
    const QByteArray bundle = readAll(zip);
    // The server holds 1 MiB more than the announcement says, while the announced size and hash
    // are those of the bundle alone.
    QVERIFY(m_server.addFile("downloadable-files/pi5-v3/dash-3.2.0.zip", bundle + QByteArray(1 << 20, '\0')));
    QVERIFY(m_server.addFile("downloadable-files/pi5-v3/manifest.json", manifestFor("3.2.0", "dash-3.2.0.zip", bundle)));
    auto controller = curl ? makeController<CurlRoadController>(2) : makeController(2);
    DashboardUpdateDialog *dialog = controller->updateDialog();
    QTest::mouseClick(dialogButton(dialog, QStringLiteral("Download")), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(dialog->uiState(), DashboardUpdateDialog::Failed, downloadWait);
    const QString status = statusOf(dialog);
    // The limit named in the message is the announced size to the byte, with no allowance on top.
    const QString stopped = QStringLiteral("The download failed (The server sent more than %1 bytes; the download was "
                                           "stopped.).")
                                .arg(bundle.size());
    QVERIFY2(status.startsWith(stopped), qPrintable(status));
    QVERIFY(controller->currentReleaseVersion().isEmpty());
    QVERIFY(!QFileInfo::exists(m_store + QStringLiteral("/dash-3.2.0.zip")));
    QVERIFY(!QFileInfo::exists(m_store + QStringLiteral("/dash-3.2.0.zip.part")));
}

void TestDashboardDownload::applicationTooOldForTheRelease()
{
    // The bundle named here is not published. The refusal has to come from the announcement,
    // before anything is fetched.
    QVERIFY(m_server.addFile("downloadable-files/pi5-v3/manifest.json",
                             manifestFor("3.3.0", "dash.zip", QByteArray("x"), "6.1.0")));
    auto controller = makeController(2);
    DashboardUpdateDialog *dialog = controller->updateDialog();
    QTest::mouseClick(dialogButton(dialog, QStringLiteral("Download")), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(dialog->uiState(), DashboardUpdateDialog::Failed, downloadWait);
    QCOMPARE(statusOf(dialog), QStringLiteral("Dashboard 3.3.0 needs Inkvane 6.1.0 or later; this is Inkvane 6.0.0. "
                                              "Update Inkvane first."));
}

// Without an announcement the newest release in the store is taken, by number and not by name or
// by the time it was stored: 3.10.0 beats 3.2.0 although 3.2.0 came last.
void TestDashboardDownload::withoutManifestTheNewerStoredReleaseIsUsed()
{
    auto controller = makeController(2);
    storeRelease(controller.get(), QStringLiteral("3.1.0"));
    storeRelease(controller.get(), QStringLiteral("3.10.0"));
    storeRelease(controller.get(), QStringLiteral("3.2.0"));
    // Neither folder is a release. A name ending in .new marks unfinished work, although its
    // number would be the highest, and latest is no version at all.
    QVERIFY(QDir().mkpath(m_store + QStringLiteral("/9.0.0.new")));
    QVERIFY(QDir().mkpath(m_store + QStringLiteral("/latest")));
    DashboardUpdateDialog *dialog = controller->updateDialog();
    QTest::mouseClick(dialogButton(dialog, QStringLiteral("Download")), Qt::LeftButton);
    // The end and the start are compared apart, since the network error between them depends on
    // the system.
    QTRY_VERIFY_WITH_TIMEOUT(statusOf(dialog).endsWith(QLatin1String(" Using Dashboard 3.10.0, downloaded before.")),
                             downloadWait);
    QVERIFY2(statusOf(dialog).startsWith(QLatin1String("Could not read the release information (")),
             qPrintable(statusOf(dialog)));
    QCOMPARE(controller->currentReleaseVersion(), QStringLiteral("3.10.0"));
    QTRY_COMPARE_WITH_TIMEOUT(dialog->uiState(), DashboardUpdateDialog::EnterIp, 60000);
}

void TestDashboardDownload::withoutManifestAndReleaseNothingIsInstalled_data()
{
    QTest::addColumn<QByteArray>("manifest");
    QTest::addColumn<QString>("reason");
    // The empty array means that no announcement is published, which the server answers with an
    // error. The other row is fetched well but cannot be parsed, and the message says which of the
    // two it was.
    QTest::newRow("no manifest") << QByteArray() << "Could not read the release information (";
    QTest::newRow("unreadable manifest") << QByteArray("{ not json")
                                         << "On the server: The release information is not readable.";
}

// The store is empty and nothing is shipped beside the program, so there is no release to fall
// back to. The message has to give both the cause and what to do next.
void TestDashboardDownload::withoutManifestAndReleaseNothingIsInstalled()
{
    QFETCH(QByteArray, manifest);
    QFETCH(QString, reason);
    if (!manifest.isEmpty())
        QVERIFY(m_server.addFile("downloadable-files/pi5-v3/manifest.json", manifest));
    auto controller = makeController(2);
    DashboardUpdateDialog *dialog = controller->updateDialog();
    QTest::mouseClick(dialogButton(dialog, QStringLiteral("Download")), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(dialog->uiState(), DashboardUpdateDialog::Failed, downloadWait);
    QVERIFY2(statusOf(dialog).endsWith(QLatin1String(
                 " No Dashboard 3.x release is on this PC yet, so there is nothing to install. Connect this PC to "
                 "the internet and press Download again.")),
             qPrintable(statusOf(dialog)));
    QVERIFY2(statusOf(dialog).startsWith(reason), qPrintable(statusOf(dialog)));
    QVERIFY(controller->currentReleaseVersion().isEmpty());
}

// A release that comes with the program is the fallback when the store holds none. It is announced
// by a manifest of the same form as the server's.
void TestDashboardDownload::withoutManifestTheShippedReleaseIsUsed()
{
    const QString shipped = QCoreApplication::applicationDirPath() + QStringLiteral("/pi5-v3");
    // Clears what an interrupted run may have left in the program's own folder, which init() does
    // not touch.
    QDir(shipped).removeRecursively();
    QVERIFY(QDir().mkpath(shipped));
    const QString zip = shipped + QStringLiteral("/dash-3.0.5.zip");
    QVERIFY(ReleaseArchive::writeQtZip(zip, releaseEntries(QStringLiteral("3.0.5"))));
    QFile manifest(shipped + QStringLiteral("/manifest.json"));
    QVERIFY(manifest.open(QIODevice::WriteOnly));
    manifest.write(manifestFor("3.0.5", "dash-3.0.5.zip", readAll(zip)));
    manifest.close();

    auto controller = makeController(2);
    DashboardUpdateDialog *dialog = controller->updateDialog();
    QTest::mouseClick(dialogButton(dialog, QStringLiteral("Download")), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(statusOf(dialog).endsWith(QLatin1String(" Using Dashboard 3.0.5, which came with Inkvane.")),
                             downloadWait);
    // The shipped release is unpacked into the store like a downloaded one, and it is the store's
    // copy that becomes current.
    QCOMPARE(controller->currentReleaseFolder(), m_store + QStringLiteral("/3.0.5"));
    // The shipped bundle stays for the next time.
    QVERIFY(QFileInfo(zip).isFile());
    // The other tests count on there being no shipped release, so this one takes its own away.
    QDir(shipped).removeRecursively();
}

void TestDashboardDownload::unwritableProgramFileIsReported()
{
    const QString part = sharedDataFolder() + QStringLiteral("/Dashboard.part");
    // A folder under the partial file's name makes opening that file for writing fail, whatever
    // rights the test runs with.
    QVERIFY(QDir().mkpath(part));
    auto controller = makeController(1);
    DashboardUpdateDialog *dialog = controller->updateDialog();
    QTest::mouseClick(dialogButton(dialog, QStringLiteral("Download")), Qt::LeftButton);
    // Read without waiting: the file is opened before the request is made, so the error is known
    // within the click.
    QCOMPARE(dialog->uiState(), DashboardUpdateDialog::Failed);
    QVERIFY2(statusOf(dialog).startsWith(QLatin1String("Cannot write file: ")), qPrintable(statusOf(dialog)));
    // rmdir succeeds on an empty folder alone, so this also shows that nothing was put into it.
    QVERIFY(QDir().rmdir(part));
}

void TestDashboardDownload::redirectToHttpFails_data()
{
    QTest::addColumn<bool>("curl");
    QTest::newRow("qt") << false;
    QTest::newRow("curl") << true;
}

// The server is reached by HTTPS and sends the download on to plain HTTP. Both roads must refuse
// to follow and must leave no program behind.
void TestDashboardDownload::redirectToHttpFails()
{
    QFETCH(bool, curl);
    QSettings().setValue(QStringLiteral("update/server"), m_server.baseUrl() + QStringLiteral("/redirect-http"));
    auto controller = curl ? makeController<CurlRoadController>(1) : makeController(1);
    DashboardUpdateDialog *dialog = controller->updateDialog();
    QTest::mouseClick(dialogButton(dialog, QStringLiteral("Download")), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(dialog->uiState(), DashboardUpdateDialog::Failed, downloadWait);
    QVERIFY2(statusOf(dialog).startsWith(QLatin1String("Download failed: ")), qPrintable(statusOf(dialog)));
    QVERIFY(!QFileInfo::exists(sharedDataFolder() + QStringLiteral("/Dashboard")));
}

// 1 GiB of zeros in about 1 MB with "Content-Encoding: gzip": the Qt road
// asked for the body as it is, refuses the compressed form before anything
// inflates it, and keeps the earlier program.
void TestDashboardDownload::compressedProgramIsRefused()
{
    // The limit is 64 MiB, a sixteenth of the 1 GiB the body inflates to. Holding the inflated
    // body in memory would pass it by far.
    INKVANE_MEASURE_PEAK_IN_CHILD(qint64(64) << 20);
    const QString saved = sharedDataFolder() + QStringLiteral("/Dashboard");
    QFile earlier(saved);
    QVERIFY(earlier.open(QIODevice::WriteOnly));
    earlier.write("earlier good program");
    earlier.close();
    // The server's base address is a prefix of every path it is asked for.
    QSettings().setValue(QStringLiteral("update/server"),
                         m_server.gzipUrl(qint64(1) << 30, QString()).toString().chopped(1));
    auto controller = makeController(1);
    DashboardUpdateDialog *dialog = controller->updateDialog();
    QTest::mouseClick(dialogButton(dialog, QStringLiteral("Download")), Qt::LeftButton);
    QVERIFY(waitUntil([dialog] { return dialog->uiState() == DashboardUpdateDialog::Failed; }, 60000));
    QCOMPARE(statusOf(dialog), QStringLiteral("Download failed: The server sent the download in a compressed form, "
                                              "which Inkvane does not accept."));
    // The request asked for the body without any encoding, so the compressed answer is the
    // server's doing and can be refused outright.
    QCOMPARE(m_server.requests().last().acceptEncoding, QStringLiteral("identity"));
    QCOMPARE(readAll(saved), QByteArray("earlier good program"));
    QVERIFY(!QFileInfo::exists(saved + QStringLiteral(".part")));
}

// An announcement without end on the curl road, while the GUI thread is busy
// for 2 s: curl writes to a pipe the controller reads, so the ".part" never
// runs past the announcement's 16 MiB and the step falls back as for any
// unreadable announcement.
void TestDashboardDownload::endlessAnnouncementStopsWhileTheThreadIsBusy()
{
    INKVANE_MEASURE_PEAK_IN_CHILD(qint64(64) << 20);
    // 16 << 20 is 16,777,216 bytes, the most an announcement may have.
    constexpr qint64 bound = qint64(16) << 20;
    QSettings().setValue(QStringLiteral("update/server"), m_server.endlessUrl(QString()).toString().chopped(1));
    // Begun before the controller exists, so the file is watched from its first byte. The watch
    // has to go on while the GUI thread is held up below.
    const FileSizeWatch part(m_store + QStringLiteral("/manifest.json.part"));
    auto controller = makeController<CurlRoadController>(2);
    DashboardUpdateDialog *dialog = controller->updateDialog();
    QTest::mouseClick(dialogButton(dialog, QStringLiteral("Download")), Qt::LeftButton);
    // Keeps the event loop from running right after the start. Nobody reads the pipe in that time,
    // so curl fills it and has to wait, and nothing reaches the disk unchecked.
    keepThreadBusy(2000);
    QVERIFY(waitUntil([dialog] { return dialog->uiState() == DashboardUpdateDialog::Failed; }, 60000));
    QVERIFY2(statusOf(dialog).startsWith(QLatin1String("Could not read the release information (The server sent more "
                                                       "than 16 MB; the download was stopped.). No Dashboard 3.x")),
             qPrintable(statusOf(dialog)));
    // More than zero shows that the watch really saw the file; without that, a wrong path would
    // pass the upper limit unnoticed.
    QVERIFY2(part.largest() > 0 && part.largest() <= bound, qPrintable(QString::number(part.largest())));
    QVERIFY(!QFileInfo::exists(m_store + QStringLiteral("/manifest.json.part")));
    QVERIFY(!QFileInfo::exists(m_store + QStringLiteral("/manifest.json")));
}

// The announcement has a fixed name, so publishing again replaces the earlier one, while the
// bundle's name carries its version.
void TestDashboardDownload::publish(const QString &version, const QByteArray &bundle)
{
    const QString name = QStringLiteral("dash-%1.zip").arg(version);
    QVERIFY(m_server.addFile("downloadable-files/pi5-v3/" + name, bundle));
    QVERIFY(m_server.addFile("downloadable-files/pi5-v3/manifest.json", manifestFor(version, name, bundle)));
}

namespace {

// The kinds travel through the data table as int, because a Qt Test column of an enum type would
// first have to be declared as a metatype.
enum class HostileBundle { UnlistedEntry, RecordsOfOneEntry, PastTheFreeSpace };

// The program and its list, and one more entry of `size` zero bytes that
// the list names or not.
QByteArray bundleWithZeros(bool listed, qint64 size, int records)
{
    ReleaseArchive::Entries entries = releaseEntries(QStringLiteral("3.1.0"));
    // Index 0 is bundle.json. Its list is replaced by one that names the extra file too, with the
    // size and hash of its zeros, so the entry counts as an honest part of the release.
    if (listed)
        entries[0].second = ReleaseArchive::listingZerosToo(
            entries.at(0).second, QStringLiteral("extra.bin"), size,
            QJsonObject{{"dest", "/home/pi/Dashboard/extra.bin"}, {"mode", "0644"}});
    // The zeros are appended as a ready-made entry, so this code never builds a plain array of
    // their full size.
    QList<ZipBytes::Entry> packed = ReleaseArchive::byRule(entries);
    packed.append(ReleaseArchive::zerosEntry(QStringLiteral("extra.bin"), size));
    // Repeats the records of the extra entry. With 1 there is the one record; with 60,000 the same
    // file is claimed that many times.
    return ReleaseArchive::withRecordsRepeated(ZipBytes::archive(packed), QStringLiteral("extra.bin"), records);
}

} // namespace

void TestDashboardDownload::hostileBundlesAreRefusedBeforeTheirBytes_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("status");
    QTest::newRow("unlisted 2 GiB entry") << int(HostileBundle::UnlistedEntry)
                                          << "The Dashboard release is damaged (extra.bin).";
    // Each record claims 64 MiB, so 60,000 of them claim 3,840,000 MiB in all, from an archive
    // that stores the data once.
    QTest::newRow("60,000 records of one listed entry") << int(HostileBundle::RecordsOfOneEntry)
                                                        << "The Dashboard release is not a valid zip file.";
    QTest::newRow("listed claims past the disk's free space") << int(HostileBundle::PastTheFreeSpace)
                                                              << "Could not unpack dash-3.1.0.zip. Is the disk full?";
}

// A bundle whose SHA-256 the server itself announced, and that would write
// gigabytes, 3.75 TiB or more than the store's disk holds: refused on the
// download's own terms, before a byte past the listed files is written and
// at the cost of next to no work.
void TestDashboardDownload::hostileBundlesAreRefusedBeforeTheirBytes()
{
    QFETCH(int, kind);
    QFETCH(QString, status);
    // Declared ahead of the watch and the controller, so it is destroyed after them and the
    // store's disk stays mounted as long as they use it.
    std::unique_ptr<SmallDisk> disk;
    QByteArray bundle;
    switch (HostileBundle(kind)) {
    case HostileBundle::UnlistedEntry:
        // 2 GiB does not fit a 32-bit int, so the shift is done in 64 bits.
        bundle = bundleWithZeros(false, qint64(2) << 30, 1);
        break;
    case HostileBundle::RecordsOfOneEntry:
        bundle = bundleWithZeros(true, qint64(64) << 20, 60000);
        break;
    case HostileBundle::PastTheFreeSpace:
        QVERIFY2(!QStandardPaths::findExecutable("mount").isEmpty(), "mount is missing: run scripts/install-deps.sh");
        disk = std::make_unique<SmallDisk>(m_store, QStringLiteral("32m"));
        // Mounting needs rights that not every machine grants, so a refusal skips this row and
        // does not fail it.
        if (!disk->isMounted())
            QSKIP(qPrintable("no small tmpfs could be mounted (" + disk->refusal() + ")"));
        // 100 MiB, honest and listed, on a disk of 32 MiB.
        bundle = bundleWithZeros(true, qint64(100) << 20, 1);
        break;
    }
    publish(QStringLiteral("3.1.0"), bundle);
    // Watches the extra file in the work folder for the whole step, so a file that was written and
    // deleted again would still be noticed.
    const FileSizeWatch hostile(m_store + QStringLiteral("/3.1.0.new/extra.bin"));
    auto controller = makeController(2);
    DashboardUpdateDialog *dialog = controller->updateDialog();
    // Processor time is measured and not elapsed time, so a busy machine does not disturb the
    // result. Inflating gigabytes would take far more than the second allowed below.
    const qint64 processorBefore = ChildPeak::processorTimeMs();
    QTest::mouseClick(dialogButton(dialog, QStringLiteral("Download")), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(dialog->uiState(), DashboardUpdateDialog::Failed, 60000);
    const qint64 processorTime = ChildPeak::processorTimeMs() - processorBefore;
    QCOMPARE(statusOf(dialog), status);
    QVERIFY2(processorTime < 1000, qPrintable(QString::number(processorTime)));
    // -1 stands for a file that was not seen at all; even an empty one would count as 0.
    QCOMPARE(hostile.largest(), qint64(-1));
    QVERIFY(controller->currentReleaseVersion().isEmpty());
    QVERIFY(!QFileInfo::exists(m_store + QStringLiteral("/3.1.0")));
    // The announcement alone remains: neither the bundle, a partial file nor a work folder is left
    // in the store.
    QCOMPARE(ReleaseArchive::filesUnder(m_store), QStringList{QStringLiteral("manifest.json")});
    controller.reset();
}

// 256 MiB to unpack and hash twice: the GUI thread goes on with its events
// meanwhile, and sees the file grow between two of them, so the work is
// another thread's; the release is then the checked folder, and only it.
void TestDashboardDownload::bundleUnpacksAndIsCheckedOffTheGuiThread()
{
    // Large enough that writing and hashing span many of the 10 ms ticks below.
    constexpr qint64 size = qint64(256) << 20;
    publish(QStringLiteral("3.1.0"), bundleWithZeros(true, size, 1));
    auto controller = makeController(2);
    DashboardUpdateDialog *dialog = controller->updateDialog();
    const QString unpacking = m_store + QStringLiteral("/3.1.0.new/extra.bin");
    QElapsedTimer sinceTick;
    qint64 largestGap = 0;
    // -1 means that the file was not there at the last tick. Growth is counted just between two
    // ticks that both found it.
    qint64 lastSize = -1;
    int grownBetweenTicks = 0;
    bool bundleStarted = false;
    QList<int> unpackingProgress;
    const QProgressBar *bar = dialog->findChild<QProgressBar *>();
    QVERIFY(bar);
    QTimer tick;
    tick.setInterval(10);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        // Measuring starts with the bundle's own status text, so the fetch of the announcement is
        // left out.
        if (!bundleStarted && statusOf(dialog) == QLatin1String("Downloading Dashboard 3.1.0..."))
            bundleStarted = true;
        if (bundleStarted && dialog->uiState() == DashboardUpdateDialog::Downloading) {
            // The time since the last tick shows how long the event loop was held up; 10 ms is
            // what an idle thread would give.
            largestGap = std::max(largestGap, sinceTick.elapsed());
            // This size is the file's at this tick and hides the outer constant of the same name
            // inside the lambda. For a missing file it is 0, so existence is asked for separately
            // below.
            const qint64 size = QFileInfo(unpacking).size();
            if (lastSize >= 0 && size > lastSize)
                ++grownBetweenTicks;
            lastSize = QFileInfo::exists(unpacking) ? size : -1;
            // Notes the bar's value when it differs from the last one noted, and just while the
            // work folder holds the file, so the list shows the unpacking share alone.
            if (lastSize >= 0 && (unpackingProgress.isEmpty() || unpackingProgress.last() != bar->value()))
                unpackingProgress << bar->value();
        }
        // Restarted at every tick, measured or not, so the first gap that counts does not include
        // the time before the bundle began.
        sinceTick.restart();
    });
    sinceTick.start();
    tick.start();
    QTest::mouseClick(dialogButton(dialog, QStringLiteral("Download")), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(statusOf(dialog), QStringLiteral("Downloaded Dashboard 3.1.0"), 120000);
    tick.stop();
    QVERIFY(bundleStarted);
    // Work on the GUI thread would let no tick run between its start and its end, and the count
    // would stay at 0.
    QVERIFY2(grownBetweenTicks >= 2, qPrintable(QString::number(grownBetweenTicks)));
    // Generous: a busy machine can hold any thread back for a second; the
    // growth seen between two ticks is what shows the work is elsewhere.
    QVERIFY2(largestGap < 5000, qPrintable(QString::number(largestGap)));
    // The bar goes on from the download's share while the bundle unpacks.
    QVERIFY(!unpackingProgress.isEmpty());
    // Unpacking has the share from 95 to 99. The values must not go back, and the last must be
    // above 95, so a bar that stands still fails as well.
    QVERIFY2(std::is_sorted(unpackingProgress.cbegin(), unpackingProgress.cend()) && unpackingProgress.first() >= 95
                 && unpackingProgress.last() <= 99 && unpackingProgress.last() > 95,
             qPrintable(QString::number(unpackingProgress.first()) + ".." + QString::number(unpackingProgress.last())));
    QCOMPARE(controller->currentReleaseVersion(), QStringLiteral("3.1.0"));
    QCOMPARE(controller->currentReleaseFolder(), m_store + QStringLiteral("/3.1.0"));
    // The current files come in the order of bundle.json, and bundle.json does not list itself. It
    // shows up in the folder's contents below.
    QStringList listed;
    for (const DashboardBundleFile &file : controller->currentReleaseFiles())
        listed << file.path;
    QCOMPARE(listed, (QStringList{QStringLiteral("Dashboard"), QStringLiteral("extra.bin")}));
    QCOMPARE(ReleaseArchive::filesUnder(m_store + QStringLiteral("/3.1.0")),
             (QStringList{QStringLiteral("Dashboard"), QStringLiteral("bundle.json"), QStringLiteral("extra.bin")}));
    QCOMPARE(QFileInfo(m_store + QStringLiteral("/3.1.0/extra.bin")).size(), size);
    QVERIFY(!QFileInfo::exists(m_store + QStringLiteral("/3.1.0.new")));
    QVERIFY(!QFileInfo::exists(m_store + QStringLiteral("/dash-3.1.0.zip")));
}

// Cancel stops the worker at its next piece: nothing of the bundle stays,
// and no release becomes current behind the user's back.
void TestDashboardDownload::cancelWhileUnpackingKeepsNoRelease()
{
    publish(QStringLiteral("3.1.0"), bundleWithZeros(true, qint64(256) << 20, 1));
    auto controller = makeController(2);
    DashboardUpdateDialog *dialog = controller->updateDialog();
    const QString work = m_store + QStringLiteral("/3.1.0.new");
    QTest::mouseClick(dialogButton(dialog, QStringLiteral("Download")), Qt::LeftButton);
    // The extra file in the work folder shows that the download is over and the worker is writing,
    // so Cancel meets the unpacking and not the transfer.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(work + QStringLiteral("/extra.bin")), 60000);
    QTest::mouseClick(dialogButton(dialog, QStringLiteral("Cancel")), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(dialog->uiState(), DashboardUpdateDialog::Idle, 60000);
    // Polled, because the dialog can be idle before the worker has reached its next piece and
    // cleaned up.
    QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(work), 60000);
    QVERIFY(!QFileInfo::exists(m_store + QStringLiteral("/3.1.0")));
    QVERIFY(controller->currentReleaseVersion().isEmpty());
    // A second later the worker has long ended, and nothing of it showed.
    DashboardUpdateDialog::UiState later = DashboardUpdateDialog::Failed;
    QVERIFY(TestSupport::lookAfter(1000, [&] { later = dialog->uiState(); }));
    QCOMPARE(later, DashboardUpdateDialog::Idle);
    QVERIFY(controller->currentReleaseVersion().isEmpty());
    QVERIFY(!QFileInfo::exists(m_store + QStringLiteral("/3.1.0")));
}

void TestDashboardDownload::silentServerIsToldAsAStall_data()
{
    QTest::addColumn<int>("model");
    QTest::addColumn<QString>("status");
    // The two rows differ in what follows: the older program ends with the error itself, while a
    // 3.x announcement goes on to look for a release on this PC and finds none.
    QTest::newRow("legacy program") << 1 << "Download failed: The connection stopped responding.";
    QTest::newRow("3.x announcement")
        << 2
        << "Could not read the release information (The connection stopped responding.). No Dashboard 3.x release is "
           "on this PC yet, so there is nothing to install. Connect this PC to the internet and press Download again.";
}

// A server that sends its headers and then nothing: the step ends by itself,
// told as what happened, not as a cancel the user never asked for.
void TestDashboardDownload::silentServerIsToldAsAStall()
{
    QFETCH(int, model);
    QFETCH(QString, status);
    // A complete release is on the server, so a failure can come just from the silence and not
    // from a missing file.
    publish(QStringLiteral("3.1.0"), ZipBytes::archive(ReleaseArchive::byRule(releaseEntries(QStringLiteral("3.1.0")))));
    QSettings().setValue(QStringLiteral("update/server"), m_server.baseUrl() + QStringLiteral("/silent"));
    // The silence limit of 2 s lies far below the 60 s of the wait, so it is the controller that
    // ends the step.
    auto controller = makeController<QuicklyStalledController>(model);
    DashboardUpdateDialog *dialog = controller->updateDialog();
    QTest::mouseClick(dialogButton(dialog, QStringLiteral("Download")), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(dialog->uiState(), DashboardUpdateDialog::Failed, 60000);
    QCOMPARE(statusOf(dialog), status);
    QVERIFY(!QFileInfo::exists(sharedDataFolder() + QStringLiteral("/Dashboard.part")));
}

// The controller goes while its worker unpacks: it waits for the worker,
// which tells it nothing more, and neither the bundle nor its work folder
// stays behind.
void TestDashboardDownload::destroyedWhileUnpackingLeavesNothingBehind()
{
    publish(QStringLiteral("3.1.0"), bundleWithZeros(true, qint64(256) << 20, 1));
    auto controller = makeController(2);
    // A QPointer turns null when its object is destroyed, so it can be asked about the dialog
    // after the controller is gone.
    const QPointer<DashboardUpdateDialog> dialog = controller->updateDialog();
    const QString work = m_store + QStringLiteral("/3.1.0.new");
    QTest::mouseClick(dialogButton(dialog, QStringLiteral("Download")), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(work + QStringLiteral("/extra.bin")), 60000);
    // Returns once the worker has ended, so the folders can be looked at without polling.
    controller.reset();
    QVERIFY(dialog.isNull());
    // Whatever the worker posted before it stopped finds no controller.
    QVERIFY(TestSupport::lookAfter(500, [] {}));
    QVERIFY(!QFileInfo::exists(work));
    QVERIFY(!QFileInfo::exists(m_store + QStringLiteral("/3.1.0")));
    QCOMPARE(ReleaseArchive::filesUnder(m_store), QStringList{QStringLiteral("manifest.json")});
}

namespace {

// Bytes this process has read so far, by any of its threads.
qint64 bytesReadByThisProcess()
{
    // On Linux rchar counts what read calls returned, including data from the page cache, so a
    // file written a moment ago still counts in full. -1 tells that the figure could not be had.
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> lines = io.readAll().split('\n');
    for (const QByteArray &line : lines) {
        if (line.startsWith("rchar:"))
            return line.mid(6).trimmed().toLongLong();
    }
    return -1;
}

// The three ways a release can already be on this PC, passed as int like HostileBundle.
enum class LocalRelease { AnnouncedAgain, DownloadedBefore, Shipped };

} // namespace

void TestDashboardDownload::releasesOnThisPcAreCheckedOffTheGuiThread_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("status");
    QTest::newRow("downloaded before, announced again")
        << int(LocalRelease::AnnouncedAgain) << "Dashboard 3.1.0 was downloaded before and is ready.";
    // This text and the next begin with a blank because they are the end of a longer status that
    // first gives the reason why no announcement was read.
    QTest::newRow("downloaded before, no announcement")
        << int(LocalRelease::DownloadedBefore) << " Using Dashboard 3.1.0, downloaded before.";
    QTest::newRow("shipped with the program") << int(LocalRelease::Shipped)
                                              << " Using Dashboard 3.1.0, which came with Inkvane.";
}

// A release of 128 MiB already on this PC, hashed in full or unpacked from
// the bundle shipped with the program: the GUI thread goes on with its
// events meanwhile, and sees the bytes being read between two of them, so
// the work is another thread's.
void TestDashboardDownload::releasesOnThisPcAreCheckedOffTheGuiThread()
{
    QFETCH(int, kind);
    QFETCH(QString, status);
    constexpr qint64 size = qint64(128) << 20;
    const QByteArray bundle = bundleWithZeros(true, size, 1);
    const QString shipped = QCoreApplication::applicationDirPath() + QStringLiteral("/pi5-v3");
    // Removed for every kind, so that a shipped release is there just in the row that makes one.
    QDir(shipped).removeRecursively();
    auto controller = makeController(2);
    if (LocalRelease(kind) == LocalRelease::Shipped) {
        QVERIFY(QDir().mkpath(shipped));
        QVERIFY(TestSupport::writeFile(shipped + QStringLiteral("/dash-3.1.0.zip"), bundle));
        QVERIFY(TestSupport::writeFile(shipped + QStringLiteral("/manifest.json"),
                                       manifestFor("3.1.0", "dash-3.1.0.zip", bundle)));
    } else {
        // For both kinds that were downloaded before, the release is unpacked here, ahead of the
        // measurement. What is measured later is the checking of it.
        const QString zip = m_dir->filePath(QStringLiteral("stored.zip"));
        QVERIFY(TestSupport::writeFile(zip, bundle));
        QString error;
        QVERIFY2(controller->unpackRelease(zip, QStringLiteral("3.1.0"), &error), qPrintable(error));
    }
    // Publishing is the one difference between the two: without it init() has left the server with
    // no announcement, and the controller falls back to the store.
    if (LocalRelease(kind) == LocalRelease::AnnouncedAgain)
        publish(QStringLiteral("3.1.0"), bundle);
    DashboardUpdateDialog *dialog = controller->updateDialog();
    QElapsedTimer sinceTick;
    qint64 largestGap = 0;
    // What the process had read at each tick: work on the GUI thread reads
    // everything between two ticks, work elsewhere is seen half done.
    QVector<qint64> readAtTicks;
    QTimer tick;
    tick.setInterval(10);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        largestGap = std::max(largestGap, sinceTick.elapsed());
        readAtTicks << bytesReadByThisProcess();
        sinceTick.restart();
    });
    // Taken before the click, so reading done during the preparation above does not count. The
    // check after it ends the test where the system offers no such figure.
    readAtTicks << bytesReadByThisProcess();
    QVERIFY(readAtTicks.first() >= 0);
    sinceTick.start();
    tick.start();
    QTest::mouseClick(dialogButton(dialog, QStringLiteral("Download")), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(statusOf(dialog).endsWith(status), 120000);
    tick.stop();
    // Done before the results are judged, since a failed check leaves the function and the folder
    // would be there for other tests.
    QDir(shipped).removeRecursively();
    // Counted from the whole read, not from what one tick sees: on a busy
    // machine the reading may go slower than a megabyte a tick.
    const qint64 first = readAtTicks.first();
    const qint64 total = readAtTicks.last() - first;
    // At least 64 MiB of the 128 MiB file must have been read; otherwise the release was taken
    // over without its contents being looked at.
    QVERIFY2(total >= size / 2, qPrintable(QString::number(total)));
    // Counts the ticks that saw between a tenth and nine tenths of the reading done. With 200 MiB
    // in all these are the ticks between 20 and 180 MiB.
    const auto halfDone = std::count_if(readAtTicks.cbegin(), readAtTicks.cend(), [&](qint64 read) {
        return read - first > total / 10 && read - first < total - total / 10;
    });
    // One such tick is enough. Had the GUI thread done the reading, the figure would have jumped
    // from near the start to near the end without a tick between.
    QVERIFY2(halfDone >= 1, qPrintable(QString::number(readAtTicks.size()) + " ticks"));
    // Generous, as in the download's test above: a busy machine can hold
    // any thread back for a second.
    QVERIFY2(largestGap < 5000, qPrintable(QString::number(largestGap)));
    QCOMPARE(controller->currentReleaseVersion(), QStringLiteral("3.1.0"));
    QCOMPARE(controller->currentReleaseFolder(), m_store + QStringLiteral("/3.1.0"));
    QCOMPARE(QFileInfo(m_store + QStringLiteral("/3.1.0/extra.bin")).size(), size);
    // The ready message is followed by the address step, as after a real download.
    QTRY_COMPARE_WITH_TIMEOUT(dialog->uiState(), DashboardUpdateDialog::EnterIp, 30000);
}

INKVANE_TEST_MAIN(TestDashboardDownload)
#include "tst_dashboarddownload.moc"
