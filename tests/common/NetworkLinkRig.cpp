/*
 * Brings up a local sshd and a Dashboard peer, then makes controllers that reach them and waits
 * for their connection. start() must succeed before connectLink() has anything to connect to. Each
 * step that fails leaves its reason in m_error.
 */
#include "common/NetworkLinkRig.h"

#include "common/TestPiTransfer.h"
#include "machine/NetworkController.h"

#include <QElapsedTimer>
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
    // Written last, so the file names the port of a peer that is already listening.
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
    // What the link went through, in the output of a failing test.
    QObject::connect(link, &NetworkController::linkStateChanged, link,
                     [](NetworkController::LinkState state, const QString &message) {
                         qInfo().noquote() << QStringLiteral("[rig] link state %1: %2").arg(int(state)).arg(message);
                     });
    return link;
}

TestPiTransfer *NetworkLinkRig::transferOf(NetworkController *link)
{
    // The cast is unchecked: it holds for links from makeLink(), which gives each one a
    // TestPiTransfer.
    return static_cast<TestPiTransfer *>(link->transfer());
}

bool NetworkLinkRig::connectLink(NetworkController *link)
{
    // Both spies are in place before the check starts, so a signal sent during checkReachability()
    // itself is counted and the wait, which would want another one, is skipped.
    QSignalSpy support(link, &NetworkController::controlSupportChanged);
    QSignalSpy states(link, &NetworkController::linkStateChanged);
    QElapsedTimer clock;
    clock.start();
    link->checkReachability();
    // A first login runs the tools twice and waits on sshd: be generous.
    const bool known = support.count() > 0 || support.wait(60000);
    if (!known || !link->isConnected()) {
        const QString reason = states.isEmpty() ? QString() : states.constLast().at(1).toString();
        m_error = QStringLiteral("the link did not connect after %1 ms (state %2: %3)")
                      .arg(QString::number(clock.elapsed()), QString::number(int(link->linkState())), reason);
        return false;
    }
    return true;
}
