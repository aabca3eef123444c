/*
 * Passes bytes and open descriptors between two ends of a Unix stream socket, with a time limit
 * and a stop the caller can ask for. Sending and receiving share one pattern: wait in poll until
 * the socket is ready, try one call that does not block, and go back to waiting if it was
 * interrupted or found nothing to do. One deadline covers all rounds of a call. The kernel's
 * answers are folded into a few outcomes, which keep a peer that has gone apart from a broken
 * exchange.
 */
#include "platform/DescriptorSocket.h"

#include <QDeadlineTimer>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <poll.h>
#include <sys/socket.h>

namespace Platform {

namespace {

// How often a stop is asked while nothing comes: well within the two
// seconds a closing window may wait, and no cost while idle.
constexpr int stopSliceMs = 20;

// Gives poll its timeout: with 5000 ms left it is 5000, or 20 when sliced; a deadline without end
// gives -1 (wait for good), or 20 when sliced.
int pollMs(const QDeadlineTimer &deadline, bool sliced)
{
    // remainingTime() is -1 for a deadline without end, which the clamp below would turn into 0,
    // so the largest int stands in.
    qint64 left = deadline.isForever() ? std::numeric_limits<int>::max() : deadline.remainingTime();
    left = std::max<qint64>(0, std::min<qint64>(left, std::numeric_limits<int>::max()));
    if (sliced)
        left = std::min<qint64>(left, stopSliceMs);
    return deadline.isForever() && !sliced ? -1 : int(left);
}

// A negative timeout means no limit; 0 still lets wait() poll once, so a socket that is ready
// already is served.
QDeadlineTimer deadlineIn(int timeoutMs)
{
    return timeoutMs < 0 ? QDeadlineTimer(QDeadlineTimer::Forever) : QDeadlineTimer(timeoutMs);
}

// These errors mean the peer has closed or is gone; any other counts as a broken exchange.
DescriptorSocket::Outcome failureOf(int error)
{
    return error == EPIPE || error == ECONNRESET || error == ENOTCONN ? DescriptorSocket::Outcome::Ended
                                                                       : DescriptorSocket::Outcome::Broken;
}

} // namespace

// Both ends are set only on success, and neither survives an exec. `error` may be null.
bool DescriptorSocket::pair(DescriptorSocket *one, DescriptorSocket *other, QString *error)
{
    int sockets[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0) {
        if (error)
            *error = QStringLiteral("socketpair: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    *one = DescriptorSocket(UniqueDescriptor(sockets[0]));
    *other = DescriptorSocket(UniqueDescriptor(sockets[1]));
    return true;
}

DescriptorSocket::Outcome DescriptorSocket::wait(short events, const QDeadlineTimer &deadline, const Stop &stop) const
{
    for (;;) {
        // Asked before each poll, so a stop wins even over a socket that is ready.
        if (stop && stop())
            return Outcome::Stopped;
        pollfd waiting{m_socket.get(), events, 0};
        const int ready = poll(&waiting, 1, pollMs(deadline, bool(stop)));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            return Outcome::Broken;
        if (ready > 0) {
            // A closed end is readable (its end is read as such) but never
            // writable.
            if ((waiting.revents & (POLLERR | POLLHUP)) && !(events & POLLIN))
                return Outcome::Ended;
            return Outcome::Done;
        }
        // An empty poll may only be the end of a slice: without an expired deadline the loop goes
        // round again.
        if (deadline.hasExpired())
            return stop && stop() ? Outcome::Stopped : Outcome::TimedOut;
    }
}

DescriptorSocket::Outcome DescriptorSocket::send(const QByteArray &bytes, const QVector<int> &descriptors,
                                                 int timeoutMs, const Stop &stop)
{
    // On a stream socket descriptors need at least one byte to travel with, so descriptors without
    // bytes are refused.
    if (!isValid() || descriptors.size() > mostDescriptors || (bytes.isEmpty() && !descriptors.isEmpty()))
        return Outcome::Broken;
    const QDeadlineTimer deadline = deadlineIn(timeoutMs);
    const char *at = bytes.constData();
    qint64 left = bytes.size();
    bool descriptorsSent = descriptors.isEmpty();
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * mostDescriptors)];
    while (left > 0) {
        const Outcome ready = wait(POLLOUT, deadline, stop);
        if (ready != Outcome::Done)
            return ready;
        iovec part{const_cast<char *>(at), size_t(left)};
        msghdr message{};
        message.msg_iov = &part;
        message.msg_iovlen = 1;
        // Descriptors go with the first bytes taken. If 60000 of 100000 bytes go at first, the
        // other 40000 follow without them, or the peer would get duplicates.
        if (!descriptorsSent) {
            const size_t length = sizeof(int) * size_t(descriptors.size());
            message.msg_control = control;
            message.msg_controllen = CMSG_SPACE(length);
            cmsghdr *header = CMSG_FIRSTHDR(&message);
            header->cmsg_level = SOL_SOCKET;
            header->cmsg_type = SCM_RIGHTS;
            header->cmsg_len = CMSG_LEN(length);
            std::memcpy(CMSG_DATA(header), descriptors.constData(), length);
        }
        // MSG_NOSIGNAL turns the SIGPIPE of a closed peer into EPIPE, which failureOf() reads as
        // Ended.
        const ssize_t sent = sendmsg(m_socket.get(), &message, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (sent <= 0)
            return sent < 0 ? failureOf(errno) : Outcome::Broken;
        descriptorsSent = true;
        at += sent;
        left -= sent;
    }
    return Outcome::Done;
}

// Appends one read of at most 65536 bytes to `bytes`, and what descriptors came with it to
// `descriptors`; message borders are the caller's to find.
DescriptorSocket::Outcome DescriptorSocket::receive(QByteArray &bytes, std::deque<UniqueDescriptor> &descriptors,
                                                    int timeoutMs, const Stop &stop)
{
    if (!isValid())
        return Outcome::Broken;
    const QDeadlineTimer deadline = deadlineIn(timeoutMs);
    for (;;) {
        const Outcome ready = wait(POLLIN, deadline, stop);
        if (ready != Outcome::Done)
            return ready;
        constexpr int block = 65536;
        const int kept = bytes.size();
        bytes.resize(kept + block);
        iovec part{bytes.data() + kept, size_t(block)};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * mostDescriptors) + CMSG_SPACE(sizeof(ucred))];
        msghdr message{};
        message.msg_iov = &part;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        const ssize_t got = recvmsg(m_socket.get(), &message, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
        // Kept at once, since the resize below may change errno.
        const int error = errno;
        bytes.resize(kept + int(std::max<ssize_t>(0, got)));
        // Whatever came is owned, and closed when it is not to be taken.
        bool tooMany = false;
        if (got >= 0) {
            for (cmsghdr *header = CMSG_FIRSTHDR(&message); header; header = CMSG_NXTHDR(&message, header)) {
                if (header->cmsg_level == SOL_SOCKET && header->cmsg_type == SCM_CREDENTIALS
                    && header->cmsg_len >= CMSG_LEN(sizeof(ucred))) {
                    ucred sender{};
                    std::memcpy(&sender, CMSG_DATA(header), sizeof sender);
                    // A pid of 0 names no process visible from here, so the last known sender
                    // stays.
                    if (sender.pid > 0)
                        m_sender = sender.pid;
                    continue;
                }
                if (header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_RIGHTS)
                    continue;
                // The length counts the header too: three descriptors of 4 bytes leave 12 once it
                // is taken off, and 12 / 4 = 3.
                const size_t count = (header->cmsg_len - CMSG_LEN(0)) / sizeof(int);
                for (size_t i = 0; i < count; ++i) {
                    int descriptor = -1;
                    std::memcpy(&descriptor, CMSG_DATA(header) + i * sizeof(int), sizeof descriptor);
                    UniqueDescriptor owned(descriptor);
                    // The limit counts descriptors still queued from earlier calls as well.
                    if (int(descriptors.size()) >= mostDescriptors)
                        tooMany = true;
                    else
                        descriptors.push_back(std::move(owned));
                }
            }
        }
        if (got < 0 && (error == EINTR || error == EAGAIN))
            continue;
        if (got < 0)
            return failureOf(error);
        // MSG_CTRUNC says control data was cut off, so descriptors may be missing and the exchange
        // cannot go on.
        if (tooMany || (message.msg_flags & MSG_CTRUNC))
            return Outcome::Broken;
        return got == 0 ? Outcome::Ended : Outcome::Done;
    }
}

// Makes the kernel attach the sender's credentials to what this end receives, from which receive()
// takes the process id.
bool DescriptorSocket::askSenders()
{
    const int on = 1;
    return isValid() && setsockopt(m_socket.get(), SOL_SOCKET, SO_PASSCRED, &on, sizeof on) == 0;
}

// The peer reads the end once it has taken what was sent; this side can still receive.
void DescriptorSocket::shutdownWrite()
{
    if (isValid())
        shutdown(m_socket.get(), SHUT_WR);
}

} // namespace Platform
