#include "common/TestMain.h"
#include "common/TestSupport.h"

#include "platform/Bubblewrap.h"
#include "platform/LimitedProcess.h"
#include "platform/SandboxedProgram.h"
#include "platform/SystemCallFilter.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QUuid>

#include <fcntl.h>
#include <unistd.h>

using Platform::Bubblewrap;

// What a program inside a bubblewrap sandbox sees and reaches, run by both
// starters the program has (a QProcess, a spawned child); the probe that
// decides whether sandboxes are made at all, asked where the kernel makes
// them and where it refuses.
class TestBubblewrap : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void programSeesOnlyWhatIsBound();
    void filterHoldsFromTheProgramsStart_data();
    void filterHoldsFromTheProgramsStart();
    void noProcessOutlivesTheSandbox_data();
    void noProcessOutlivesTheSandbox();
    void probe();
    void probeWhereTheKernelRefusesNamespaces();
};

namespace {

constexpr int kWaitMs = 60000;

// The lines a program in the sandbox printed, once it ended.
QStringList linesOf(QProcess &process)
{
    if (!process.waitForFinished(kWaitMs))
        return {QStringLiteral("<no end>")};
    return QString::fromLocal8Bit(process.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Shell lines that tell what a sandboxed shell runs as: its process id, the
// processes it sees, its descriptors and its filter.
const char *const selfReport = "echo \"pid $$\"\n"
                               "seen=; for p in /proc/[0-9]*; do seen=\"$seen ${p#/proc/}\"; done; echo \"processes$seen\"\n"
                               "fds=; for f in /proc/$$/fd/*; do fds=\"$fds ${f##*/}\"; done; echo \"descriptors$fds\"\n"
                               "while read key value; do [ \"$key\" = Seccomp: ] && echo \"seccomp $value\"; done "
                               "< /proc/$$/status\n";

} // namespace

void TestBubblewrap::initTestCase()
{
    QVERIFY2(!Bubblewrap::program().isEmpty(), "bwrap is missing: run scripts/install-deps.sh");
}

void TestBubblewrap::programSeesOnlyWhatIsBound()
{
    QTemporaryDir base;
    QVERIFY(base.isValid());
    const QString given = base.filePath(QStringLiteral("given.txt"));
    const QString other = base.filePath(QStringLiteral("other.txt"));
    const QString output = base.filePath(QStringLiteral("output"));
    QVERIFY(TestSupport::writeFile(given, "given line\n"));
    QVERIFY(TestSupport::writeFile(other, "not bound\n"));
    QVERIFY(QDir().mkpath(output));
    const QString home = QDir::homePath();
    QVERIFY(TestSupport::writeFile(home + QStringLiteral("/notes.txt"), "the user's own\n"));
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    qputenv("INKVANE_TEST_SECRET", "hunter2");

    Bubblewrap::Sandbox sandbox;
    sandbox.environment = QStringList{QStringLiteral("PATH=/usr/bin:/bin"), QStringLiteral("GIVEN=yes")};
    sandbox.readOnly = QStringList{given, base.filePath(QStringLiteral("missing"))};
    sandbox.writable = QStringList{output};
    sandbox.workingFolder = output;
    Platform::SandboxedProgram process(sandbox, Platform::UniqueDescriptor());
    const QString script = QString::fromLatin1(selfReport)
        + QStringLiteral("[ -d \"$1\" ] && echo 'home seen' || echo 'home absent'\n"
                         "[ -e \"$4\" ] && echo 'other seen' || echo 'other absent'\n"
                         "read line < \"$2\" && echo \"given: $line\"\n"
                         "if echo x 2>/dev/null >> \"$2\"; then echo 'given written'; else echo 'given read-only'; fi\n"
                         "echo made > made && echo \"output written in $PWD\"\n"
                         "if echo x 2>/dev/null > /made; then echo 'root written'; else echo 'root read-only'; fi\n"
                         "echo \"secret ${INKVANE_TEST_SECRET:-absent}, home ${HOME:-absent}, given ${GIVEN}\"\n"
                         "names=; while read name rest; do names=\"$names $name\"; done < /proc/net/dev; "
                         "echo \"interfaces$names\"\n"
                         "python3 -c 'import socket, sys\n"
                         "try:\n"
                         "    socket.create_connection((\"127.0.0.1\", int(sys.argv[1])), 10)\n"
                         "    print(\"connected\")\n"
                         "except OSError:\n"
                         "    print(\"no connection\")' \"$3\"\n");
    process.startInSandbox(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script, QStringLiteral("sh"), home, given,
                                                       QString::number(server.serverPort()), other});
    const QStringList lines = linesOf(process);
    qunsetenv("INKVANE_TEST_SECRET");

    const QStringList expected{
        QStringLiteral("pid 2"),
        // bwrap's first process, and the shell.
        QStringLiteral("processes 1 2"),
        // 3: the listing's own; one more of the program's would take it.
        QStringLiteral("descriptors 0 1 2 3"),
        QStringLiteral("seccomp 0"),
        QStringLiteral("home absent"),
        QStringLiteral("other absent"),
        QStringLiteral("given: given line"),
        QStringLiteral("given read-only"),
        QStringLiteral("output written in ") + output,
        QStringLiteral("root read-only"),
        QStringLiteral("secret absent, home absent, given yes"),
        // The header's two lines, then the loopback alone.
        QStringLiteral("interfaces Inter-| face lo:"),
        QStringLiteral("no connection"),
    };
    QCOMPARE(lines, expected);
    QCOMPARE(process.exitCode(), 0);
    QFile made(output + QStringLiteral("/made"));
    QVERIFY(made.open(QIODevice::ReadOnly));
    QCOMPARE(made.readAll(), QByteArray("made\n"));
    QVERIFY(!server.hasPendingConnections());
}

void TestBubblewrap::filterHoldsFromTheProgramsStart_data()
{
    QTest::addColumn<bool>("spawned");
    QTest::newRow("started as a process object") << false;
    QTest::newRow("spawned as a limited child") << true;
}

void TestBubblewrap::filterHoldsFromTheProgramsStart()
{
    QFETCH(bool, spawned);
    // Signals to the program itself alone, and no folder made.
    Platform::SystemCallFilter rules(SCMP_ACT_ALLOW);
    rules.add(SCMP_ACT_ERRNO(EPERM), SCMP_SYS(kill), {SCMP_A0(SCMP_CMP_NE, Platform::Confinement::ownProcessId)});
    rules.answer(EPERM, SCMP_SYS(mkdir));
    rules.answer(EPERM, SCMP_SYS(mkdirat));
    QString error;
    const Platform::Confinement::Filter filter = rules.finished(&error);
    QVERIFY2(filter.isValid(), qPrintable(error));
    Platform::UniqueDescriptor held = Bubblewrap::filterDescriptor(filter, Bubblewrap::programProcessId, &error);
    QVERIFY2(held.isValid(), qPrintable(error));
    // A descriptor of the program's that is not close-on-exec reaches
    // nothing in the sandbox all the same.
    const Platform::UniqueDescriptor open(::open("/dev/null", O_RDONLY));
    QVERIFY(open.isValid());

    const QString script = QString::fromLatin1(selfReport)
        + QStringLiteral("mkdir /tmp/made 2>/dev/null && echo 'folder made' || echo 'folder refused'\n"
                         "kill -0 $$ && echo 'itself signalled'\n"
                         "kill -0 1 2>/dev/null && echo 'first process signalled' || echo 'first process refused'\n");
    Bubblewrap::Sandbox sandbox;
    sandbox.environment = QStringList{QStringLiteral("PATH=/usr/bin:/bin")};
    QStringList lines;
    if (spawned) {
        sandbox.filterDescriptor = Platform::LimitedChild::firstPassedDescriptor;
        const QStringList environment{QStringLiteral("PATH=/usr/bin:/bin")};
        Platform::LimitedChild child = Platform::LimitedChild::start(
            Bubblewrap::program(), Bubblewrap::arguments(sandbox, QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script}),
            0, &error, &environment, {held.get()});
        QVERIFY2(child.isValid(), qPrintable(error));
        QByteArray output;
        bool timedOut = false;
        while (child.read(output, kWaitMs, &timedOut)) {
        }
        QVERIFY(!timedOut);
        QCOMPARE(child.endOf(kWaitMs), QStringLiteral("exit status 0"));
        lines = QString::fromLocal8Bit(output).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    } else {
        Platform::SandboxedProgram process(sandbox, std::move(held));
        process.startInSandbox(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script});
        lines = linesOf(process);
    }
    const QStringList expected{QStringLiteral("pid 2"),
                               QStringLiteral("processes 1 2"),
                               QStringLiteral("descriptors 0 1 2 3"),
                               QStringLiteral("seccomp 2"),
                               QStringLiteral("folder refused"),
                               QStringLiteral("itself signalled"),
                               QStringLiteral("first process refused")};
    QCOMPARE(lines, expected);
}

void TestBubblewrap::noProcessOutlivesTheSandbox_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("its program ends") << QStringLiteral("program");
    QTest::newRow("it is ended") << QStringLiteral("ended");
    QTest::newRow("what started it ends") << QStringLiteral("starter");
}

void TestBubblewrap::noProcessOutlivesTheSandbox()
{
    QFETCH(QString, how);
    const QString tag = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // Joined inside: only the process it marks has it on its command line.
    const QString marker = QStringLiteral("inkvane-sandboxed-") + tag;
    // A process of a session of its own, in the background, that would run
    // for a quarter of an hour; the program waits for a line.
    const QString script = QStringLiteral("setsid sh -c 'sleep 900; :' \"inkvane-sandboxed-$1\" &\necho started\nread line\n");
    Bubblewrap::Sandbox sandbox;
    sandbox.environment = QStringList{QStringLiteral("PATH=/usr/bin:/bin")};
    const QStringList inside{QStringLiteral("-c"), script, QStringLiteral("sh"), tag};
    Platform::SandboxedProgram process(sandbox, Platform::UniqueDescriptor());
    if (how == QLatin1String("starter")) {
        // bwrap started by a shell of the test's, which is then killed.
        process.start(QStringLiteral("/bin/sh"), QStringList{QStringLiteral("-c"), QStringLiteral("exec 3<&0; \"$@\" <&3 3<&- & wait"),
                                                             QStringLiteral("sh"), Bubblewrap::program()}
                                                     + Bubblewrap::arguments(sandbox, QStringLiteral("/bin/sh"), inside));
    } else {
        process.startInSandbox(QStringLiteral("/bin/sh"), inside);
    }
    QVERIFY(process.waitForStarted(kWaitMs));
    QByteArray said;
    while (!said.contains("started") && process.waitForReadyRead(kWaitMs))
        said += process.readAllStandardOutput();
    QVERIFY2(said.contains("started"), said.constData());
    // It ran: its end is the sandbox's doing. Its shell forks for the sleep,
    // and until that child runs the sleep it is marked too: one or two.
    QTRY_VERIFY_WITH_TIMEOUT(TestSupport::processesMarked(marker) >= 1, kWaitMs);

    if (how == QLatin1String("program")) {
        process.write("\n");
        QVERIFY(process.waitForFinished(kWaitMs));
        QCOMPARE(process.exitCode(), 0);
        // bwrap tells its program's end as soon as the sandbox's first
        // process has it, before that process has gone and the system has
        // ended the rest of the sandbox with it.
        QTRY_COMPARE_WITH_TIMEOUT(TestSupport::processesMarked(marker), 0, kWaitMs);
    } else if (how == QLatin1String("ended")) {
        process.endSandbox(kWaitMs);
        QCOMPARE(process.state(), QProcess::NotRunning);
        QCOMPARE(TestSupport::processesMarked(marker), 0);
    } else {
        process.kill();
        QVERIFY(process.waitForFinished(kWaitMs));
        QTRY_COMPARE_WITH_TIMEOUT(TestSupport::processesMarked(marker), 0, kWaitMs);
    }
}

void TestBubblewrap::probe()
{
    QVERIFY(Bubblewrap::isUsable());
    QCOMPARE(Bubblewrap::probe(Bubblewrap::program()), QString());
    QCOMPARE(Bubblewrap::probe(QString()), QStringLiteral("bwrap is not installed"));
    QVERIFY(!Bubblewrap::probe(QStringLiteral("/nonexistent/bwrap")).isEmpty());
}

// Where user namespaces are refused (a limit of 0 left, as some systems
// set), an ordinary user gets no sandbox: told why, and once.
void TestBubblewrap::probeWhereTheKernelRefusesNamespaces()
{
    QProcess process;
    // A user namespace of the test's own that allows one more, taken by the
    // ordinary user's namespace the probe then runs in.
    process.start(QStringLiteral("unshare"),
                  {QStringLiteral("--user"), QStringLiteral("--map-root-user"), QStringLiteral("/bin/sh"),
                   QStringLiteral("-c"),
                   QStringLiteral("echo 1 > /proc/sys/user/max_user_namespaces && exec unshare --user "
                                  "--map-user=54321 --map-group=54321 \"$0\""),
                   QStringLiteral(INKVANE_BUBBLEWRAP_PROBE)});
    QVERIFY2(process.waitForFinished(kWaitMs), "unshare (util-linux) is missing or hangs");
    const QString errors = QString::fromLocal8Bit(process.readAllStandardError());
    QCOMPARE(process.exitCode(), 0);
    const QStringList lines = QString::fromLocal8Bit(process.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 2);
    QVERIFY2(lines.at(0).contains(QLatin1String("ENOSPC")) || lines.at(0).contains(QLatin1String("namespace")),
             qPrintable(lines.at(0)));
    QCOMPARE(lines.at(1), QStringLiteral("cached: refused"));
    QCOMPARE(errors.count(QStringLiteral("No bubblewrap sandbox can be made on this system")), 1);
}

INKVANE_TEST_MAIN(TestBubblewrap)
#include "tst_bubblewrap.moc"
