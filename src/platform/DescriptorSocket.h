#pragma once

#include "platform/UniqueDescriptor.h"

#include <QByteArray>
#include <QString>
#include <QVector>

#include <deque>
#include <functional>

class QDeadlineTimer;

namespace Platform {

// One end of a local stream socket that carries bytes and, beside them,
// open descriptors: memory files and files travel so, never by name, and
// neither side needs to reach into the other's /proc. Blocking calls with a
// time, and a stop that is asked between waits of a few milliseconds; any
// thread may use it, one at a time.
class DescriptorSocket
{
public:
    // The descriptors one send carries at most, and the most that may wait
    // here untaken (the system carries no more than 253 with one message).
    static constexpr int mostDescriptors = 250;
    // Asked between short waits; true ends the wait.
    using Stop = std::function<bool()>;

    enum class Outcome {
        Done,
        Ended,    // the other end is closed: its process has gone or let go
        TimedOut,
        Stopped,  // the stop asked for it
        Broken,   // the system refused, or more descriptors came than are taken
    };

    DescriptorSocket() = default;
    explicit DescriptorSocket(UniqueDescriptor socket) : m_socket(std::move(socket)) {}

    // Two connected ends, close-on-exec; false, with the reason, when the
    // system refuses.
    static bool pair(DescriptorSocket *one, DescriptorSocket *other, QString *error = nullptr);

    bool isValid() const { return m_socket.isValid(); }
    int descriptor() const { return m_socket.get(); }

    // All of the bytes, with the descriptors (which stay the caller's) on
    // the first of them; `timeoutMs` -1 waits without end.
    Outcome send(const QByteArray &bytes, const QVector<int> &descriptors, int timeoutMs, const Stop &stop = Stop());
    // What has come, appended to `bytes`, waiting up to `timeoutMs` (-1:
    // without end) for the first byte. The descriptors that came with it
    // join `descriptors`, in the order they were sent, close-on-exec.
    Outcome receive(QByteArray &bytes, std::deque<UniqueDescriptor> &descriptors, int timeoutMs,
                    const Stop &stop = Stop());
    // From now on each message that comes tells who sent it, as the kernel
    // numbers that process here (whatever namespace it runs in): the
    // process id of the last one is senderProcessId(). False when the
    // system refuses.
    bool askSenders();
    // 0 until a message came with its sender.
    qint64 senderProcessId() const { return m_sender; }
    // Nothing more is sent; the other end reads to its end.
    void shutdownWrite();
    void close() { m_socket.reset(); }
    // The descriptor, no longer this one's to close.
    int release() { return m_socket.release(); }

private:
    Outcome wait(short events, const QDeadlineTimer &deadline, const Stop &stop) const;

    UniqueDescriptor m_socket;
    qint64 m_sender = 0;
};

} // namespace Platform
