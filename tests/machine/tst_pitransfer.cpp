/*
 * Drives PiTransfer through real plink and pscp runs against a local SSH server, and through a
 * small script where the real tools cannot show a case. A test starts an operation, waits for the
 * finished signal and then compares the result with what TestPiTransfer recorded: the runs, their
 * command lines and the password files. The server and the stored settings are shared by all
 * tests, so init() resets both before each one. Tests that are not about the first login store the
 * server's host key beforehand, which keeps them to a single run.
 */
#include "common/TestMain.h"

#include "app/AppSettings.h"
#include "common/SshdFixture.h"
#include "common/TestPiTransfer.h"
#include "common/TestSupport.h"

#include <QDir>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>

namespace {

// Host keys are stored under this text, so tests have to use the same spelling when they store,
// read or forget one.
const QString kHost = QStringLiteral("127.0.0.1");

// The arguments of one finished signal. If finished is still false the signal never came, which is
// different from an operation that ended with ok false; tests therefore check it first.
struct Outcome
{
    bool finished = false;
    int operation = -1;
    bool ok = false;
    QString output;
    QString error;
};

// Starts an operation and waits for its end; a first login runs the tool
// twice, so the wait is generous.
template<typename Start>
Outcome runOperation(PiTransfer &transfer, Start start, int timeoutMs = 60000)
{
    // Has to exist before start(), because a refusal is signalled from inside the call and would
    // otherwise be missed.
    QSignalSpy spy(&transfer, &PiTransfer::finished);
    start();
    Outcome outcome;
    // wait() waits for a further signal, so it must be skipped when one has already arrived, or an
    // immediate refusal would look like a timeout.
    if (spy.isEmpty() && !spy.wait(timeoutMs))
        return outcome;
    const QList<QVariant> args = spy.takeFirst();
    outcome.finished = true;
    outcome.operation = args.at(0).value<PiTransfer::Operation>();
    outcome.ok = args.at(1).toBool();
    outcome.output = args.at(2).toString();
    outcome.error = args.at(3).toString();
    return outcome;
}

// Global because a Qt message handler is a plain function pointer and cannot carry an object
// along.
QStringList capturedLog;
QtMessageHandler previousHandler = nullptr;

void captureMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    capturedLog.append(message);
    // Messages are passed on so that the test log stays complete. The pointer is null until the
    // install call has returned, so a message in that moment is just recorded.
    if (previousHandler)
        previousHandler(type, context, message);
}

} // namespace

// Each slot is a test of its own, and the _data slots supply rows to the slot named without the
// suffix. QTest calls initTestCase() once, then init() before every test and every row.
class TestSshTransfer : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();

    void firstLoginTrustsTheKeyOnce();
    void passwordOnlyInAPrivateFile();
    void refusedKeyGivesTheToolsText();
    void loginOutcomes_data();
    void loginOutcomes();
    void uploadAndSizeCheck();
    void remoteNames_data();
    void remoteNames();
    void silentMachineTimesOut();
    void outputBeyondLimitStops_data();
    void outputBeyondLimitStops();
    void uploadProgress();
    void missingToolsAreNamed();
    void startWhileBusyIsRefused();
    void cancelEndsTheTool();
    void changedHostKeyIsRefusedUntilForgotten();

private:
    // One server for the whole run. Answers, silences and a replaced host key are set on it and
    // not on the transfer object, so they outlast the test's local objects.
    SshdFixture m_sshd;
};

void TestSshTransfer::initTestCase()
{
    // QSettings() without arguments finds its store through these two names, so they are set here,
    // before the first init() uses it.
    QCoreApplication::setOrganizationName(QStringLiteral("Halvik"));
    QCoreApplication::setApplicationName(QStringLiteral("Inkvane"));
    // A failure in this function makes QTest skip all the tests, so none of them has to check that
    // the server is up.
    QVERIFY2(m_sshd.start(), qPrintable(m_sshd.errorString()));
    QVERIFY(m_sshd.writeCommandPort("8888\n"));
}

void TestSshTransfer::init()
{
    // A host key left from an earlier test would save the next one its trust step and upset the
    // counted runs.
    QSettings().clear();
    m_sshd.clearAnswers();
}

// An unknown key costs one extra run: the first fails and reveals the fingerprint, the second
// repeats the command with that key pinned. Afterwards the key comes from the settings.
void TestSshTransfer::firstLoginTrustsTheKeyOnce()
{
    TestPiTransfer transfer(m_sshd);
    QSignalSpy finished(&transfer, &PiTransfer::finished);
    // Has to be announced before the login. QTest fails the test if the message does not appear,
    // so this also checks that the trust is logged.
    QTest::ignoreMessage(QtInfoMsg, qPrintable(QStringLiteral("[transfer] 127.0.0.1: trusting its key %1 and trying again")
                                                   .arg(m_sshd.hostKeyFingerprint())));
    const Outcome login = runOperation(transfer, [&] { transfer.login(kHost); });
    QVERIFY(login.finished);
    QVERIFY2(login.ok, qPrintable(login.error));
    QCOMPARE(login.operation, int(PiTransfer::Login));
    QCOMPARE(login.output, QStringLiteral("__INKVANE_OK__"));

    const QList<TestPiTransfer::Started> runs = transfer.started();
    // Two runs of the tool, yet one finished signal: the retry stays inside the operation.
    QCOMPARE(runs.size(), 2);
    QVERIFY(!runs.at(0).command.arguments.contains(QStringLiteral("-hostkey")));
    const QStringList second = runs.at(1).command.arguments;
    const int key = second.indexOf(QStringLiteral("-hostkey"));
    QVERIFY(key >= 0);
    // value() gives an empty string where the index is past the end, so a -hostkey without a key
    // fails the comparison instead of asserting.
    QCOMPARE(second.value(key + 1), m_sshd.hostKeyFingerprint());
    QCOMPARE(runs.at(1).timeoutMs, 15000);
    QCOMPARE(AppSettings::sshHostKey(kHost), m_sshd.hostKeyFingerprint());

    // The next operation carries the key from its first run.
    const Outcome port = runOperation(transfer, [&] { transfer.readCommandPort(kHost); });
    QVERIFY2(port.ok, qPrintable(port.error));
    // The port file ends in a line break, which must not reach the caller.
    QCOMPARE(port.output, QStringLiteral("8888"));
    QCOMPARE(transfer.started().size(), 3);
    QVERIFY(transfer.started().at(2).command.arguments.contains(m_sshd.hostKeyFingerprint()));
    QCOMPARE(transfer.started().at(2).command.arguments.constLast(), QStringLiteral("cat /home/pi/port.txt"));

    // A new transfer object (the next start of the program) trusts the stored key.
    TestPiTransfer later(m_sshd);
    QVERIFY(runOperation(later, [&] { later.login(kHost); }).ok);
    QCOMPARE(later.started().size(), 1);
    // One for the login and one for the port. The second object's login is not seen by this spy.
    QCOMPARE(finished.count(), 2);
    QVERIFY2(transfer.problems().isEmpty(), qPrintable(transfer.problems().join(QLatin1Char('\n'))));
}

// Checks the three places a password could leak to: the command line, the log and a file left on
// disk.
void TestSshTransfer::passwordOnlyInAPrivateFile()
{
    const QString password = QStringLiteral("Kelp-7731-secret");
    AppSettings::setSshPassword(password);
    capturedLog.clear();
    // Installed before the first operation so that everything logged during both of them is looked
    // through.
    previousHandler = qInstallMessageHandler(captureMessage);

    TestPiTransfer transfer(m_sshd);
    const Outcome login = runOperation(transfer, [&] { transfer.login(kHost); });
    const QString name = QStringLiteral("inkvane-job-test.txt");
    QVERIFY(TestSupport::writeFile(QDir::temp().filePath(name), "job"));
    const Outcome upload = runOperation(transfer, [&] { transfer.upload(kHost, QDir::temp().filePath(name), name); });
    // Put back before the outcomes are checked, since a failing QVERIFY returns at once and would
    // leave the capture in place for later tests.
    qInstallMessageHandler(previousHandler);

    QVERIFY2(login.ok, qPrintable(login.error));
    QVERIFY2(upload.ok, qPrintable(upload.error));
    // The command lines hold no password and each file held it owner-only.
    QVERIFY2(transfer.problems().isEmpty(), qPrintable(transfer.problems().join(QLatin1Char('\n'))));
    // Two for the login, which runs twice because the key is still unknown, and one for the
    // upload. Each run gets a file of its own.
    QCOMPARE(transfer.passwordFiles().size(), 3);
    for (const QString &file : transfer.passwordFiles()) {
        QVERIFY2(!QFileInfo::exists(file), qPrintable(file));
        QVERIFY(file.startsWith(QDir::tempPath()));
    }
    // Without this the loop below could pass on an empty list and prove nothing.
    QVERIFY(!capturedLog.isEmpty()); // the key trust was logged
    for (const QString &line : qAsConst(capturedLog))
        QVERIFY2(!line.contains(password), qPrintable(line));
}

// The server does not accept this key. The tool's own words have to reach the user; just a part is
// compared, as the rest is up to the tool.
void TestSshTransfer::refusedKeyGivesTheToolsText()
{
    TestPiTransfer transfer(m_sshd);
    transfer.setClientKey(m_sshd.foreignKeyFile());
    const Outcome login = runOperation(transfer, [&] { transfer.login(kHost); });
    QVERIFY(login.finished);
    QVERIFY(!login.ok);
    QVERIFY2(login.error.contains(QLatin1String("No supported authentication methods")), qPrintable(login.error));
}

// Canned answers of the login command. Success takes both exit code 0 and the marker. If it fails,
// the rows show the error output being quoted when there is some, and a fixed sentence otherwise.
void TestSshTransfer::loginOutcomes_data()
{
    QTest::addColumn<QByteArray>("out");
    QTest::addColumn<QByteArray>("err");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("error");
    QTest::newRow("exit 0 without the marker") << QByteArray("hello\n") << QByteArray() << 0 << false
                                                << "The machine did not confirm the login.";
    QTest::newRow("exit 0, own words") << QByteArray() << QByteArray("no shell for you\n") << 0 << false
                                       << "no shell for you";
    // The exit code outweighs the marker.
    QTest::newRow("the marker but exit 1") << QByteArray("__INKVANE_OK__\n") << QByteArray() << 1 << false
                                           << "The transfer tool failed (exit code 1).";
    // Machines may print a greeting first, so the marker may be one line among others.
    QTest::newRow("the marker among other lines") << QByteArray("Welcome\n__INKVANE_OK__\n") << QByteArray() << 0
                                                  << true << "";
}

void TestSshTransfer::loginOutcomes()
{
    QFETCH(QByteArray, out);
    QFETCH(QByteArray, err);
    QFETCH(int, exitCode);
    QFETCH(bool, ok);
    QFETCH(QString, error);
    m_sshd.setAnswer(QStringLiteral("echo"), {out, err, exitCode});
    TestPiTransfer transfer(m_sshd);
    // Stored after the object was built, and still a single run is expected below: the key must be
    // looked up when an operation starts, not kept from construction.
    AppSettings::setSshHostKey(kHost, m_sshd.hostKeyFingerprint());
    const Outcome login = runOperation(transfer, [&] { transfer.login(kHost); });
    QVERIFY(login.finished);
    QCOMPARE(login.ok, ok);
    QCOMPARE(login.error, error);
    QCOMPARE(transfer.started().size(), 1);
}

void TestSshTransfer::uploadAndSizeCheck()
{
    TestPiTransfer transfer(m_sshd);
    AppSettings::setSshHostKey(kHost, m_sshd.hostKeyFingerprint());
    // 33 bytes of text and 5000 of filler, so the size expected further down is 5033.
    const QByteArray content = QByteArray("B0.00y0.00w1.00h1.00s100.00l0.00e") + QByteArray(5000, 'k');
    const QString local = QDir::temp().filePath(QStringLiteral("inkvane-job-size.txt"));
    QVERIFY(TestSupport::writeFile(local, content));

    QSignalSpy progress(&transfer, &PiTransfer::progress);
    // The remote name differs from the local one, which shows that the target is built from the
    // name passed in.
    const Outcome upload = runOperation(transfer, [&] { transfer.upload(kHost, local, QStringLiteral("cut.txt")); });
    QVERIFY2(upload.ok, qPrintable(upload.error));
    QCOMPARE(upload.operation, int(PiTransfer::Upload));
    QCOMPARE(m_sshd.readPiFile(QStringLiteral("/home/pi/Documents/cut.txt")), content);
    QCOMPARE(transfer.started().constLast().command.arguments.constLast(),
             QStringLiteral("pi@127.0.0.1:/home/pi/Documents/cut.txt"));
    QCOMPARE(transfer.started().constLast().timeoutMs, 600000);
    QVERIFY(!progress.isEmpty());
    // Intermediate values depend on timing, so just the last one is fixed.
    QCOMPARE(progress.constLast().at(0).toInt(), 100);

    const Outcome size = runOperation(transfer, [&] { transfer.verifyUpload(kHost, QStringLiteral("cut.txt")); });
    QVERIFY2(size.ok, qPrintable(size.error));
    QCOMPARE(size.output, QString::number(content.size()));
    // sync comes first so that the file is written out before its size is trusted. Feeding wc by
    // redirection makes it print the number without a file name, so the output can be compared as
    // it is.
    QCOMPARE(transfer.started().constLast().command.arguments.constLast(),
             QStringLiteral("/bin/sync; wc -c < /home/pi/Documents/cut.txt"));
    QVERIFY2(transfer.problems().isEmpty(), qPrintable(transfer.problems().join(QLatin1Char('\n'))));
}

// The name goes unquoted into a shell command on the machine, as the size check shows, so
// "x;reboot" would run a second command there and "../etc/passwd" would leave the folder. The
// limit is 64 characters: one letter and 63 more pass, one more fails.
void TestSshTransfer::remoteNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("valid");
    QTest::newRow("plain") << "wifiFile.txt" << true;
    QTest::newRow("64 characters") << (QStringLiteral("a") + QString(63, QLatin1Char('b'))) << true;
    QTest::newRow("65 characters") << (QStringLiteral("a") + QString(64, QLatin1Char('b'))) << false;
    QTest::newRow("leading underscore") << "_job.txt" << false;
    QTest::newRow("leading dash") << "-job.txt" << false;
    QTest::newRow("leading dot") << ".job.txt" << false;
    QTest::newRow("space") << "my job.txt" << false;
    QTest::newRow("two dots") << "a..b" << false;
    QTest::newRow("slash") << "../etc/passwd" << false;
    QTest::newRow("shell") << "x;reboot" << false;
    QTest::newRow("empty") << "" << false;
}

void TestSshTransfer::remoteNames()
{
    QFETCH(QString, name);
    QFETCH(bool, valid);
    QCOMPARE(PiTransfer::isValidMachineFileName(name), valid);
    if (valid)
        return;
    // A refused name never reaches a tool, for either operation.
    TestPiTransfer transfer(m_sshd);
    const QString error = QStringLiteral("\"%1\" is not a valid machine file name.").arg(name);
    // A wait of 0 works because the refusal is signalled inside the call. If it came later, the
    // outcome would stay empty and the error comparison would fail.
    const Outcome upload = runOperation(transfer, [&] { transfer.upload(kHost, QStringLiteral("/tmp/x"), name); }, 0);
    QCOMPARE(upload.error, error);
    QCOMPARE(upload.operation, int(PiTransfer::Upload));
    const Outcome size = runOperation(transfer, [&] { transfer.verifyUpload(kHost, name); }, 0);
    QCOMPARE(size.error, error);
    QVERIFY(transfer.started().isEmpty());
    QVERIFY(!transfer.isBusy());
}

// The server accepts the login but the command never answers, so what ends the operation is its
// own time limit.
void TestSshTransfer::silentMachineTimesOut()
{
    m_sshd.setSilent(QStringLiteral("cat"), true);
    TestPiTransfer transfer(m_sshd);
    AppSettings::setSshHostKey(kHost, m_sshd.hostKeyFingerprint());
    // Cuts the real wait to 3 seconds. The 10000 compared below is the limit the operation asked
    // for, recorded without this cap.
    transfer.setTimeoutCap(PiTransfer::ReadCommandPort, 3000);
    const Outcome port = runOperation(transfer, [&] { transfer.readCommandPort(kHost); });
    QVERIFY(port.finished);
    QVERIFY(!port.ok);
    QCOMPARE(port.error, QStringLiteral("The machine did not respond in time."));
    QCOMPARE(transfer.started().constLast().timeoutMs, 10000);
    QVERIFY(!transfer.isBusy());
}

void TestSshTransfer::outputBeyondLimitStops_data()
{
    QTest::addColumn<bool>("onErrorStream");
    QTest::newRow("standard output") << false;
    QTest::newRow("error output") << true;
}

void TestSshTransfer::outputBeyondLimitStops()
{
    QFETCH(bool, onErrorStream);
    // 1052672 bytes, a little over one MiB. The answer ends with exit code 0, so the amount alone
    // must cause the failure, on either stream.
    const QByteArray flood(1024 * 1024 + 4096, 'z');
    m_sshd.setAnswer(QStringLiteral("cat"), {onErrorStream ? QByteArray() : flood, onErrorStream ? flood : QByteArray(), 0});
    TestPiTransfer transfer(m_sshd);
    AppSettings::setSshHostKey(kHost, m_sshd.hostKeyFingerprint());
    const Outcome port = runOperation(transfer, [&] { transfer.readCommandPort(kHost); });
    QVERIFY(port.finished);
    QVERIFY(!port.ok);
    QCOMPARE(port.error, QStringLiteral("The machine sent more output than expected."));
}

void TestSshTransfer::uploadProgress()
{
    // pscp's real progress ends at one "100%"; a stand-in shows the forms it
    // cannot: a blank before the sign and a value beyond 100. Each step waits
    // for the test's go, so every form arrives in a read of its own.
    QTemporaryDir tools;
    QVERIFY(tools.isValid());
    // Each step prints its form without a line break and then loops until its go file exists, so
    // progress has to be read from unfinished lines. The first three pass through '%s' and keep a
    // single percent sign; the last is itself a printf format and needs two.
    const QString script = QStringLiteral(
        "#!/bin/sh\n"
        "d=$(dirname \"$0\")\n"
        "step() { printf '%s' \"$1\"; while [ ! -e \"$d/$2\" ]; do sleep 0.05; done; }\n"
        "step 'job.txt | 0 kB | 12%' go1\n"
        "step ' 57 %' go2\n"
        "step ' 100%' go3\n"
        "printf ' 250%%\\n'\n");
    const QString standIn = QDir(tools.path()).filePath(QStringLiteral("pscp"));
    QVERIFY(TestSupport::writeFile(standIn, script.toUtf8()));
    // Without the execute permission the script could not be started as a tool.
    QVERIFY(QFile::setPermissions(standIn, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

    TestPiTransfer transfer(m_sshd);
    transfer.setToolFolder(tools.path());
    // A tool present in the folder is used by its full path. One that is not there keeps its bare
    // name and is left to the search path.
    QCOMPARE(transfer.toolPath(QStringLiteral("pscp")), standIn);
    QCOMPARE(transfer.toolPath(QStringLiteral("plink")), QStringLiteral("plink"));
    QSignalSpy progress(&transfer, &PiTransfer::progress);
    QSignalSpy finished(&transfer, &PiTransfer::finished);
    transfer.upload(kHost, QStringLiteral("/tmp/job.txt"), QStringLiteral("job.txt"));
    for (int step = 1; step <= 3; ++step) {
        // The count cannot run past step, because the script prints nothing more until the go file
        // is written below.
        QTRY_COMPARE_WITH_TIMEOUT(progress.count(), step, 60000);
        QVERIFY(TestSupport::writeFile(QDir(tools.path()).filePath(QStringLiteral("go%1").arg(step)), ""));
    }
    // The script's end is noticed in the event loop, which does not run between the last go file
    // and this line, so the signal cannot have come already.
    QVERIFY(finished.wait(60000));
    QList<int> values;
    for (const QList<QVariant> &args : qAsConst(progress))
        values.append(args.at(0).toInt());
    // 250 is cut down to 100, and it is reported although the value before it was 100 too.
    QCOMPARE(values, (QList<int>{12, 57, 100, 100}));
    QCOMPARE(finished.constFirst().at(1).toBool(), true);
}

void TestSshTransfer::missingToolsAreNamed()
{
    QTemporaryDir empty;
    QVERIFY(empty.isValid());
    const QByteArray path = qgetenv("PATH");
    // The tool folder and the search path both have to be empty, otherwise tools installed on the
    // computer would be found.
    qputenv("PATH", QFile::encodeName(empty.path()));
    TestPiTransfer transfer(m_sshd);
    transfer.setToolFolder(empty.path());
    const Outcome login = runOperation(transfer, [&] { transfer.login(kHost); });
    // Put back before the checks, so that a failure here does not leave later tests without their
    // tools.
    qputenv("PATH", path);
    QVERIFY(login.finished);
    QVERIFY(!login.ok);
    QCOMPARE(login.error,
             QStringLiteral("plink / pscp were not found. Place the PuTTY tools in the folder beside Inkvane."));
    QVERIFY(!transfer.isBusy());
}

// Refusing a second start emits finished at once for the refused operation while the first goes
// on. Listeners therefore have to look at the operation and cannot take any finished signal as the
// end of their own.
void TestSshTransfer::startWhileBusyIsRefused()
{
    m_sshd.setSilent(QStringLiteral("cat"), true);
    TestPiTransfer transfer(m_sshd);
    AppSettings::setSshHostKey(kHost, m_sshd.hostKeyFingerprint());
    QSignalSpy finished(&transfer, &PiTransfer::finished);
    // Called directly, because runOperation() would wait for an end that the silent server holds
    // back.
    transfer.readCommandPort(kHost);
    QVERIFY(transfer.isBusy());
    transfer.login(kHost);
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.at(0).at(0).value<PiTransfer::Operation>(), PiTransfer::Login);
    QCOMPARE(finished.at(0).at(3).toString(), QStringLiteral("Another transfer is still running."));

    // The running operation goes on and ends normally once the machine speaks.
    m_sshd.setSilent(QStringLiteral("cat"), false);
    QVERIFY(finished.wait(60000));
    QCOMPARE(finished.at(1).at(0).value<PiTransfer::Operation>(), PiTransfer::ReadCommandPort);
    QCOMPARE(finished.at(1).at(1).toBool(), true);
    // The refused login started no tool.
    QCOMPARE(transfer.started().size(), 1);
}

void TestSshTransfer::cancelEndsTheTool()
{
    m_sshd.setSilent(QStringLiteral("cat"), true);
    TestPiTransfer transfer(m_sshd);
    AppSettings::setSshHostKey(kHost, m_sshd.hostKeyFingerprint());
    QSignalSpy finished(&transfer, &PiTransfer::finished);
    // Cancelling while idle must not emit finished, or a listener would see an end without a
    // start.
    transfer.cancel(); // idle: nothing
    QCOMPARE(finished.count(), 0);
    transfer.readCommandPort(kHost);
    transfer.cancel();
    // cancel() reports the end itself, before it returns, and does not wait for the tool to exit.
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.at(0).at(3).toString(), QStringLiteral("Cancelled."));
    QVERIFY(!transfer.isBusy());
    // The password file must be gone at once, even though the tool was stopped halfway.
    QVERIFY(!QFileInfo::exists(transfer.passwordFiles().constLast()));
    QVERIFY(!finished.wait(500)); // and no second end from the killed tool
}

// An unknown key is trusted, a changed one is not: once a key is stored, a different one ends the
// operation until the user forgets the old key.
void TestSshTransfer::changedHostKeyIsRefusedUntilForgotten()
{
    TestPiTransfer transfer(m_sshd);
    QVERIFY(runOperation(transfer, [&] { transfer.login(kHost); }).ok);
    const QString oldKey = m_sshd.hostKeyFingerprint();
    QCOMPARE(transfer.storedHostKey(kHost), oldKey);

    // The server keeps this new key from here on. Other tests ask for the fingerprint each time
    // instead of assuming one, so they are not tied to the order.
    QVERIFY2(m_sshd.replaceHostKey(), qPrintable(m_sshd.errorString()));
    QVERIFY(m_sshd.hostKeyFingerprint() != oldKey);
    const int runsBefore = transfer.started().size();
    const Outcome refused = runOperation(transfer, [&] { transfer.login(kHost); });
    QVERIFY(refused.finished);
    QVERIFY(!refused.ok);
    QCOMPARE(refused.error,
             QStringLiteral("The machine at 127.0.0.1 presented a different host key from the one trusted before (%1), "
                            "so Inkvane refused to connect. Another device may be answering at this address. If you "
                            "replaced or reset the machine, forget its stored key in Machine Configuration, then "
                            "connect again.")
                 .arg(oldKey));
    QCOMPARE(transfer.started().size(), runsBefore + 1); // never retried with the new key
    // The refusal must leave the old key in place, or the next attempt would go through unnoticed.
    QCOMPARE(transfer.storedHostKey(kHost), oldKey);
    QCOMPARE(AppSettings::sshHostKey(kHost), oldKey);

    // Clears the key for the object and in the settings alike. The login after it is a first login
    // again and stores the new key.
    transfer.forgetHostKey(kHost);
    QVERIFY(transfer.storedHostKey(kHost).isEmpty());
    QVERIFY(AppSettings::sshHostKey(kHost).isEmpty());
    const Outcome again = runOperation(transfer, [&] { transfer.login(kHost); });
    QVERIFY2(again.ok, qPrintable(again.error));
    QCOMPARE(transfer.storedHostKey(kHost), m_sshd.hostKeyFingerprint());
    QCOMPARE(AppSettings::sshHostKey(kHost), m_sshd.hostKeyFingerprint());
}

INKVANE_TEST_MAIN(TestSshTransfer)
#include "tst_pitransfer.moc"
