#pragma once

#include "machine/PiTransfer.h"

#include <QHash>
#include <QList>
#include <QStringList>

class SshdFixture;

// The transfer object pointed at a test sshd. Every command line the program
// builds is checked first (the tool, the user "pi", no port option, the
// password only in an owner-only file), then run by the real tool with this
// test's own user, the server's port and the test's key.
class TestPiTransfer : public PiTransfer
{
public:
    struct Started
    {
        PiTransfer::Operation operation;
        ToolCommand command; // as the program built it
        int timeoutMs;
    };

    explicit TestPiTransfer(const SshdFixture &sshd, QObject *parent = nullptr);

    quint16 sshPort() const override { return m_sshPort; }
    void setSshPort(quint16 port) { m_sshPort = port; }
    void setClientKey(const QString &puttyKey) { m_clientKey = puttyKey; }
    // Holds the time limit of that operation to at most this, for tests of a
    // silent machine; the others keep theirs, which a busy machine may need.
    void setTimeoutCap(PiTransfer::Operation operation, int ms)
    {
        m_cappedOperation = operation;
        m_timeoutCap = ms;
    }

    // Gives that operation this time limit in place of the program's (the
    // short operations start with ten minutes); started() still tells the
    // program's own.
    void setTimeout(PiTransfer::Operation operation, int ms) { m_timeouts.insert(operation, ms); }

    QList<Started> started() const { return m_started; }
    // What was wrong with the command lines seen so far; empty when nothing.
    QStringList problems() const { return m_problems; }
    // The password files handed to the tools.
    QStringList passwordFiles() const { return m_passwordFiles; }

protected:
    void startTool(PiTransfer::Operation operation, const ToolCommand &command, int timeoutMs) override;

private:
    void check(PiTransfer::Operation operation, const ToolCommand &command);

    quint16 m_sshPort;
    QString m_user;
    QString m_clientKey;
    PiTransfer::Operation m_cappedOperation = PiTransfer::Login;
    int m_timeoutCap = 0;
    QHash<int, int> m_timeouts;
    QList<Started> m_started;
    QStringList m_problems;
    QStringList m_passwordFiles;
};
