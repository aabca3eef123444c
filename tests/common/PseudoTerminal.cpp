/*
 * Opens a pseudo-terminal pair, keeps the slave's path as text, and derives the port name and the
 * test entry from that path.
 */
#include "common/PseudoTerminal.h"

#include <pty.h>
#include <unistd.h>

PseudoTerminal::PseudoTerminal()
{
    char name[256] = {};
    if (openpty(&m_master, &m_slave, name, nullptr, nullptr) == 0) {
        m_path = QString::fromLocal8Bit(name);
    } else {
        // After a failed open, -1 tells isOpen() and the destructor that there is nothing to
        // close.
        m_master = -1;
        m_slave = -1;
    }
}

PseudoTerminal::~PseudoTerminal()
{
    if (m_slave >= 0)
        ::close(m_slave);
    if (m_master >= 0)
        ::close(m_master);
}

QString PseudoTerminal::portName() const
{
    const QLatin1String devices("/dev/");
    return m_path.startsWith(devices) ? m_path.mid(devices.size()) : m_path;
}

QString PseudoTerminal::testPortEntry(const QString &vidPid, const QString &serialNumber) const
{
    QString entry = m_path + QLatin1Char(',') + vidPid;
    if (!serialNumber.isEmpty())
        entry += QLatin1Char(',') + serialNumber;
    return entry;
}
