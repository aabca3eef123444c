#pragma once

#include <QString>

// A pseudo-terminal pair, open while the object lives: a test firmware talks
// on the master side, the program opens the slave ("/dev/pts/N") as its
// serial port.
class PseudoTerminal
{
public:
    PseudoTerminal();
    ~PseudoTerminal();
    PseudoTerminal(const PseudoTerminal &) = delete;
    PseudoTerminal &operator=(const PseudoTerminal &) = delete;

    bool isOpen() const { return m_master >= 0; }
    int masterFd() const { return m_master; }
    QString path() const { return m_path; } // "/dev/pts/N"
    QString portName() const;               // "pts/N", as the serial port classes name it

    // The entry that declares this terminal a serial port with USB ids
    // through INKVANE_TEST_SERIAL_PORTS: "path,VID:PID[,serial]".
    QString testPortEntry(const QString &vidPid, const QString &serialNumber = QString()) const;

private:
    int m_master = -1;
    int m_slave = -1;
    QString m_path;
};
