#include "common/TestMain.h"

#include "io/PictureReader.h"
#include "platform/DecoderConfinement.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTcpServer>
#include <QTemporaryDir>

#include <fcntl.h>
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

private:
    // The stand-in's words for `attempt` on `target`, or "ended" when the
    // filter ended it first.
    QString tryInStandIn(const QByteArray &attempt, const QString &target,
                         const QString &program = QStringLiteral(INKVANE_CONFINED_STAND_IN));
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

} // namespace

QString DecoderConfinementTest::tryInStandIn(const QByteArray &attempt, const QString &target, const QString &program)
{
    PictureReader standIn(program);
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
    // The stand-in reaches what decoding needs: its refusals are not a
    // stand-in that does nothing.
    QTest::newRow("a font") << QByteArray("open for reading") << aSystemFont() << QStringLiteral("done");
    QTest::newRow("the program's memory") << QByteArray("open for reading")
                                          << QStringLiteral("/proc/%1/mem").arg(program) << refused;
    QTest::newRow("a file the program holds open")
        << QByteArray("open for reading") << QStringLiteral("/proc/%1/fd/held").arg(program) << refused;
    QTest::newRow("a file in the home folder")
        << QByteArray("open for reading") << home() + QStringLiteral("/notes.txt") << refused;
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

INKVANE_TEST_MAIN(DecoderConfinementTest)
#include "tst_decoderconfinement.moc"
