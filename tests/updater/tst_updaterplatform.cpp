/*
 * Runs the process functions that updater::systemPlatform() returns against live sleep processes
 * and a small shell script. Waiting works for a process started elsewhere, while isRunning and
 * kill must leave such a process alone and act on one begun through startProcess. The tests share
 * no state, so their order does not matter.
 */
#include "common/TestMain.h"

#include "updater/Platform.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <csignal>

class TestUpdaterPlatform : public QObject
{
    Q_OBJECT
private slots:
    void waitForExit();
    void unknownProcessesAreNotTouched();
    void startsInTheProgramsFolderAndKills();
    void missingProgramGivesZero();
    void quotes();
};

void TestUpdaterPlatform::waitForExit()
{
    const updater::Platform platform = updater::systemPlatform();
    QElapsedTimer unknown;
    unknown.start();
    // No such process: at once, not at the end of the minute it may wait.
    QVERIFY(platform.waitForExit(2147483000, 60));
    // The result alone would not reveal a wait that ran its full 60 seconds, so the time is
    // bounded too.
    QVERIFY2(unknown.elapsed() < 30000, qPrintable(QString::number(unknown.elapsed())));

    QProcess sleeper;
    sleeper.start("sleep", {"30"});
    QVERIFY(sleeper.waitForStarted());
    const int pid = int(sleeper.processId());
    QElapsedTimer timer;
    timer.start();
    QVERIFY(!platform.waitForExit(pid, 1));
    QVERIFY(timer.elapsed() >= 900);
    sleeper.kill();
    // A killed child keeps its pid until its parent reaps it, which this call does; the next wait
    // then looks for a pid that is gone.
    QVERIFY(sleeper.waitForFinished());
    QVERIFY(platform.waitForExit(pid, 5));
}

void TestUpdaterPlatform::unknownProcessesAreNotTouched()
{
    const updater::Platform platform = updater::systemPlatform();
    QProcess other;
    other.start("sleep", {"30"});
    QVERIFY(other.waitForStarted());
    const int pid = int(other.processId());
    QVERIFY(!platform.isRunning(pid));
    platform.kill(pid);
    QCOMPARE(other.state(), QProcess::Running);
    QVERIFY(!other.waitForFinished(200));
    other.kill();
    other.waitForFinished();
    // Returning is the whole check: a negative pause taken as a huge unsigned one would hang here.
    platform.sleepMs(0);
    platform.sleepMs(-5);
}

void TestUpdaterPlatform::startsInTheProgramsFolderAndKills()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString program = dir.filePath("tools/program");
    QVERIFY(QDir().mkpath(dir.filePath("tools")));
    QFile script(program);
    QVERIFY(script.open(QIODevice::WriteOnly));
    // With exec, sleep keeps the shell's pid, so killing that pid leaves no orphan behind.
    script.write("#!/bin/sh\npwd > \"$1\"\nexec sleep 30\n");
    script.close();
    QVERIFY(script.setPermissions(script.permissions() | QFileDevice::ExeOwner));

    const updater::Platform platform = updater::systemPlatform();
    const QString out = dir.filePath("cwd.txt");
    const int pid = platform.startProcess(program.toStdString(), {out.toStdString()});
    QVERIFY(pid > 0);
    // The redirection creates the file before pwd writes to it, so its size is polled, not its
    // existence.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(out).size() > 0, 10000);
    QFile cwd(out);
    QVERIFY(cwd.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(cwd.readAll()).trimmed(), QFileInfo(dir.filePath("tools")).canonicalFilePath());
    QVERIFY(platform.isRunning(pid));
    platform.kill(pid);
    QVERIFY(!platform.isRunning(pid));
    // Signal 0 only probes the pid, and a zombie would still answer with 0.
    QCOMPARE(::kill(pid, 0), -1); // ended and reaped
}

void TestUpdaterPlatform::missingProgramGivesZero()
{
    const updater::Platform platform = updater::systemPlatform();
    QCOMPARE(platform.startProcess("/nonexistent/Inkvane_v6", {}), 0);
}

void TestUpdaterPlatform::quotes()
{
    QCOMPARE(QString::fromStdString(updater::quoted("a b")), QStringLiteral("\"a b\""));
}

INKVANE_TEST_MAIN(TestUpdaterPlatform)
#include "tst_updaterplatform.moc"
