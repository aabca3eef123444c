/*
 * Installs the build into a temporary directory and checks that the programs there start, load the
 * installed library and find their companions. initTestCase() installs once and sets m_bin, from
 * which the tests take their paths. Programs that end by themselves go through runToEnd(), while
 * the main program is kept running and watched from outside through Linux's /proc. Started
 * programs get an environment without the build's library path.
 */
#include "common/TestMain.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>

namespace {

// The build's own install rule, run as a user would run it.
bool installInto(const QString &prefix, QString *log)
{
    // With both channels merged the log also holds the error output, which is what a failed
    // installation is explained with.
    QProcess install;
    install.setProcessChannelMode(QProcess::MergedChannels);
    install.start(QStringLiteral(INKVANE_CMAKE_COMMAND),
                  {QStringLiteral("--install"), QStringLiteral(INKVANE_BINARY_DIR), QStringLiteral("--prefix"), prefix});
    const bool ended = install.waitForFinished(300000);
    *log = QString::fromLocal8Bit(install.readAll());
    // The exit code means something only after a normal exit, so a time-out, a failed start and a
    // crash are ruled out first.
    return ended && install.exitStatus() == QProcess::NormalExit && install.exitCode() == 0;
}

// What an installed copy meets: no library path of the build's, and no
// display.
QProcessEnvironment installedEnvironment()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // With the build's path in place, a program that cannot find its installed library would still
    // start, and the fault would go unnoticed.
    environment.remove(QStringLiteral("LD_LIBRARY_PATH"));
    environment.remove(QStringLiteral("LD_PRELOAD"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return environment;
}

// exitCode is meaningful only when ended is true; a crash or a time-out leaves ended false.
struct Ran
{
    bool ended = false;
    int exitCode = -1;
    QString errors;
};

Ran runToEnd(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.setProcessEnvironment(installedEnvironment());
    // Reading from the null device gives end of input at once, so a program that waits for
    // requests sees that there are none.
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(program, arguments);
    Ran ran;
    ran.ended = process.waitForFinished(120000) && process.exitStatus() == QProcess::NormalExit;
    ran.exitCode = process.exitCode();
    ran.errors = QString::fromLocal8Bit(process.readAllStandardError());
    return ran;
}

// The kernel keeps a separate list of children for each thread, so all tasks of the process are
// read. A process that is gone has no such directory and gives an empty list.
QList<qint64> childrenOf(qint64 pid)
{
    QList<qint64> children;
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile list(tasks.filePath(task + QStringLiteral("/children")));
        if (!list.open(QIODevice::ReadOnly))
            continue;
        // The numbers are separated by blanks: "812 815 " splits into two numbers and an empty
        // word, which is skipped.
        for (const QByteArray &word : list.readAll().split(' ')) {
            if (!word.trimmed().isEmpty())
                children.append(word.trimmed().toLongLong());
        }
    }
    return children;
}

// The process's state letter ("S", "R", "Z", ...); empty once it is gone.
QString processState(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return QString();
    const QByteArray text = stat.readAll();
    // The name stands in brackets and may itself hold blanks or brackets, so the last one is
    // searched for. In "812 (a) b) S 1" the state is two characters after it.
    const int nameEnd = text.lastIndexOf(')');
    return nameEnd < 0 ? QString() : QString::fromLatin1(text.mid(nameEnd + 2, 1));
}

// A process below pid (its child, or one that child started: the reader's
// server runs in a sandbox of its own) running program and not ended; 0
// when there is none.
qint64 runningChild(qint64 pid, const QString &program)
{
    // The list grows while it is walked: each process that does not match adds its own children at
    // the end, so the search goes down level by level.
    QList<qint64> below = childrenOf(pid);
    for (int i = 0; i < below.size(); ++i) {
        const qint64 child = below.at(i);
        const QString state = processState(child);
        // A process that has ended but was not yet collected by its parent still has an entry,
        // with state Z, and does not count as running. The link gives the full path of the
        // executable, so program must be a full path too, free of symbolic links.
        if (!state.isEmpty() && state != QLatin1String("Z")
            && QFileInfo(QStringLiteral("/proc/%1/exe").arg(child)).symLinkTarget() == program)
            return child;
        below += childrenOf(child);
    }
    return 0;
}

// Looks for the text anywhere in the list of mapped files, so a directory works as well as a full
// file name. An unreadable list gives false.
bool mapsLibrary(qint64 pid, const QString &library)
{
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(QFile::encodeName(library));
}

} // namespace

class TestInstalledCopy : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void programStartsWithItsReader();
    void readerLoads();
    void updaterGivesItsUsage();
    void dashboardToolsLieBeside();

private:
    // Removes the installed copy when the test object is destroyed.
    QTemporaryDir m_prefix;
    QString m_bin;
};

void TestInstalledCopy::initTestCase()
{
    QVERIFY(m_prefix.isValid());
    QString log;
    QVERIFY2(installInto(m_prefix.path(), &log), qPrintable(log));
    m_bin = QDir(m_prefix.path()).filePath(QStringLiteral("bin"));
}

void TestInstalledCopy::programStartsWithItsReader()
{
    const QString program = QDir(m_bin).filePath(QStringLiteral("Inkvane_v6"));
    const QString reader = QDir(m_bin).filePath(QStringLiteral("InkvanePictureReader"));
    QProcess process;
    process.setProcessEnvironment(installedEnvironment());
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Connected before the start, so that an early end cannot be missed.
    QSignalSpy finished(&process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished));
    process.start(program, QStringList());
    QVERIFY2(process.waitForStarted(60000), qPrintable(process.errorString()));
    const qint64 pid = process.processId();
    // Also runs when a failed check leaves the test early, so the program never outlives it.
    const auto stop = qScopeGuard([&process] {
        process.kill();
        process.waitForFinished(30000);
    });

    // The readers' server is started once the program is up.
    QTRY_VERIFY2_WITH_TIMEOUT(runningChild(pid, reader) != 0 || process.state() == QProcess::NotRunning,
                              "no picture reader was started", 60000);
    // The wait above also stops when the program ends. This check then reports the exit code
    // instead of a missing reader.
    QVERIFY2(process.state() == QProcess::Running,
             qPrintable(QStringLiteral("the program ended with %1").arg(process.exitCode())));
    const qint64 spare = runningChild(pid, reader);
    QVERIFY(spare != 0);
    // wait() gives true if the signal comes within 3 seconds, so here the time-out is the good
    // result.
    QVERIFY2(!finished.wait(3000), "the program ended within seconds of its start");
    // The same process id as before: a reader that keeps dying and being started again would have
    // a new one.
    QCOMPARE(runningChild(pid, reader), spare);
    // The installed library, not the build's.
    QVERIFY(mapsLibrary(pid, QDir(m_prefix.path()).filePath(QStringLiteral("lib/libinkvane.so"))));
    QVERIFY(!mapsLibrary(pid, QStringLiteral(INKVANE_BINARY_DIR "/lib/")));
    QVERIFY(mapsLibrary(spare, QDir(m_prefix.path()).filePath(QStringLiteral("lib/libinkvane.so"))));
}

void TestInstalledCopy::readerLoads()
{
    // Without a request on its input the reader has nothing to do and ends.
    const Ran ran = runToEnd(QDir(m_bin).filePath(QStringLiteral("InkvanePictureReader")), QStringList());
    QVERIFY(ran.ended);
    // Checked before the exit code, because the loader's message names the library that was not
    // found.
    QVERIFY2(!ran.errors.contains(QLatin1String("error while loading shared libraries")), qPrintable(ran.errors));
    QCOMPARE(ran.exitCode, 0);
}

// Started without arguments, the updater must refuse with exit code 2 and write its usage to the
// error channel.
void TestInstalledCopy::updaterGivesItsUsage()
{
    const Ran ran = runToEnd(QDir(m_bin).filePath(QStringLiteral("InkvaneUpdater")), QStringList());
    QVERIFY(ran.ended);
    QCOMPARE(ran.exitCode, 2);
    QVERIFY2(ran.errors.contains(
                 QLatin1String("usage: InkvaneUpdater --job|--recover|--apply-files|--rollback-files <plan>")),
             qPrintable(ran.errors));
}

void TestInstalledCopy::dashboardToolsLieBeside()
{
    QFile installed(QDir(m_bin).filePath(QStringLiteral("TF.cmd")));
    QFile shipped(QStringLiteral(INKVANE_TF_CMD_SOURCE));
    QVERIFY(installed.open(QIODevice::ReadOnly));
    QVERIFY(shipped.open(QIODevice::ReadOnly));
    QCOMPARE(installed.readAll(), shipped.readAll());
    for (const char *tool : {"plink", "pscp"}) {
        // For a link, exists() asks about the target, so a dangling link already fails here.
        const QFileInfo link(QDir(m_bin).filePath(QLatin1String(tool)));
        QVERIFY2(link.exists(), tool);
        // The system's tool itself, not a copy that would go stale.
        QVERIFY2(link.isSymLink(), tool);
        QVERIFY2(QFileInfo(link.symLinkTarget()).isExecutable(), tool);
        QCOMPARE(QFileInfo(link.symLinkTarget()).fileName(), QLatin1String(tool));
    }
}

INKVANE_TEST_MAIN(TestInstalledCopy)
#include "tst_installedcopy.moc"
