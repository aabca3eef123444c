#pragma once

#include <QByteArray>
#include <QString>

// What a fork server (ForkServer) and the program that asks it say to each
// other, each message framed by MessageFrames. The server never sees what
// its children serve: asked to serve a request, it forks a child that gets
// the request's work and the descriptors handed beside it; it tells the
// program the child's process id (as its own namespace numbers it), ends
// one the program gives up, and tells how each ended.
namespace Platform::ForkServerProtocol {

enum class Request : quint8 {
    Serve = 1, // a request id and the child's work; the child's descriptors beside it
    End = 2,   // the request id of the child to end (a process id could be another's by then)
};

enum class Notice : quint8 {
    Serving = 1, // the request id and the child's process id; request 0: the server itself, ready
    Refused = 2, // the request id and why no child could be started
    Ended = 3,   // the request id of a child, its process id and its wait status
};

struct Message
{
    quint32 requestId = 0;
    qint64 processId = 0;
    qint32 waitStatus = 0;
    QString reason;
    // What a Serve asks of its child, in the words of the server's own
    // kind (empty where the descriptors say it all).
    QByteArray work;
};

QByteArray request(Request kind, const Message &message);
bool parseRequest(const QByteArray &payload, Request *kind, Message *message);
QByteArray notice(Notice kind, const Message &message);
bool parseNotice(const QByteArray &payload, Notice *kind, Message *message);

} // namespace Platform::ForkServerProtocol
