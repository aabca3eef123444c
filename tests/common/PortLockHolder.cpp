/*
 * Runs the test program a second time to hold a port's lock file from another process. The two
 * speak through pipes: the child prints a line once it has the lock, and the parent ends it by
 * closing its input.
 */
#include "common/PortLockHolder.h"

#include "machine/SerialPortScan.h"

#include <QCoreApplication>
#include <QLockFile>

#include <cstdio>

namespace {

const char HolderFlag[] = "--hold-port-lock";

} // namespace

PortLockHolder::~PortLockHolder()
{
    release();
}

bool PortLockHolder::hold(const QString &portName)
{
    m_process.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(HolderFlag), portName});
    if (!m_process.waitForStarted(60000) || !m_process.waitForReadyRead(60000))
        return false;
    return m_process.readLine().trimmed() == "held";
}

bool PortLockHolder::release()
{
    if (m_process.state() == QProcess::NotRunning)
        return true;
    m_process.closeWriteChannel();
    return m_process.waitForFinished(60000) && m_process.exitCode() == 0;
}

bool PortLockHolder::kill()
{
    m_process.kill();
    return m_process.waitForFinished(60000);
}

bool PortLockHolder::isHolderRun(int argc, char **argv)
{
    return argc == 3 && qstrcmp(argv[1], HolderFlag) == 0;
}

int PortLockHolder::holdUntilStdinCloses(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QLockFile lock(SerialPortScan::lockFilePath(QString::fromLocal8Bit(argv[2])));
    // A taken lock is not waited for: the child ends without output, and hold() returns false.
    if (!lock.tryLock(0))
        return 1;
    std::fputs("held\n", stdout);
    // Piped output is buffered, so hold() would wait in vain without this.
    std::fflush(stdout);
    while (std::getchar() != EOF) {
    }
    return 0;
}
