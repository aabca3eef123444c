#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>

class QTcpServer;
class QTcpSocket;

// The camera of a machine's controller board as the camera controller meets
// it: an HTTP server on 127.0.0.1 that answers every GET with the answer set
// last (a picture the test painted, a 404, garbage, a slow body, or nothing
// until released), queued answers first; or, with an answer source, one made
// for each request when it arrives. It counts the requests and how many are
// open at once.
class CameraTestServer : public QObject
{
    Q_OBJECT
public:
    struct Answer
    {
        int status = 200;
        QByteArray contentType = "image/png";
        QByteArray body;
        // The body is sent in ten pieces spread over this time.
        int spreadMs = 0;
        // Without a length the body ends when the connection closes.
        bool sendLength = true;
        // Headers only; the body waits for release().
        bool hold = false;
        // Sent as "Content-Encoding" when not empty.
        QByteArray contentEncoding;
    };

    explicit CameraTestServer(QObject *parent = nullptr);
    ~CameraTestServer() override;

    // Listens on 127.0.0.1 at a free port; false when it cannot.
    bool start();
    quint16 port() const;
    // "http://127.0.0.1:<port>" followed by the path.
    QString url(const QString &path = QStringLiteral("/?action=stream")) const;

    static Answer picture(const QImage &image, const char *format = "PNG");
    static Answer notFound();
    static Answer garbage();
    // `inflatedBytes` zero bytes as one gzip member with "Content-Encoding:
    // gzip", whatever the client asked for: 1 GiB in about 1 MB.
    static Answer gzippedZeros(qint64 inflatedBytes);

    void setAnswer(const Answer &answer) { m_answer = answer; }
    void queueAnswer(const Answer &answer) { m_queue.append(answer); }
    // Asked for the answer of every request that finds the queue empty, in
    // place of the answer set last; an empty source gives that back.
    void setAnswerSource(std::function<Answer(const QByteArray &target)> source) { m_source = std::move(source); }
    // Sends the bodies of the answers held so far.
    void release();

    int requestCount() const { return m_targets.size(); }
    // The request targets in arrival order ("/?action=snapshot").
    QList<QByteArray> targets() const { return m_targets; }
    // Every request's header block, in arrival order.
    QList<QByteArray> heads() const { return m_heads; }
    // Requests received and not yet answered in full, and the most at once.
    int openRequests() const { return m_open; }
    int maxOpenRequests() const { return m_maxOpen; }

signals:
    void requestReceived(const QByteArray &target);

private:
    struct Pending
    {
        QTcpSocket *socket = nullptr;
        Answer answer;
    };

    void onConnection();
    void onReadable(QTcpSocket *socket);
    void answer(QTcpSocket *socket, const Answer &answer);
    void sendBody(QTcpSocket *socket, const Answer &answer);
    void finish(QTcpSocket *socket);

    QTcpServer *m_server = nullptr;
    Answer m_answer;
    std::function<Answer(const QByteArray &target)> m_source;
    QList<Answer> m_queue;
    QList<Pending> m_held;
    QList<QTcpSocket *> m_openSockets;
    QList<QByteArray> m_targets;
    QList<QByteArray> m_heads;
    int m_open = 0;
    int m_maxOpen = 0;
};
