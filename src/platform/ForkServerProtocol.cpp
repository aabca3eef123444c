/*
 * Turns the messages between a fork server and its program into bytes and back. A payload is one
 * byte for the kind, then only the fields that kind uses, so writer and parser must list the same
 * fields in the same order. The parsers overwrite their outputs even when they return false, so a
 * caller may use them only after true.
 */
#include "platform/ForkServerProtocol.h"

#include <QDataStream>

namespace Platform::ForkServerProtocol {

namespace {

QDataStream &streamOn(QDataStream &stream)
{
    // Both ends must use the same version, or QString and other types could be laid out
    // differently.
    stream.setVersion(QDataStream::Qt_5_15);
    return stream;
}

} // namespace

QByteArray request(Request kind, const Message &message)
{
    QByteArray payload;
    QDataStream stream(&payload, QIODevice::WriteOnly);
    streamOn(stream) << quint8(kind) << message.requestId;
    if (kind == Request::Serve)
        stream << message.work;
    return payload;
}

bool parseRequest(const QByteArray &payload, Request *kind, Message *message)
{
    QDataStream stream(payload);
    quint8 value = 0;
    streamOn(stream) >> value;
    *kind = Request(value);
    *message = Message();
    // An empty payload leaves the value 0, which is neither kind, so it ends here.
    if (*kind != Request::Serve && *kind != Request::End)
        return false;
    stream >> message->requestId;
    if (*kind == Request::Serve)
        stream >> message->work;
    // Short payloads fail on the status, overlong ones on atEnd.
    return stream.status() == QDataStream::Ok && stream.atEnd();
}

QByteArray notice(Notice kind, const Message &message)
{
    QByteArray payload;
    QDataStream stream(&payload, QIODevice::WriteOnly);
    streamOn(stream) << quint8(kind);
    switch (kind) {
    case Notice::Serving:
        stream << message.requestId << message.processId;
        break;
    case Notice::Refused:
        stream << message.requestId << message.reason;
        break;
    case Notice::Ended:
        // Always 17 bytes: 1 for the kind, 4, 8 and 4.
        stream << message.requestId << message.processId << message.waitStatus;
        break;
    }
    return payload;
}

bool parseNotice(const QByteArray &payload, Notice *kind, Message *message)
{
    QDataStream stream(payload);
    quint8 value = 0;
    streamOn(stream) >> value;
    *kind = Notice(value);
    *message = Message();
    switch (*kind) {
    case Notice::Serving:
        stream >> message->requestId >> message->processId;
        // A truncated id reads as 0 and is refused here too.
        if (message->processId <= 0)
            return false;
        break;
    case Notice::Refused:
        stream >> message->requestId >> message->reason;
        break;
    case Notice::Ended:
        stream >> message->requestId >> message->processId >> message->waitStatus;
        if (message->processId <= 0)
            return false;
        break;
    default:
        return false;
    }
    return stream.status() == QDataStream::Ok && stream.atEnd();
}

} // namespace Platform::ForkServerProtocol
