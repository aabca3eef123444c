#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>

class QTcpServer;
class QTcpSocket;

// The Dashboard's command port on 127.0.0.1: takes one command per
// connection, records it with its times, and answers as the test scripted it.
// By default "@" gets "X0.00Y0.00e", "?" gets "jog laser" and everything else
// "OKe", each followed by the close.
class DashboardPeer : public QObject
{
    Q_OBJECT
public:
    enum class Mode {
        Whole,           // the reply in one write
        Split,           // the reply in two writes, the second a little later
        Late,            // the reply after delayMs
        Never,           // no reply, the connection kept open
        CloseUnanswered, // closed without a reply
    };
    struct Answer
    {
        QByteArray reply;
        Mode mode = Mode::Whole;
        bool closeAfter = true;
        int delayMs = 0;
    };
    struct Exchange
    {
        QByteArray command;
        qint64 receivedAtMs = -1; // on the peer's clock
        qint64 answeredAtMs = -1; // the reply's last byte written
        bool closed = false; // by either side
    };

    explicit DashboardPeer(QObject *parent = nullptr);
    ~DashboardPeer() override;

    bool listen(quint16 port = 0);
    void close(); // no longer listening: connections are refused
    quint16 port() const;
    // Listens on another free port, as a restarted Dashboard would.
    bool moveToNewPort();

    // The standing answer to commands that begin with the character; a queued
    // one is used once, before it.
    void setAnswer(char command, const Answer &answer);
    void queueAnswer(char command, const Answer &answer);
    // Back to the default answers, with nothing recorded.
    void reset();

    QList<Exchange> exchanges() const { return m_exchanges; }
    QList<QByteArray> commands() const;
    int connectionCount() const { return m_connections; }
    // Connections neither side has closed yet.
    int openConnections() const;
    qint64 elapsedMs() const { return m_clock.elapsed(); }

signals:
    void commandReceived(const QByteArray &command);
    void answered(const QByteArray &command);

private:
    void onNewConnection();
    void onReadyRead(QTcpSocket *socket);
    void answer(QTcpSocket *socket, int index);
    Answer answerFor(const QByteArray &command);

    QTcpServer *m_server = nullptr;
    QElapsedTimer m_clock;
    QHash<char, Answer> m_standing;
    QHash<char, QList<Answer>> m_queued;
    QList<Exchange> m_exchanges;
    QHash<QTcpSocket *, QByteArray> m_buffers;
    QList<QTcpSocket *> m_sockets;
    int m_connections = 0;
};
