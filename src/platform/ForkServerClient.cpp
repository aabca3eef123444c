/*
 * Starts the server process, in a sandbox or under an address space limit, and speaks to it over
 * its socket. Requests go out as framed messages; receive() turns what comes back into notices,
 * the first of which must say that the server is ready. Sending and stopping share one mutex,
 * which receive() does not take. A broken protocol or a closed socket marks the server as gone,
 * and receive() gives false from then on.
 */
#include "platform/ForkServerClient.h"

#include "platform/CallFailure.h"
#include "platform/MessageFrames.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace Platform {

// Null on failure, with the reason in `error`, which must not be null.
std::unique_ptr<ForkServerClient> ForkServerClient::start(Launch launch, QString *error)
{
    std::unique_ptr<ForkServerClient> client(new ForkServerClient());
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) {
        *error = callFailure("pipe2");
        return nullptr;
    }
    client->m_errors = UniqueDescriptor(ends[0]);
    // Needed here only for the start: while this process held a writing end, reading the errors
    // would never come to their end.
    const UniqueDescriptor writing(ends[1]);
    // Lets takeErrors() return with what is there instead of waiting for more.
    fcntl(ends[0], F_SETFL, O_NONBLOCK);
    if (launch.sandbox) {
        Bubblewrap::Sandbox sandbox = *launch.sandbox;
        sandbox.environment = launch.environment;
        std::vector<int> passed;
        sandbox.filterDescriptor = -1;
        if (launch.filter.isValid()) {
            // The sandbox knows the filter by this number, so it has to be the first descriptor
            // passed.
            sandbox.filterDescriptor = LimitedChild::firstPassedDescriptor;
            passed.push_back(launch.filter.get());
        }
        // bwrap's own environment: the server's is in the sandbox's.
        const QStringList own{QStringLiteral("PATH=/usr/bin:/bin")};
        client->m_process =
            LimitedChild::start(Bubblewrap::program(), Bubblewrap::arguments(sandbox, launch.program, launch.arguments),
                                0, error, &own, passed, writing.get());
        client->m_sandboxed = true;
    } else {
        client->m_process = LimitedChild::start(launch.program, launch.arguments, launch.addressSpaceLimit, error,
                                                &launch.environment, {}, writing.get());
    }
    if (!client->m_process.isValid())
        return nullptr;
    client->m_processId = client->m_process.processId();
    client->m_socketDescriptor = client->m_process.socket().descriptor();
    // Its first word tells who it is here, inside a sandbox or not.
    client->m_process.socket().askSenders();
    // Refers to this very process even if its number is later given to another, and becomes
    // readable when it ends.
    client->m_ending = UniqueDescriptor(int(syscall(SYS_pidfd_open, pid_t(client->m_processId), 0)));
    // The reason is taken before stop(), whose own calls may change errno.
    if (!client->m_ending.isValid()) {
        *error = callFailure("pidfd_open");
        client->stop(2000);
        return nullptr;
    }
    return client;
}

ForkServerClient::~ForkServerClient()
{
    stop(2000);
}

// True means only that the request was sent. Whether a child took it comes later through
// receive(), as Serving or Refused.
bool ForkServerClient::serve(quint32 request, const QByteArray &work, const QVector<int> &descriptors, int timeoutMs)
{
    const std::lock_guard<std::mutex> sending(m_sending);
    if (!m_process.isValid())
        return false;
    ForkServerProtocol::Message message;
    message.requestId = request;
    message.work = work;
    const QByteArray framed =
        MessageFrames::framed(ForkServerProtocol::request(ForkServerProtocol::Request::Serve, message), descriptors.size());
    return m_process.socket().send(framed, descriptors, timeoutMs) == DescriptorSocket::Outcome::Done;
}

// Only asks: the child's end is told by a later Ended notice.
bool ForkServerClient::end(quint32 request, int timeoutMs)
{
    const std::lock_guard<std::mutex> sending(m_sending);
    if (!m_process.isValid())
        return false;
    ForkServerProtocol::Message message;
    message.requestId = request;
    return m_process.socket().send(MessageFrames::framed(ForkServerProtocol::request(ForkServerProtocol::Request::End,
                                                                                      message)),
                                   {}, timeoutMs)
        == DescriptorSocket::Outcome::Done;
}

// Appends to `notices`, and may do so even when it returns false, so a caller should look at them
// first. A timeout with nothing new is no failure.
bool ForkServerClient::receive(std::vector<Notice> *notices, int timeoutMs)
{
    if (m_gone || !m_process.isValid())
        return false;
    const DescriptorSocket::Outcome got = m_process.socket().receive(m_pending, m_descriptors, timeoutMs);
    bool broken = got != DescriptorSocket::Outcome::Done && got != DescriptorSocket::Outcome::TimedOut;
    for (;;) {
        MessageFrames::Message message;
        bool torn = false;
        if (!MessageFrames::takeMessage(m_pending, m_descriptors, &message, &torn)) {
            broken = broken || torn;
            break;
        }
        Notice notice;
        // Nothing travels from a server beside its words.
        if (!message.descriptors.empty()
            || !ForkServerProtocol::parseNotice(message.payload, &notice.kind, &notice.message)) {
            broken = true;
            break;
        }
        // The ready notice, taken once and not handed on.
        if (notice.message.requestId == 0) {
            if (m_ready || notice.kind != ForkServerProtocol::Notice::Serving) {
                broken = true;
                break;
            }
            m_ready = true;
            // The kernel's number for the sender as seen here; the one in the notice is the
            // server's own view, which differs inside a process namespace.
            m_serverProcessId = m_process.socket().senderProcessId();
            continue;
        }
        // Nothing is told of a child before the server is ready.
        if (!m_ready) {
            broken = true;
            break;
        }
        notices->push_back(std::move(notice));
    }
    // No message from the server may carry descriptors, so one left over breaks the protocol too.
    broken = broken || !m_descriptors.empty();
    if (broken)
        m_gone = true;
    return !m_gone;
}

QByteArray ForkServerClient::takeErrors()
{
    QByteArray taken;
    if (!m_errors.isValid())
        return taken;
    char block[16384];
    for (;;) {
        const ssize_t got = ::read(m_errors.get(), block, sizeof block);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 && errno == EAGAIN)
            return taken;
        if (got <= 0)
            break;
        // With 100 bytes left and 300 read, 100 are kept, the rest is dropped and the pipe is
        // closed below.
        const int kept = int(std::min<ssize_t>(got, m_errorsLeft));
        taken.append(block, kept);
        m_errorsLeft -= kept;
        if (m_errorsLeft <= 0)
            break;
    }
    // Ended, or past the bound: what it still writes costs it nothing.
    m_errors.reset();
    return taken;
}

QString ForkServerClient::endOf(int timeoutMs)
{
    return m_process.endOf(timeoutMs);
}

// Waits for a send under way. A second call, as from the destructor after a failed start, finds no
// process to end.
void ForkServerClient::stop(int timeoutMs)
{
    const std::lock_guard<std::mutex> sending(m_sending);
    // A sandbox that has already ended takes the other branch, which collects its end.
    if (m_sandboxed && m_process.isRunning())
        Bubblewrap::end(m_process.processId(), timeoutMs);
    else if (m_process.isValid()) {
        // Its input ended, it ends every child it has and then itself.
        m_process.closeInput();
        m_process.endOf(timeoutMs);
    }
    // Emptied under the lock, so a later serve() or end() returns false instead of sending.
    m_process = LimitedChild();
    m_ending.reset();
    m_gone = true;
}

} // namespace Platform
