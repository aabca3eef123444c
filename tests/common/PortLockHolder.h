#pragma once

#include "common/TestMain.h"

#include <QProcess>
#include <QString>

// Another program holding a serial port's lock, as a second Inkvane window
// does: the test program itself, started again in its holder mode. A test
// program that uses it ends with INKVANE_TEST_MAIN_HOLDING_PORTS in place of
// INKVANE_TEST_MAIN.
class PortLockHolder
{
public:
    ~PortLockHolder();

    // Starts the holder for the port and waits until it holds the lock;
    // false when it could not take it.
    bool hold(const QString &portName);
    // Lets the lock go and waits for the holder to end.
    bool release();
    // Ends the holder at once, as a crash does: its lock file stays behind.
    bool kill();
    qint64 processId() const { return m_process.processId(); }

    static bool isHolderRun(int argc, char **argv);
    static int holdUntilStdinCloses(int argc, char **argv);

private:
    QProcess m_process;
};

#define INKVANE_TEST_MAIN_HOLDING_PORTS(TestObject)                     \
    int main(int argc, char **argv)                                     \
    {                                                                   \
        if (PortLockHolder::isHolderRun(argc, argv))                    \
            return PortLockHolder::holdUntilStdinCloses(argc, argv);    \
        INKVANE_RUN_TEST(TestObject, QApplication)                      \
    }
