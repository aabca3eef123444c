/*
 * Serves canned HTTP answers on the loopback address and records what was asked. Each connection
 * carries one request: onReadable() gathers it, notes it and picks an answer, answer() sends the
 * head, and sendBody() sends the body at once or in timed pieces before finish() closes the
 * connection. Held answers wait in m_held until release(). Progress is kept in properties on the
 * socket, where "counted" makes sure that m_open drops once per request, whichever side closes
 * first.
 */
#include "common/CameraTestServer.h"

#include <QBuffer>
#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <zlib.h>

#include <algorithm>

CameraTestServer::CameraTestServer(QObject *parent)
    : QObject(parent)
    , m_server(new QTcpServer(this))
{
    connect(m_server, &QTcpServer::newConnection, this, &CameraTestServer::onConnection);
}

CameraTestServer::~CameraTestServer()
{
    for (QTcpSocket *socket : qAsConst(m_openSockets))
        socket->abort();
}

bool CameraTestServer::start()
{
    // Port 0 lets the system choose a free port, so port() and url() are of use only after this
    // has succeeded.
    return m_server->listen(QHostAddress::LocalHost, 0);
}

quint16 CameraTestServer::port() const
{
    return m_server->serverPort();
}

QString CameraTestServer::url(const QString &path) const
{
    return QStringLiteral("http://127.0.0.1:%1%2").arg(port()).arg(path);
}

CameraTestServer::Answer CameraTestServer::picture(const QImage &image, const char *format)
{
    Answer made;
    QBuffer buffer(&made.body);
    buffer.open(QIODevice::WriteOnly);
    // Comparing with a QByteArray compares the text, not the pointers. The value -1 asks for the
    // format's default quality.
    image.save(&buffer, format, format == QByteArray("JPEG") ? 95 : -1);
    made.contentType = format == QByteArray("JPEG") ? "image/jpeg" : "image/png";
    return made;
}

CameraTestServer::Answer CameraTestServer::notFound()
{
    Answer made;
    made.status = 404;
    made.contentType = "text/plain";
    made.body = "not found\n";
    return made;
}

CameraTestServer::Answer CameraTestServer::garbage()
{
    Answer made;
    // Claims to be a JPEG, so that a client finds out only by decoding the body.
    made.contentType = "image/jpeg";
    made.body = QByteArrayLiteral("\x01\x02 this is no picture at all \x7f").repeated(40);
    return made;
}

namespace {

// Raw deflate data of `input`, ended with `flush`, from a fresh stream.
QByteArray deflated(const QByteArray &input, int flush)
{
    z_stream stream{};
    // Negative window bits make raw deflate data with no zlib wrapper; gzippedZeros() writes the
    // gzip header and trailer itself.
    deflateInit2(&stream, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    // Room for all the output at once, flush marker included, as deflate is called a single time
    // below.
    QByteArray output(int(deflateBound(&stream, uLong(input.size()))) + 64, '\0');
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(input.constData()));
    stream.avail_in = uInt(input.size());
    stream.next_out = reinterpret_cast<Bytef *>(output.data());
    stream.avail_out = uInt(output.size());
    deflate(&stream, flush);
    output.resize(int(stream.total_out));
    deflateEnd(&stream);
    return output;
}

} // namespace

// Joins a gzip header, whole blocks, a remainder and a trailer. For 2621440 bytes (2.5 MiB) that
// is two repeated blocks and a remainder of 524288 zeros.
CameraTestServer::Answer CameraTestServer::gzippedZeros(qint64 inflatedBytes)
{
    // A block of 1 MiB deflated once and ended by a full flush refers to
    // nothing before it, so repeating it makes the whole body without
    // deflating a gigabyte.
    constexpr qint64 blockSize = 1 << 20;
    const QByteArray zeros(int(blockSize), '\0');
    const QByteArray block = deflated(zeros, Z_FULL_FLUSH);
    const uLong blockCrc = crc32(0, reinterpret_cast<const Bytef *>(zeros.constData()), uInt(blockSize));
    Answer made;
    made.contentType = "image/jpeg";
    made.contentEncoding = "gzip";
    // The explicit length is needed because the header contains zero bytes, which would end a
    // plain C string.
    made.body = QByteArray("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\xff", 10);
    uLong crc = crc32(0, nullptr, 0);
    const qint64 whole = inflatedBytes / blockSize;
    for (qint64 i = 0; i < whole; ++i) {
        made.body += block;
        // Derives the checksum of the joined data from both checksums and the second length,
        // without hashing the zeros again.
        crc = crc32_combine(crc, blockCrc, z_off_t(blockSize));
    }
    const QByteArray rest(int(inflatedBytes % blockSize), '\0');
    // Needed even when the remainder is empty: Z_FINISH writes the final block, without which the
    // deflate stream would have no end.
    made.body += deflated(rest, Z_FINISH);
    crc = crc32(crc, reinterpret_cast<const Bytef *>(rest.constData()), uInt(rest.size()));
    // The trailer holds the checksum, then the size modulo 2^32, each lowest byte first. A size of
    // 2621440 (0x00280000) becomes 00 00 28 00, and 5 GiB is recorded as 1 GiB.
    for (const quint32 value : {quint32(crc), quint32(inflatedBytes & 0xffffffff)}) {
        for (int shift = 0; shift < 32; shift += 8)
            made.body.append(char((value >> shift) & 0xff));
    }
    return made;
}

void CameraTestServer::onConnection()
{
    // One signal may stand for several waiting connections, so the queue is emptied.
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        m_openSockets.append(socket);
        socket->setProperty("request", QByteArray());
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadable(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            // A client that gave up closes an open request.
            if (socket->property("counted").toBool()) {
                socket->setProperty("counted", false);
                --m_open;
            }
            m_openSockets.removeAll(socket);
            // Runs backwards so that a removal does not shift entries still to be checked.
            for (int i = m_held.size() - 1; i >= 0; --i) {
                if (m_held.at(i).socket == socket)
                    m_held.removeAt(i);
            }
            // Deletion is put off because this runs inside a signal of the socket itself.
            socket->deleteLater();
        });
    }
}

void CameraTestServer::onReadable(QTcpSocket *socket)
{
    QByteArray request = socket->property("request").toByteArray() + socket->readAll();
    socket->setProperty("request", request);
    const int end = request.indexOf("\r\n\r\n");
    // The head may come in several reads, so nothing happens before its blank line. Once answered,
    // later data on the connection is ignored.
    if (end < 0 || socket->property("answered").toBool())
        return;
    socket->setProperty("answered", true);
    const QByteArray head = request.left(end);
    const QList<QByteArray> words = head.left(head.indexOf("\r\n")).split(' ');
    // The second word of the request line: "GET /a.jpg HTTP/1.1" gives "/a.jpg".
    const QByteArray target = words.size() > 1 ? words.at(1) : QByteArray();
    m_targets.append(target);
    m_heads.append(head);
    socket->setProperty("counted", true);
    ++m_open;
    m_maxOpen = std::max(m_maxOpen, m_open);
    // Emitted before the answer is chosen, so a directly connected slot can still change the
    // answer to this very request.
    emit requestReceived(target);
    // Queued answers go first, each used once; then m_source decides by target if set, else
    // m_answer serves.
    if (!m_queue.isEmpty())
        answer(socket, m_queue.takeFirst());
    else
        answer(socket, m_source ? m_source(target) : m_answer);
}

void CameraTestServer::answer(QTcpSocket *socket, const Answer &answer)
{
    QByteArray head = "HTTP/1.1 " + QByteArray::number(answer.status)
                      + (answer.status == 200 ? " OK" : " Not Found") + "\r\nContent-Type: " + answer.contentType
                      + "\r\nConnection: close\r\n";
    // Without a length, the closing of the connection marks the end of the body.
    if (answer.sendLength)
        head += "Content-Length: " + QByteArray::number(answer.body.size()) + "\r\n";
    if (!answer.contentEncoding.isEmpty())
        head += "Content-Encoding: " + answer.contentEncoding + "\r\n";
    socket->write(head + "\r\n");
    // The head is already on its way, so the client sees a response whose body is outstanding. The
    // request still counts as open.
    if (answer.hold) {
        m_held.append(Pending{socket, answer});
        return;
    }
    sendBody(socket, answer);
}

void CameraTestServer::sendBody(QTcpSocket *socket, const Answer &answer)
{
    if (answer.spreadMs <= 0) {
        socket->write(answer.body);
        finish(socket);
        return;
    }
    const int pieces = 10;
    // Rounded up so that ten pieces cover the body: 25 bytes make eight pieces of 3, one of 1 and
    // an empty one, whose timer still calls finish().
    const int size = (answer.body.size() + pieces - 1) / pieces;
    // Turns null if the socket is deleted before a timer fires. With spreadMs at 1000 the pieces
    // leave at 100, 200 and so on up to 1000 ms.
    QPointer<QTcpSocket> guarded(socket);
    for (int i = 0; i < pieces; ++i) {
        QTimer::singleShot(answer.spreadMs * (i + 1) / pieces, this, [this, guarded, answer, i, size, pieces] {
            if (!guarded || guarded->state() != QAbstractSocket::ConnectedState)
                return;
            guarded->write(answer.body.mid(i * size, size));
            if (i == pieces - 1)
                finish(guarded);
        });
    }
}

void CameraTestServer::finish(QTcpSocket *socket)
{
    if (socket->property("counted").toBool()) {
        socket->setProperty("counted", false);
        --m_open;
    }
    // Closes only after the bytes still waiting have been written, so the body is not cut short.
    socket->disconnectFromHost();
}

void CameraTestServer::release()
{
    const QList<Pending> held = m_held;
    // Cleared before sending, since a socket that disconnects meanwhile edits m_held. Sending goes
    // through sendBody() because answer() would write the head a second time.
    m_held.clear();
    for (const Pending &pending : held) {
        if (pending.socket && pending.socket->state() == QAbstractSocket::ConnectedState)
            sendBody(pending.socket, pending.answer);
    }
}
