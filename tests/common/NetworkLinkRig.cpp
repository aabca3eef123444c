#include "common/NetworkLinkRig.h"

#include "common/TestPiTransfer.h"
#include "machine/NetworkController.h"

#include <QSignalSpy>
#include <QTest>

bool NetworkLinkRig::start()
{
    if (!m_sshd.start()) {
        m_error = m_sshd.errorString();
        return false;
    }
    if (!m_dashboard.listen()) {
        m_error = QStringLiteral("the Dashboard peer cannot listen");
        return false;
    }
    if (!m_sshd.writeCommandPort(QByteArray::number(m_dashboard.port()))) {
        m_error = QStringLiteral("cannot write the command port file");
        return false;
    }
    return true;
}

NetworkController *NetworkLinkRig::makeLink(QObject *parent)
{
    auto *link = new NetworkController(parent, new TestPiTransfer(m_sshd));
    link->setAddress(QStringLiteral("127.0.0.1"), 8888);
    return link;
}

TestPiTransfer *NetworkLinkRig::transferOf(NetworkController *link)
{
    return static_cast<TestPiTransfer *>(link->transfer());
}

bool NetworkLinkRig::connectLink(NetworkController *link)
{
    QSignalSpy support(link, &NetworkController::controlSupportChanged);
    link->checkReachability();
    // A first login runs the tools twice and waits on sshd: be generous.
    const bool known = support.count() > 0 || support.wait(60000);
    if (!known || !link->isConnected()) {
        m_error = QStringLiteral("the link did not connect (state %1)").arg(int(link->linkState()));
        return false;
    }
    return true;
}
