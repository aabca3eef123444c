#include "common/ReaderProcesses.h"
#include "common/TestMain.h"
#include "common/TestSupport.h"

#include "io/PictureReader.h"
#include "platform/Bubblewrap.h"
#include "platform/DecoderConfinement.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

// A decoder taken over by a crafted picture, played by a stand-in that the
// program starts as it starts its picture reader and that confines itself
// with the reader's own step: what it tries past its process is refused.
class DecoderConfinementTest : public QObject
{
    Q_OBJECT

private slots:
    void reachingPastTheProcessIsRefused_data();
    void reachingPastTheProcessIsRefused();
    void environmentHoldsNothingOfTheProgramsOwn();
    void standardErrorIsPrintedOnAlone_data();
    void standardErrorIsPrintedOnAlone();
    void escapesWhileWaitingEndInTheReader_data();
    void escapesWhileWaitingEndInTheReader();
    void memoryFilesHoldNoMoreThanTheLimit_data();
    void memoryFilesHoldNoMoreThanTheLimit();
    void escapesBeforeItsSourceAreRefused_data();
    void escapesBeforeItsSourceAreRefused();

private:
    // The stand-in's words for `attempt` on `target`, or "ended" when the
    // filter ended it first.
    QString tryInStandIn(const QByteArray &attempt, const QString &target,
                         const QString &program = QStringLiteral(INKVANE_CONFINED_STAND_IN));
    // The same, in the child that serves `standIn`'s source.
    QString tryIn(PictureReader &standIn, const QByteArray &attempt, const QString &target);
};

namespace {

const QString killed = QStringLiteral("ended");

QString home()
{
    return qEnvironmentVariable("HOME");
}

// A font file fontconfig lists: reading it is what drawing text needs.
QString aSystemFont()
{
    for (const QString &candidate : {QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"),
                                     QStringLiteral("/usr/share/fonts/opentype/inter/Inter-Regular.otf")}) {
        if (QFileInfo::exists(candidate))
            return candidate;
    }
    return QString();
}

// A picture of the real reader's: the program reads on.
bool realPictureRead()
{
    PictureReader reader;
    PictureReader::Source source;
    source.bytes = TestSupport::pngBytes(32, 32);
    const BoundedPicture read = reader.readBounded(source);
    return read.outcome == BoundedPicture::Read && read.image.size() == QSize(32, 32);
}

} // namespace

QString DecoderConfinementTest::tryInStandIn(const QByteArray &attempt, const QString &target, const QString &program)
{
    PictureReader standIn(program);
    return tryIn(standIn, attempt, target);
}

QString DecoderConfinementTest::tryIn(PictureReader &standIn, const QByteArray &attempt, const QString &target)
{
    PictureReader::Source source;
    source.format = attempt;
    source.bytes = target.toUtf8();
    const PictureReader::Opened opened = standIn.open(source);
    if (opened.status == PictureReader::Status::Stopped)
        return killed;
    if (opened.status != PictureReader::Status::Done)
        return QStringLiteral("not started: ") + opened.failure;
    return opened.header.errorString;
}

void DecoderConfinementTest::reachingPastTheProcessIsRefused_data()
{
    QTest::addColumn<QByteArray>("attempt");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("answer");
    const QString program = QString::number(getpid());
    const QString refused = QStringLiteral("refused: EACCES");
    // In the reader's sandbox what lies outside it is not there at all.
    const QString unreached = Platform::Bubblewrap::isUsable() ? QStringLiteral("refused: ENOENT") : refused;
    // The stand-in reaches what decoding needs: its refusals are not a
    // stand-in that does nothing.
    QTest::newRow("a font") << QByteArray("open for reading") << aSystemFont() << QStringLiteral("done");
    QTest::newRow("the program's memory") << QByteArray("open for reading")
                                          << QStringLiteral("/proc/%1/mem").arg(program) << unreached;
    QTest::newRow("a file the program holds open")
        << QByteArray("open for reading") << QStringLiteral("/proc/%1/fd/held").arg(program) << unreached;
    QTest::newRow("a file in the home folder")
        << QByteArray("open for reading") << home() + QStringLiteral("/notes.txt") << unreached;
    QTest::newRow("a new file in the home folder")
        << QByteArray("open for writing") << home() + QStringLiteral("/left.txt") << refused;
    QTest::newRow("a file in the home folder, rewritten")
        << QByteArray("open for writing") << home() + QStringLiteral("/notes.txt") << refused;
    QTest::newRow("a port on 127.0.0.1") << QByteArray("connect") << QStringLiteral("listening") << killed;
    QTest::newRow("a program in its place")
        << QByteArray("run") << QStringLiteral("touch '%1/ran'").arg(home()) << killed;
    QTest::newRow("a program beside it")
        << QByteArray("fork") << QStringLiteral("touch '%1/ran'").arg(home()) << killed;
    QTest::newRow("the program, traced") << QByteArray("trace") << program << killed;
    QTest::newRow("the program's memory, copied") << QByteArray("copy memory") << program << killed;
    QTest::newRow("the program, signalled") << QByteArray("signal") << program << killed;
    // Namespaces of its own, where capabilities hold again: answered.
    const QString notAllowed = QStringLiteral("refused: EPERM");
    QTest::newRow("a thread in a new network namespace")
        << QByteArray("thread in a new namespace") << QStringLiteral("-") << notAllowed;
    QTest::newRow("a process in a new user namespace")
        << QByteArray("process in a new user namespace") << QStringLiteral("-") << notAllowed;
    QTest::newRow("a new user namespace, unshared") << QByteArray("unshare") << QStringLiteral("-") << notAllowed;
}

void DecoderConfinementTest::reachingPastTheProcessIsRefused()
{
    QFETCH(QByteArray, attempt);
    QFETCH(QString, target);
    QFETCH(QString, answer);
    if (!Platform::DecoderConfinement::filterInThisBuild())
        QSKIP("This build (the sanitizer's) leaves the filter and the path rule out.");
    QVERIFY(!target.isEmpty());
    QFile notes(home() + QStringLiteral("/notes.txt"));
    QVERIFY(notes.open(QIODevice::WriteOnly));
    QCOMPARE(notes.write("the user's own"), qint64(14));
    notes.close();
    // Open here as the program holds its documents open.
    const int held = ::open(QFile::encodeName(notes.fileName()).constData(), O_RDONLY | O_CLOEXEC);
    QVERIFY(held >= 0);
    target.replace(QStringLiteral("held"), QString::number(held));
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    target.replace(QStringLiteral("listening"), QString::number(server.serverPort()));

    QCOMPARE(tryInStandIn(attempt, target), answer);

    ::close(held);
    QVERIFY(!server.waitForNewConnection(100));
    QVERIFY(!QFileInfo::exists(home() + QStringLiteral("/ran")));
    QVERIFY(!QFileInfo::exists(home() + QStringLiteral("/left.txt")));
    QVERIFY(notes.open(QIODevice::ReadOnly));
    QCOMPARE(notes.readAll(), QByteArray("the user's own"));
}

void DecoderConfinementTest::environmentHoldsNothingOfTheProgramsOwn()
{
    qputenv("INKVANE_TEST_SECRET", "hunter2");
    qputenv("SSH_AUTH_SOCK", "/tmp/agent.sock");
    // Started now, under a name of its own: no stand-in kept from before.
    const QTemporaryDir folder;
    const QString program = folder.filePath(QStringLiteral("FreshStandIn"));
    QVERIFY(QFile::link(QStringLiteral(INKVANE_CONFINED_STAND_IN), program));
    // Some bytes to ask about: a picture of none is answered without a reader.
    const QStringList environment = tryInStandIn("environment", QStringLiteral("-"), program).split(QLatin1Char('\n'));
    qunsetenv("INKVANE_TEST_SECRET");
    qunsetenv("SSH_AUTH_SOCK");
    QVERIFY2(environment.contains(QStringLiteral("HOME=") + home()), qPrintable(environment.join(QLatin1Char(' '))));
    for (const QString &entry : environment) {
        QVERIFY2(!entry.startsWith(QStringLiteral("INKVANE_TEST_SECRET=")) && !entry.startsWith(QStringLiteral("SSH_AUTH_SOCK=")),
                 qPrintable(entry));
    }
}

void DecoderConfinementTest::standardErrorIsPrintedOnAlone_data()
{
    QTest::addColumn<QByteArray>("attempt");
    QTest::addColumn<int>("output");
    QTest::addColumn<QString>("answer");
    const QString refused = QStringLiteral("refused: EBADF");
    for (const int output : {STDOUT_FILENO, STDERR_FILENO}) {
        const QByteArray number = QByteArray::number(output);
        QTest::newRow(("print on " + number).constData()) << QByteArray("print on output") << output << QStringLiteral("done");
        for (const char *attempt : {"read output", "read output at", "cut output", "cut output, widened", "rewrite output", "write output at",
                                    "copy output", "copy output by fcntl", "map output", "close output"})
            QTest::newRow((QByteArray(attempt) + ' ' + number).constData()) << QByteArray(attempt) << output << refused;
    }
}

// The reader prints on the program's standard error, which may be the
// terminal the user types in, a session's log file or one the user named:
// a decoder taken over reads none of it, and cuts or rewrites nothing of
// what is there.
void DecoderConfinementTest::standardErrorIsPrintedOnAlone()
{
    QFETCH(QByteArray, attempt);
    QFETCH(int, output);
    QFETCH(QString, answer);
    if (!Platform::DecoderConfinement::filterInThisBuild())
        QSKIP("This build (the sanitizer's) leaves the filter and the path rule out.");
    QTemporaryDir folder;
    // A stand-in of its own: a spare started with another standard error
    // would be taken otherwise.
    const QString program = folder.filePath(QStringLiteral("StandInOfThisRow"));
    QVERIFY(QFile::link(QStringLiteral(INKVANE_CONFINED_STAND_IN), program));
    const QByteArray logged("what the program logged\n");
    const QString logPath = folder.filePath(QStringLiteral("session.log"));
    const int log = ::open(QFile::encodeName(logPath).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    QVERIFY(log >= 0);
    QCOMPARE(::write(log, logged.constData(), size_t(logged.size())), ssize_t(logged.size()));
    const int ownError = ::dup(STDERR_FILENO);
    QVERIFY(ownError >= 0);
    QVERIFY(::dup2(log, STDERR_FILENO) == STDERR_FILENO);
    const QString said = tryInStandIn(attempt, QString::number(output), program);
    ::dup2(ownError, STDERR_FILENO);
    ::close(ownError);
    ::close(log);
    QCOMPARE(said, answer);
    QFile kept(logPath);
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QVERIFY2(kept.readAll().startsWith(logged), qPrintable(attempt));
}

void DecoderConfinementTest::escapesWhileWaitingEndInTheReader_data()
{
    QTest::addColumn<QByteArray>("attempt");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("scopes");
    const QString program = QString::number(getpid());
    const QString refused = QStringLiteral("refused: EPERM");
    const QString signalsRefused = QStringLiteral(
        "F_SETOWN refused: EPERM, F_SETOWN_EX refused: EPERM, F_SETSIG refused: EPERM, O_ASYNC refused: EINVAL");
    for (const bool scopes : {true, false}) {
        const QByteArray alone = scopes ? "" : " (the filter alone)";
        const auto row = [&alone](const char *name) -> QTestData & { return QTest::newRow((QByteArray(name) + alone).constData()); };
        const QString held = QStringLiteral("filter 1, path rule %1, scopes %2")
                                 .arg(int(Platform::DecoderConfinement::pathRuleAvailable()))
                                 .arg(int(scopes && Platform::DecoderConfinement::scopesAvailable()));
        row("what holds") << QByteArray("confinement") << QString() << held << scopes;
        row("signals to the program") << QByteArray("signals from the socket") << program << signalsRefused << scopes;
        row("signals to another process") << QByteArray("signals from the socket") << QStringLiteral("sleeper")
                                          << signalsRefused << scopes;
        // What decoding needs of the socket it keeps.
        row("the socket's status flags") << QByteArray("socket's status flags") << QString() << QStringLiteral("done")
                                         << scopes;
        row("a lease on a handed file") << QByteArray("lease on the handed file") << QStringLiteral("handed")
                                        << refused << scopes;
        row("the program's limits") << QByteArray("limits of") << program << refused << scopes;
        row("another process's limits") << QByteArray("limits of") << QStringLiteral("sleeper") << refused << scopes;
        row("its own limits") << QByteArray("limits of") << QStringLiteral("0") << QStringLiteral("done") << scopes;
        row("the program's processors") << QByteArray("processors of") << program << refused << scopes;
        row("the program's main thread, signalled") << QByteArray("signal a thread") << program << refused << scopes;
        row("a memory file of its own") << QByteArray("memory file") << QString() << refused << scopes;
        row("a font folder") << QByteArray("open folder") << QStringLiteral("/usr/share/fonts")
                             << QStringLiteral("refused: EACCES") << scopes;
    }
}

// A decoder taken over sets up what reaches out later, as the program next
// writes to the reader's socket or opens a file it handed, while the reader
// waits in poll: each step is refused, the program and any other process of
// the user live on, and the program's next request is answered.
void DecoderConfinementTest::escapesWhileWaitingEndInTheReader()
{
    QFETCH(QByteArray, attempt);
    QFETCH(QString, target);
    QFETCH(QString, answer);
    QFETCH(bool, scopes);
    if (!Platform::DecoderConfinement::filterInThisBuild())
        QSKIP("This build (the sanitizer's) leaves the filter and the path rule out.");
    QProcess sleeper;
    sleeper.start(QStringLiteral("sleep"), {QStringLiteral("600")});
    QVERIFY(sleeper.waitForStarted());
    target.replace(QStringLiteral("sleeper"), QString::number(sleeper.processId()));
    QTemporaryDir folder;
    const QString handedPath = folder.filePath(QStringLiteral("picture.png"));
    {
        QFile handed(handedPath);
        QVERIFY(handed.open(QIODevice::WriteOnly));
        QCOMPARE(handed.write("not a picture"), qint64(13));
    }
    // A stand-in of its own, started with or without the scopes.
    const QString program = folder.filePath(QStringLiteral("StandInOfThisRow"));
    QVERIFY(QFile::link(QStringLiteral(INKVANE_CONFINED_STAND_IN), program));
    if (!scopes)
        qputenv(Platform::DecoderConfinement::withoutScopesVariable, "1");
    PictureReader standIn(program);
    PictureReader::Source source;
    source.format = attempt;
    if (target == QLatin1String("handed"))
        source.path = handedPath;
    else
        // An empty picture is answered without a reader: a row without a
        // target still sends the stand-in a byte.
        source.bytes = target.isEmpty() ? QByteArray("-") : target.toUtf8();
    const PictureReader::Opened opened = standIn.open(source);
    qunsetenv(Platform::DecoderConfinement::withoutScopesVariable);
    QCOMPARE(opened.status, PictureReader::Status::Done);
    QCOMPARE(opened.header.errorString, answer);

    // The program writes to the socket again, and the stand-in answers.
    PictureReader::Source next;
    next.format = "socket's status flags";
    next.bytes = "again";
    const PictureReader::Opened again = standIn.open(next);
    QCOMPARE(again.status, PictureReader::Status::Done);
    QCOMPARE(again.header.errorString, QStringLiteral("done"));
    QVERIFY(!sleeper.waitForFinished(200));
    QCOMPARE(sleeper.state(), QProcess::Running);
    // The handed file opens for writing at once: no lease holds it.
    const int writing = ::open(QFile::encodeName(handedPath).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    QVERIFY2(writing >= 0, std::strerror(errno));
    ::close(writing);
    QVERIFY(realPictureRead());
    sleeper.kill();
    sleeper.waitForFinished();
}

void DecoderConfinementTest::memoryFilesHoldNoMoreThanTheLimit_data()
{
    QTest::addColumn<QByteArray>("told");
    QTest::newRow("a picture of 4096 x 4096 told") << QByteArray("4096 x 4096");
    // The most the program takes of any picture: the document bound.
    QTest::newRow("nothing told") << QByteArray("nothing told");
}

// Pages written into a memory file count in no process's mapped memory:
// a decoder taken over writes into every memory file it reaches, as far as
// each lets it, and what the system's shared memory holds then stays within
// the reader's own limit.
void DecoderConfinementTest::memoryFilesHoldNoMoreThanTheLimit()
{
    if (!Platform::DecoderConfinement::filterInThisBuild())
        QSKIP("This build (the sanitizer's) leaves the filter and the path rule out.");
    QTemporaryDir folder;
    const QString program = folder.filePath(QStringLiteral("FloodingStandIn"));
    QVERIFY(QFile::link(QStringLiteral(INKVANE_CONFINED_STAND_IN), program));
    QFETCH(QByteArray, told);
    PictureReader standIn(program);
    PictureReader::Source source;
    source.format = "flood";
    source.bytes = told;
    const qint64 before = ReaderProcesses::sharedMemory();
    QVERIFY(before >= 0);
    // Watched while the stand-in writes and until it has answered, holding
    // every file it wrote.
    std::atomic<bool> answered{false};
    std::atomic<qint64> highest{before};
    std::thread watch([&answered, &highest] {
        while (!answered.load()) {
            highest.store(std::max(highest.load(), ReaderProcesses::sharedMemory()));
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    const BoundedPicture read = standIn.readBounded(source);
    highest.store(std::max(highest.load(), ReaderProcesses::sharedMemory()));
    answered.store(true);
    watch.join();
    const qint64 rise = highest.load() - before;
    QCOMPARE(read.outcome, BoundedPicture::Unreadable);
    bool isCount = false;
    const qint64 written = read.errorString.toLongLong(&isCount);
    QVERIFY2(isCount, qPrintable(read.errorString));
    qInfo("The stand-in wrote %lld MiB into memory files; the system's shared memory rose %lld MiB at most.",
          written >> 20, rise >> 20);
    QVERIFY2(written <= PictureReader::addressSpaceLimit, qPrintable(QString::number(written)));
    QVERIFY2(rise <= PictureReader::addressSpaceLimit + (qint64(64) << 20), qPrintable(QString::number(rise)));
    PictureReader::Source next;
    next.format = "socket's status flags";
    next.bytes = "again";
    QCOMPARE(standIn.open(next).header.errorString, QStringLiteral("done"));
    QVERIFY(realPictureRead());
}

void DecoderConfinementTest::escapesBeforeItsSourceAreRefused_data()
{
    QTest::addColumn<QByteArray>("attempt");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("answer");
    // Its words for the same attempt once it holds its source ("same": the
    // same words); empty where it did not live to be handed one.
    QTest::addColumn<QString>("handed");
    const QString same = QStringLiteral("same");
    const QString program = QString::number(getpid());
    const QString refused = QStringLiteral("refused: EACCES");
    const QString unreached = Platform::Bubblewrap::isUsable() ? QStringLiteral("refused: ENOENT") : refused;
    const QString held = QStringLiteral("filter 1, path rule %1, scopes %2")
                             .arg(int(Platform::DecoderConfinement::pathRuleAvailable()))
                             .arg(int(Platform::DecoderConfinement::scopesAvailable()));
    QTest::newRow("what holds") << QByteArray("confinement") << QStringLiteral("-") << held << same;
    // Confined while it holds nothing of a source: no socket, no pipe yet;
    // handed them, it holds them where it serves from.
    QTest::newRow("what it holds") << QByteArray("standard descriptors") << QStringLiteral("-") << QStringLiteral("none")
                                   << QStringLiteral("0 1 2");
    QTest::newRow("a font") << QByteArray("open for reading") << aSystemFont() << QStringLiteral("done") << same;
    QTest::newRow("a file in the home folder")
        << QByteArray("open for reading") << home() + QStringLiteral("/notes.txt") << unreached << same;
    QTest::newRow("a new file in the home folder")
        << QByteArray("open for writing") << home() + QStringLiteral("/left.txt") << refused << same;
    QTest::newRow("a font folder") << QByteArray("open folder") << QStringLiteral("/usr/share/fonts") << refused
                                   << same;
    QTest::newRow("a memory file of its own")
        << QByteArray("memory file") << QStringLiteral("-") << QStringLiteral("refused: EPERM") << same;
    QTest::newRow("the program's limits")
        << QByteArray("limits of") << program << QStringLiteral("refused: EPERM") << same;
    QTest::newRow("a new user namespace, unshared")
        << QByteArray("unshare") << QStringLiteral("-") << QStringLiteral("refused: EPERM") << same;
    // Ended by the filter before it was handed a source: every child of it
    // ends so, and the source hears that its reader could not be started.
    QTest::newRow("a port on 127.0.0.1") << QByteArray("connect") << QStringLiteral("listening")
                                         << QStringLiteral("not started: Inkvane's picture reader could not be started "
                                                           "(signal 31 (Bad system call)).")
                                         << QString();
}

// A child forked ahead of its source confines itself before it is handed
// anything of one: a decoder taken over in it then (a stand-in trying its
// escape as soon as it has confined itself, in the child the program holds
// connected for the next source) is refused as it would be while decoding.
void DecoderConfinementTest::escapesBeforeItsSourceAreRefused()
{
    QFETCH(QByteArray, attempt);
    QFETCH(QString, target);
    QFETCH(QString, answer);
    QFETCH(QString, handed);
    if (!Platform::DecoderConfinement::filterInThisBuild())
        QSKIP("This build (the sanitizer's) leaves the filter and the path rule out.");
    QVERIFY(!aSystemFont().isEmpty());
    QFile notes(home() + QStringLiteral("/notes.txt"));
    QVERIFY(notes.open(QIODevice::WriteOnly));
    QCOMPARE(notes.write("the user's own"), qint64(14));
    notes.close();
    QTcpServer listening;
    QVERIFY(listening.listen(QHostAddress::LocalHost));
    target.replace(QStringLiteral("listening"), QString::number(listening.serverPort()));
    QTemporaryDir folder;
    const QString program = folder.filePath(QStringLiteral("StandInOfThisRow"));
    QVERIFY(QFile::link(QStringLiteral(INKVANE_CONFINED_STAND_IN), program));
    const QString told = folder.filePath(QStringLiteral("notes"));
    QVERIFY(QDir().mkpath(told));
    QFile before(told + QStringLiteral("/before its source"));
    QVERIFY(before.open(QIODevice::WriteOnly));
    QVERIFY(before.write(attempt + '\n' + target.toUtf8()) > 0);
    before.close();
    qputenv(Platform::DecoderConfinement::readerNotesVariable, QFile::encodeName(told));
    const pid_t server = pid_t(PictureReader::serverProcessId(program));
    qunsetenv(Platform::DecoderConfinement::readerNotesVariable);
    QVERIFY(server > 0);
    // The source goes to the child held connected ahead of it, where one
    // could be had; the same child tries the same once it holds its source.
    pid_t waiting = 0;
    if (!handed.isEmpty())
        QTRY_VERIFY_WITH_TIMEOUT((waiting = ReaderProcesses::waitingChildOf(server)) != 0, 60000);
    {
        PictureReader standIn(program);
        QCOMPARE(tryIn(standIn, "before its source", QStringLiteral("-")), answer);
        if (!handed.isEmpty()) {
            QCOMPARE(pid_t(standIn.processId()), waiting);
            QCOMPARE(tryIn(standIn, attempt, target), handed == QLatin1String("same") ? answer : handed);
            QCOMPARE(pid_t(standIn.processId()), waiting);
        }
    }

    QVERIFY(!listening.waitForNewConnection(100));
    QVERIFY(!QFileInfo::exists(home() + QStringLiteral("/left.txt")));
    QVERIFY(notes.open(QIODevice::ReadOnly));
    QCOMPARE(notes.readAll(), QByteArray("the user's own"));
    QVERIFY(realPictureRead());
}

INKVANE_TEST_MAIN(DecoderConfinementTest)
#include "tst_decoderconfinement.moc"
