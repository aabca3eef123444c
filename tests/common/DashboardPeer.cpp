/*
 * Plays a scripted TCP server on the loopback address. Bytes gather per socket until they form a
 * whole command, which becomes an entry in m_exchanges; the entry's index is kept on the socket as
 * the "exchange" property and ties later events back to it. The reply is a queued answer for the
 * command's first character, else the standing one, else a default. Delayed replies run on timers,
 * so the owning thread must keep its event loop going.
 */
#include "common/DashboardPeer.h"

#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace {

// The second half of a split reply follows after this, so that the client
// sees two reads.
constexpr int kSplitGapMs = 150;

// The two one-character commands carry no terminator, so they must be the whole buffer; anything
// else is complete once its last byte is 'e': "X1" waits, "X1e" is taken.
bool peerCommandComplete(const QByteArray &buffer)
{
    return buffer == "@" || buffer == "?" || buffer.endsWith('e');
}

} // namespace

DashboardPeer::DashboardPeer(QObject *parent)
    : QObject(parent)
{
    m_clock.start();
    reset();
}

// The -1 set below is still a valid property value, so an earlier connection that has not sent its
// command yet is not served afterwards either.
void DashboardPeer::reset()
{
    m_standing.clear();
    m_queued.clear();
    m_exchanges.clear();
    m_connections = 0;
    // Sockets of earlier exchanges may still close; they must not mark the new ones.
    for (QTcpSocket *socket : qAsConst(m_sockets))
        socket->setProperty("exchange", -1);
    setAnswer('@', {QByteArrayLiteral("X0.00Y0.00e")});
    setAnswer('?', {QByteArrayLiteral("jog laser")});
}

// Cuts the handlers off while the members they use still exist; the sockets are children and are
// deleted later, by the base class.
DashboardPeer::~DashboardPeer()
{
    for (QTcpSocket *socket : qAsConst(m_sockets))
        socket->disconnect(this);
}

bool DashboardPeer::listen(quint16 port)
{
    close();
    m_server = new QTcpServer(this);
    connect(m_server, &QTcpServer::newConnection, this, &DashboardPeer::onNewConnection);
    return m_server->listen(QHostAddress::LocalHost, port);
}

// Connections already accepted stay open, because their sockets were made children of the peer
// instead of the server.
void DashboardPeer::close()
{
    if (!m_server)
        return;
    m_server->close();
    m_server->deleteLater();
    m_server = nullptr;
}

quint16 DashboardPeer::port() const
{
    return m_server ? m_server->serverPort() : 0;
}

bool DashboardPeer::moveToNewPort()
{
    const quint16 old = port();
    // listen(0) gives up the old port before it asks for a free one, so the system may hand the
    // same one back; hence the retries.
    for (int attempt = 0; attempt < 10; ++attempt) {
        if (!listen(0))
            return false;
        if (port() != old)
            return true;
    }
    return false;
}

void DashboardPeer::setAnswer(char command, const Answer &answer)
{
    m_standing.insert(command, answer);
}

void DashboardPeer::queueAnswer(char command, const Answer &answer)
{
    m_queued[command].append(answer);
}

QList<QByteArray> DashboardPeer::commands() const
{
    QList<QByteArray> list;
    for (const Exchange &exchange : m_exchanges)
        list.append(exchange.command);
    return list;
}

int DashboardPeer::openConnections() const
{
    int open = 0;
    for (const Exchange &exchange : m_exchanges)
        open += exchange.closed ? 0 : 1;
    return open;
}

DashboardPeer::Answer DashboardPeer::answerFor(const QByteArray &command)
{
    const char key = command.isEmpty() ? '\0' : command.at(0);
    QList<Answer> &queue = m_queued[key];
    if (!queue.isEmpty())
        return queue.takeFirst();
    return m_standing.value(key, Answer{QByteArrayLiteral("OKe")});
}

void DashboardPeer::onNewConnection()
{
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        ++m_connections;
        socket->setParent(this);
        m_sockets.append(socket);
        m_buffers.insert(socket, QByteArray());
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            const int index = socket->property("exchange").isValid() ? socket->property("exchange").toInt() : -1;
            if (index >= 0 && index < m_exchanges.size())
                m_exchanges[index].closed = true;
            m_sockets.removeOne(socket);
            m_buffers.remove(socket);
            socket->deleteLater();
        });
    }
}

void DashboardPeer::onReadyRead(QTcpSocket *socket)
{
    QByteArray &buffer = m_buffers[socket];
    buffer += socket->readAll();
    // A set property means this connection has had its command: later bytes join the buffer but
    // start no second exchange.
    if (socket->property("exchange").isValid() || buffer.isEmpty() || !peerCommandComplete(buffer))
        return;
    Exchange exchange;
    exchange.command = buffer;
    exchange.receivedAtMs = m_clock.elapsed();
    m_exchanges.append(exchange);
    const int index = m_exchanges.size() - 1;
    socket->setProperty("exchange", index);
    // Emitted before the answer is chosen, so a directly connected slot can still script the reply
    // to this very command.
    emit commandReceived(buffer);
    answer(socket, index);
}

void DashboardPeer::answer(QTcpSocket *socket, int index)
{
    const Answer reply = answerFor(m_exchanges.at(index).command);
    QPointer<QTcpSocket> guard(socket);
    const auto finish = [this, guard, index, reply] {
        // A delayed reply can outlive its socket or a reset(); after a reset the index no longer
        // matches and may lie past the end of m_exchanges.
        if (!guard || guard->property("exchange").toInt() != index)
            return;
        m_exchanges[index].answeredAtMs = m_clock.elapsed();
        emit answered(m_exchanges.at(index).command);
        if (reply.closeAfter)
            guard->disconnectFromHost();
    };
    switch (reply.mode) {
    // Neither this mode nor the next runs finish(), so answeredAtMs stays -1 and answered() is not
    // emitted.
    case Mode::Never:
        return;
    case Mode::CloseUnanswered:
        socket->disconnectFromHost();
        return;
    case Mode::Whole:
        socket->write(reply.reply);
        socket->flush();
        finish();
        return;
    case Mode::Late:
        QTimer::singleShot(reply.delayMs, this, [guard, reply, finish] {
            if (!guard)
                return;
            guard->write(reply.reply);
            guard->flush();
            finish();
        });
        return;
    case Mode::Split: {
        // "OKe" has 3 bytes, so half is 1: "O" goes first and "Ke" after the gap.
        const int half = reply.reply.size() / 2;
        socket->write(reply.reply.left(half));
        socket->flush();
        QTimer::singleShot(kSplitGapMs, this, [guard, reply, half, finish] {
            if (!guard)
                return;
            guard->write(reply.reply.mid(half));
            guard->flush();
            finish();
        });
        return;
    }
    }
}
