#pragma once

#include "common/DashboardPeer.h"
#include "common/SshdFixture.h"

class NetworkController;
class TestPiTransfer;

// A machine's controller on 127.0.0.1 as the network link meets it: the test
// sshd with the Dashboard peer's port in "/home/pi/port.txt". Links made by
// the rig reach it through a TestPiTransfer.
class NetworkLinkRig
{
public:
    // Starts sshd and the Dashboard; false with errorString().
    bool start();
    QString errorString() const { return m_error; }

    SshdFixture &sshd() { return m_sshd; }
    DashboardPeer &dashboard() { return m_dashboard; }

    // A link set to 127.0.0.1 that reaches the rig; parented as given.
    NetworkController *makeLink(QObject *parent = nullptr);
    static TestPiTransfer *transferOf(NetworkController *link);
    // Runs the connection check and waits until the link is Connected and
    // knows the Dashboard's manual control support.
    bool connectLink(NetworkController *link);

private:
    SshdFixture m_sshd;
    DashboardPeer m_dashboard;
    QString m_error;
};
