/*
 * Drives the Dashboard updater's address check against a local sshd that plays the Pi, and reads
 * the outcome from the dialog and from what the check leaves on disk and in the settings. A test
 * sets an address, starts the check by button or by name, and waits for the status text and the
 * Upgrade button; the controller's recorded logins, runs and commands then show how the result
 * came about. The sshd and the stored host keys outlast a single test, while the controller and
 * the log watch are rebuilt for each one. Tests that depend on a known or forgotten key therefore
 * set that up themselves, and the tests that change the sshd or its key bring it back to a usable
 * state.
 */
#include "common/DashboardRig.h"
#include "common/FakeDashboard.h"
#include "common/SshdFixture.h"
#include "common/TestMain.h"
#include "common/TestSupport.h"

#include "app/AppSettings.h"
#include "app/SharedDataFolder.h"
#include "machine/PiTransfer.h"
#include "update/DashboardUpdateController.h"
#include "update/DashboardUpdateDialog.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>

#include <memory>

namespace {

// Upper limit in milliseconds for the polled checks. A condition that holds earlier ends the wait
// at once, so a generous value costs time just when a test fails.
constexpr int checkWait = 60000;

// The exact status of a check that passed in full. It is compared as a whole, so a change of the
// wording in the dialog has to be made here too.
const char verifiedText[] = "Valid IP : Ok";

// The tests take this file as the evidence that an address was kept: a verified login writes it,
// and a refused or unverified one must leave it absent.
QString hostIdPath()
{
    return sharedDataFolder() + QStringLiteral("/hostID.txt");
}

bool writeFile(const QString &path, const QByteArray &data, bool executable = false)
{
    return executable ? writeExecutable(path, data) : TestSupport::writeFile(path, data);
}

} // namespace

class TestDashboardCheck : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void emptyAddressDoesNothing();
    void invalidAddressKeepsUpgrade_data();
    void invalidAddressKeepsUpgrade();
    void refusedPortIsProbedThenRefused();
    void loginTestAnswers_data();
    void loginTestAnswers();
    void verifiedLoginKeepsAddress();
    void changedHostKeyIsRefusedUntilForgotten();
    void installedDashboard_data();
    void installedDashboard();
    void quotedTextStaysOneWord();

private:
    DashboardUpdateDialog *dialog() const { return controller->updateDialog(); }
    // Sets the text from code and finds the field by its object name, so renaming the field in the
    // dialog breaks the tests at this one place.
    void setAddress(const QString &text) { dialog()->findChild<QLineEdit *>(QStringLiteral("dashboardIpEdit"))->setText(text); }
    QPushButton *upgradeButton() const { return dialog()->findChild<QPushButton *>(QStringLiteral("upgradeButton")); }
    // isHidden() looks at the button's own flag. isVisible() would also be false whenever the
    // dialog itself is not on screen, and the tests that start the check by name need not show it.
    bool upgradeShown() const { return !upgradeButton()->isHidden(); }
    // A QVERIFY2 inside a helper leaves just the helper. The failure is recorded with the button's
    // name, but the calling test goes on with its next line.
    void click(const char *name) { QVERIFY2(clickDashboardButton(dialog(), QLatin1String(name)), name); }
    // Calls the slot by name through the meta-object, which works whatever its C++ access is. The
    // controller lives in the test's own thread, so the call runs before this returns, and later
    // steps arrive through the event loop.
    void check() { QMetaObject::invokeMethod(controller.get(), "checkIpAddress"); }
    // A stand-in TF.cmd that answers as a failing or odd login would.
    void standInLogin(const QByteArray &out, const QByteArray &err, int exitCode);
    // Builds a release folder for the version and has the controller check it, so a later
    // comparison or upgrade has something to work with.
    void useRelease(const QString &version);

    // Declared before the controller that is built with it. Members are destroyed in reverse
    // order, so the controller is gone before the sshd.
    SshdFixture sshd;
    std::unique_ptr<TestDashboardController> controller;
    std::unique_ptr<SecretLogWatch> secretWatch;
    // Holds one folder for each version asked for, shared by the tests of this class and removed
    // with it.
    QTemporaryDir releases;
};

// When a check fails here, Qt Test skips the test functions, so a missing sshd shows as one clear
// error and not as a row of timeouts. Asking for a fake program now brings out a problem in making
// one before any test relies on it.
void TestDashboardCheck::initTestCase()
{
    QVERIFY2(sshd.start(), qPrintable(sshd.errorString()));
    QVERIFY(!fakeDashboardProgram(QStringLiteral("3.2.0")).isEmpty());
}

// Puts the Pi's side and this PC's side back to a known start: no kept address, no service, no run
// state and no installed program. Stored host keys are not touched, so a test that needs a first
// contact forgets the key itself.
void TestDashboardCheck::init()
{
    AppSettings::setSshPassword(QStringLiteral("s3cret-pi-word"));
    // Ends an earlier watch before the next one is made. Assigning alone would construct the new
    // watch while the old one still existed, which can happen when cleanup() stopped at a failed
    // check.
    secretWatch.reset();
    secretWatch = std::make_unique<SecretLogWatch>(AppSettings::sshPassword());
    controller = std::make_unique<TestDashboardController>(sshd);
    controller->setWatchdogs(20000, 20000, 30000);
    // With the file gone beforehand, its presence after a check can come just from the test that
    // is running.
    QFile::remove(hostIdPath());
    sshd.setDashboardServiceInstalled(false);
    sshd.setDashboardStatus(QByteArray());
    QFile::remove(sshd.piFile(QStringLiteral("/home/pi/Dashboard/Dashboard")));
}

// Looks at the controller's gathered problems and at the log watch while both still exist, then
// drops them. The watch covers the whole test, so a password logged at any step up to here fails
// it.
void TestDashboardCheck::cleanup()
{
    QVERIFY2(controller->problems().isEmpty(), qPrintable(controller->problems().join(QLatin1Char('\n'))));
    QVERIFY2(!secretWatch->seen(), "the SSH password stood in a log line");
    secretWatch.reset();
    controller.reset();
    sshd.clearAnswers();
}

// The answer's two streams are stored as files beside the script and copied out with cat. Their
// bytes thus need no shell quoting, and a row may hold any text, including none.
void TestDashboardCheck::standInLogin(const QByteArray &out, const QByteArray &err, int exitCode)
{
    const QString path = QDir(controller->folder()).filePath(QStringLiteral("TF.cmd"));
    QFile::remove(path);
    QVERIFY(writeFile(path + QStringLiteral(".out"), out));
    QVERIFY(writeFile(path + QStringLiteral(".err"), err));
    // The script finds its answer files through its own path, so it does not depend on the working
    // directory. The second cat is sent to stderr, and the last line sets the exit code the
    // controller sees.
    QVERIFY(writeFile(path, QStringLiteral("cat \"$(dirname \"$0\")/TF.cmd.out\"\n"
                                           "cat \"$(dirname \"$0\")/TF.cmd.err\" >&2\n"
                                           "exit %1\n")
                                .arg(exitCode)
                                .toUtf8()));
}

// Size and hash are taken from the same bytes that are written, so the folder passes the
// controller's check. Changing the program without rebuilding the list would make checkRelease()
// refuse it.
void TestDashboardCheck::useRelease(const QString &version)
{
    const QString folder = releases.filePath(version);
    const QByteArray program = fakeDashboardProgram(version);
    QVERIFY(writeFile(folder + QStringLiteral("/Dashboard"), program, true));
    // JSON numbers are doubles in Qt, hence the cast of the size; whole numbers of this magnitude
    // are held exactly.
    const QJsonArray files{QJsonObject{{"path", "Dashboard"},
                                       {"dest", "/home/pi/Dashboard/Dashboard"},
                                       {"mode", "0755"},
                                       {"size", double(program.size())},
                                       {"sha256", QString::fromLatin1(QCryptographicHash::hash(
                                                      program, QCryptographicHash::Sha256).toHex())}}};
    QVERIFY(writeFile(folder + QStringLiteral("/bundle.json"),
                      QJsonDocument(QJsonObject{{"version", version}, {"files", files}}).toJson()));
    QString error;
    QVERIFY2(controller->checkRelease(folder, &error), qPrintable(error));
}

// An address of spaces counts as empty. The status is set to a marker word first, so an error
// message would show as a change, and the empty login list shows that no connection was tried.
void TestDashboardCheck::emptyAddressDoesNothing()
{
    dialog()->setStatus(QStringLiteral("before"));
    setAddress(QStringLiteral("   "));
    click("checkIpBtn");
    QCOMPARE(dialog()->statusText(), QStringLiteral("before"));
    QVERIFY(controller->loginArguments().isEmpty());
}

void TestDashboardCheck::invalidAddressKeepsUpgrade_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("upgradeBefore");
    // 300 does not fit an octet, and ::1 is a valid address but not an IPv4 one. The button's
    // earlier state differs between the rows, so both shown and hidden are seen to survive.
    QTest::newRow("octet past 255") << QStringLiteral("192.168.1.300") << true;
    QTest::newRow("IPv6") << QStringLiteral("::1") << false;
    QTest::newRow("host name") << QStringLiteral("raspberrypi") << true;
}

// A format error is answered within the click, so the results are read without waiting. Unlike a
// failed login, it leaves the Upgrade button as it was and starts no login.
void TestDashboardCheck::invalidAddressKeepsUpgrade()
{
    QFETCH(QString, address);
    QFETCH(bool, upgradeBefore);
    dialog()->setUpgradeVisible(upgradeBefore);
    setAddress(address);
    click("checkIpBtn");
    QCOMPARE(dialog()->statusText(), QStringLiteral("Invalid IP format"));
    QCOMPARE(upgradeShown(), upgradeBefore);
    QVERIFY(controller->loginArguments().isEmpty());
}

void TestDashboardCheck::refusedPortIsProbedThenRefused()
{
    // With the controller's sshd stopped, the probe fails and the real login
    // test is refused at the same port.
    sshd.stop();
    // This goes through the loopback address, where a closed port is refused at once and does not
    // time out.
    setAddress(QStringLiteral("127.0.0.1"));
    dialog()->setUpgradeVisible(true);
    check();
    QTRY_COMPARE_WITH_TIMEOUT(dialog()->statusText(), QStringLiteral("SSH refused. Is SSH enabled on Pi?"), checkWait);
    // Comparing with a list of one entry also fixes the count: the failed probe leads to a single
    // login attempt, made while this notice is shown.
    QCOMPARE(controller->loginStatuses(), QStringList{QStringLiteral("Probe failed, trying anyway...")});
    // Waited for, so that the test does not depend on the button being hidden in the same step as
    // the text changes.
    QTRY_VERIFY_WITH_TIMEOUT(!upgradeShown(), checkWait);
    QVERIFY(!QFile::exists(hostIdPath()));
    // Back on the same port (with a new key, which the next test forgets).
    QVERIFY2(sshd.replaceHostKey(), qPrintable(sshd.errorString()));
}

// The rows pin down how stdout, stderr and exit code are weighed. Known phrases on stderr choose
// the message, other text on stderr fails the check, and a marker counts with exit code 0 just
// when stderr is empty.
void TestDashboardCheck::loginTestAnswers_data()
{
    QTest::addColumn<QByteArray>("out");
    QTest::addColumn<QByteArray>("err");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("status");
    QTest::addColumn<bool>("upgrade");

    // DENIED in capitals still has to be recognised, so the phrase is matched without regard to
    // case.
    QTest::newRow("password in other case") << QByteArray() << QByteArray("FATAL ERROR: permission DENIED (publickey)\n")
                                            << 1 << QStringLiteral("Password rejected. Pi password may have changed.")
                                            << false;
    QTest::newRow("timed out") << QByteArray() << QByteArray("FATAL ERROR: Network error: Connection timed out\n") << 1
                               << QStringLiteral("Timed out. Host unreachable or wrong IP.") << false;
    QTest::newRow("unmatched") << QByteArray() << QByteArray("something unexpected happened\n") << 1
                               << QStringLiteral("Check failed") << false;
    // Marker and exit code are both right here, yet one line on stderr is enough to fail the
    // check.
    QTest::newRow("error text with a clean exit") << QByteArray("__HALVIK_OK__\n") << QByteArray("odd warning\n") << 0
                                                  << QStringLiteral("Check failed") << false;
    // The marker, unlike the error phrases, is matched by case. A clean exit without it allows the
    // upgrade but is told as unverified, and the address is not kept.
    QTest::newRow("marker in other case") << QByteArray("__halvik_ok__\n") << QByteArray() << 0
                                          << QStringLiteral("IP OK (unverified)") << true;
    // The right marker does not outweigh a failing exit code.
    QTest::newRow("marker with exit 1") << QByteArray("__HALVIK_OK__\n") << QByteArray() << 1
                                        << QStringLiteral("Check failed") << false;
}

// Replaces the login script in the controller's folder and runs a normal check, so each row meets
// the same code path as a real login up to the answer itself.
void TestDashboardCheck::loginTestAnswers()
{
    QFETCH(QByteArray, out);
    QFETCH(QByteArray, err);
    QFETCH(int, exitCode);
    QFETCH(QString, status);
    QFETCH(bool, upgrade);
    standInLogin(out, err, exitCode);
    // Starts from the opposite of what is expected. A check that never touched the button would
    // otherwise pass in the rows that expect its current state.
    dialog()->setUpgradeVisible(!upgrade);
    setAddress(QStringLiteral(" 127.0.0.1 "));
    check();
    QTRY_COMPARE_WITH_TIMEOUT(upgradeShown(), upgrade, checkWait);
    QTRY_COMPARE_WITH_TIMEOUT(dialog()->statusText(), status, checkWait);
    // One login in every row: neither a failure nor an unverified answer is tried again.
    QCOMPARE(controller->loginArguments().size(), 1);
    QCOMPARE(controller->loginArguments().constFirst(),
             (QStringList{QStringLiteral("TF.cmd"), QStringLiteral("pi@127.0.0.1")}));
    // Only a verified login is kept.
    QVERIFY(!QFile::exists(hostIdPath()));
}

// Covers a first contact from end to end: the key is learnt, the login is verified, and the
// address replaces the one kept before.
void TestDashboardCheck::verifiedLoginKeepsAddress()
{
    // The settings may hold a key from an earlier test, and that test may have changed the
    // server's key since. Forgetting it makes this a true first contact.
    PiTransfer().forgetHostKey(QStringLiteral("127.0.0.1"));
    // An older address with a newline stands in the file. The exact comparison below shows that
    // the file is replaced, not appended to, and that the new address has no newline.
    QVERIFY(writeFile(hostIdPath(), "10.0.0.9\n"));
    setAddress(QStringLiteral("127.0.0.1"));
    check();
    QTRY_COMPARE_WITH_TIMEOUT(dialog()->statusText(), QString::fromLatin1(verifiedText), checkWait);
    QVERIFY(upgradeShown());
    QCOMPARE(TestSupport::readFile(hostIdPath()), QByteArray("127.0.0.1"));
    // The first contact trusted the controller's key, without ever answering a question.
    QCOMPARE(AppSettings::sshHostKey(QStringLiteral("127.0.0.1")), sshd.hostKeyFingerprint());
    // The first contact takes two logins, against the single one in loginTestAnswers().
    QCOMPARE(controller->loginArguments().size(), 2);
    // A Pi 4 runs no installed-Dashboard read.
    QVERIFY(controller->runs().isEmpty());
}

// Goes through three stages: a verified login that stores the key, a changed key that blocks both
// check and upgrade, and a fresh start once the stored key is forgotten.
void TestDashboardCheck::changedHostKeyIsRefusedUntilForgotten()
{
    setAddress(QStringLiteral("127.0.0.1"));
    check();
    QTRY_COMPARE_WITH_TIMEOUT(dialog()->statusText(), QString::fromLatin1(verifiedText), checkWait);

    QVERIFY2(sshd.replaceHostKey(), qPrintable(sshd.errorString()));
    // The first check wrote this file. It is removed so that its absence after the second check
    // proves that the refused login kept nothing.
    QFile::remove(hostIdPath());
    check();
    QTRY_COMPARE_WITH_TIMEOUT(dialog()->statusText(), QStringLiteral("Host key mismatch. Pi may have been reimaged."),
                              checkWait);
    QTRY_VERIFY_WITH_TIMEOUT(!upgradeShown(), checkWait);
    QVERIFY(!QFile::exists(hostIdPath()));
    // The stored fingerprint is still the old one: a mismatch must not make the new key the
    // accepted one.
    QVERIFY(AppSettings::sshHostKey(QStringLiteral("127.0.0.1")) != sshd.hostKeyFingerprint());

    // An upgrade pressed all the same reaches nothing on the controller.
    useRelease(QStringLiteral("3.3.0"));
    click("Pi 5");
    click("3.0 and above");
    click("upgradeButton");
    // Just the start is compared, because the reason that follows depends on the failed login.
    QTRY_VERIFY_WITH_TIMEOUT(dialog()->statusText().startsWith(QLatin1String("Failed: Preparation failed: ")),
                             checkWait);
    // Other steps may have been tried before the upgrade gave up, so the runs need not be empty;
    // what must not be among them is a file copy.
    for (const TestDashboardController::Run &run : controller->runs())
        QVERIFY(run.operation != PiTransfer::CopyFile);
    QVERIFY(!QFileInfo::exists(sshd.piFile(QStringLiteral("/home/pi/.inkvane_ota_v3"))));

    PiTransfer().forgetHostKey(QStringLiteral("127.0.0.1"));
    // Back to the Pi 4 choice, where no installed Dashboard is read. With Pi 5 the status would go
    // on to the version found and not stay at the verified text.
    click("Pi 4");
    check();
    QTRY_COMPARE_WITH_TIMEOUT(dialog()->statusText(), QString::fromLatin1(verifiedText), checkWait);
    QCOMPARE(AppSettings::sshHostKey(QStringLiteral("127.0.0.1")), sshd.hostKeyFingerprint());
    QCOMPARE(TestSupport::readFile(hostIdPath()), QByteArray("127.0.0.1"));
}

// Each row joins the user's version choice with what the Pi holds: a service or none, a program
// version, and a run state. shownVersion is listed apart from upgrade because a version can be
// shown although the upgrade is refused.
void TestDashboardCheck::installedDashboard_data()
{
    QTest::addColumn<bool>("v3Choice");
    QTest::addColumn<bool>("service");
    QTest::addColumn<QString>("installed");
    QTest::addColumn<QByteArray>("runState");
    QTest::addColumn<QString>("release");
    QTest::addColumn<QString>("status");
    QTest::addColumn<bool>("upgrade");
    QTest::addColumn<QString>("shownVersion");

    QTest::newRow("same version") << true << true << QStringLiteral("3.2.0") << QByteArray("idle")
                                  << QStringLiteral("3.2.0")
                                  << QStringLiteral("The Pi runs Dashboard 3.2.0. It is the same version - Upgrade "
                                                    "installs it again.")
                                  << true << QStringLiteral("3.2.0");
    // Versions are compared number by number: 10 is greater than 9, while as text 3.10.0 would
    // sort before 3.9.0. A newer version on the Pi is told to the user but does not take Upgrade
    // away.
    QTest::newRow("newer on the Pi") << true << true << QStringLiteral("3.10.0") << QByteArray() << QStringLiteral("3.9.0")
                                     << QStringLiteral("The Pi runs Dashboard 3.10.0. The Pi has a newer version than "
                                                       "the download.")
                                     << true << QStringLiteral("3.10.0");
    // The versions are equal, as in the first row, so the running job alone is what hides the
    // button.
    QTest::newRow("running a job") << true << true << QStringLiteral("3.2.0") << QByteArray("running")
                                   << QStringLiteral("3.2.0")
                                   << QStringLiteral("The machine is running a job. Update when it has finished, then "
                                                     "press Check again.")
                                   << false << QStringLiteral("3.2.0");
    // A 3.x program without its service is not enough for the 3.x way of updating. The version
    // that was found is shown all the same.
    QTest::newRow("no service") << true << false << QStringLiteral("3.1.0") << QByteArray() << QStringLiteral("3.2.0")
                                << QStringLiteral("This Pi does not have Dashboard 3.x (no dashboard service or no "
                                                  "version in /home/pi/Dashboard). Choose Version \"Below 3.0\" "
                                                  "instead.")
                                << false << QStringLiteral("3.1.0");
    // With the wrong choice for this Pi the version appears in the message but not in the dialog's
    // version field.
    QTest::newRow("below 3.0 chosen") << false << true << QStringLiteral("3.2.0") << QByteArray()
                                      << QStringLiteral("3.2.0")
                                      << QStringLiteral("This Pi runs Dashboard 3.2.0 as a service. Choose Version "
                                                        "\"3.0 and above\" to update it.")
                                      << false << QString();
    QTest::newRow("below 3.0 without a service") << false << false << QString() << QByteArray()
                                                 << QStringLiteral("3.2.0") << QString::fromLatin1(verifiedText)
                                                 << true << QString();
}

void TestDashboardCheck::installedDashboard()
{
    QFETCH(bool, v3Choice);
    QFETCH(bool, service);
    QFETCH(QString, installed);
    QFETCH(QByteArray, runState);
    QFETCH(QString, release);
    QFETCH(QString, status);
    QFETCH(bool, upgrade);
    QFETCH(QString, shownVersion);

    useRelease(release);
    // init() has removed the program from the Pi's files, so an empty version means that none is
    // installed.
    if (!installed.isEmpty())
        QVERIFY(writeFile(sshd.piFile(QStringLiteral("/home/pi/Dashboard/Dashboard")), fakeDashboardProgram(installed),
                          true));
    sshd.setDashboardServiceInstalled(service);
    sshd.setDashboardStatus(runState);

    click("Pi 5");
    click(v3Choice ? "3.0 and above" : "Below 3.0");
    // Set to the opposite of the expected state, so that the check has to change the button.
    dialog()->setUpgradeVisible(!upgrade);
    setAddress(QStringLiteral("127.0.0.1"));
    check();
    QTRY_COMPARE_WITH_TIMEOUT(dialog()->statusText(), status, checkWait);
    QCOMPARE(upgradeShown(), upgrade);
    QCOMPARE(dialog()->installedVersion(), shownVersion);
    // Version, service and run state are learnt in a single run on the Pi, and the user is told of
    // it before it starts.
    QCOMPARE(controller->runs().size(), 1);
    QCOMPARE(controller->runs().constFirst().statusAtStart,
             QStringLiteral("Reading the Dashboard installed on the Pi..."));
    QVERIFY(controller->commands().constFirst().startsWith(QLatin1String("bash -lc '")));
}

// The text holds the characters a shell treats specially: both kinds of quote, a dollar sign,
// backticks, a backslash and spaces. It has to come out unchanged, with nothing expanded or run.
void TestDashboardCheck::quotedTextStaysOneWord()
{
    const QString text = QStringLiteral("it's a 'b' \"c\" $HOME `x` \\ end");
    QCOMPARE(DashboardUpdateController::shellQuote(QStringLiteral("abc")), QStringLiteral("'abc'"));
    QCOMPARE(DashboardUpdateController::bashCommand(QStringLiteral("echo a")), QStringLiteral("bash -lc 'echo a'"));
    // Through two shells, as on the controller: sh -c "bash -lc '...'".
    QProcess shell;
    // shellQuote() protects the text for bash, and bashCommand() quotes the whole command once
    // more for sh. Each shell takes off one layer.
    shell.start(QStringLiteral("/bin/sh"),
                {QStringLiteral("-c"), DashboardUpdateController::bashCommand(
                                           QStringLiteral("printf '%s|' ") + DashboardUpdateController::shellQuote(text))});
    QVERIFY(shell.waitForFinished(checkWait));
    // printf repeats its format for each argument, so the single bar at the end proves one word: a
    // text split in two would give "a|b|".
    QCOMPARE(QString::fromUtf8(shell.readAllStandardOutput()), text + QLatin1Char('|'));
}

// The class is declared in a .cpp file, so the code moc generates for it has to be included below
// it.
INKVANE_TEST_MAIN(TestDashboardCheck)
#include "tst_dashboardcheck.moc"
