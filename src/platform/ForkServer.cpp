/*
 * Runs one loop that waits on the program's socket and on a signal descriptor for ended children.
 * A request goes to a spare forked earlier or, when none takes it, to a fresh fork; the child
 * drops the server's state, does the work and exits without coming back to the loop. The server
 * keeps the child's process id under the request's id until it is reaped, then tells the program
 * its status. When the loop ends, the children and spares still known are killed and waited for.
 */
#include "platform/ForkServer.h"

#include "platform/ForkServerProtocol.h"
#include "platform/MessageFrames.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <dirent.h>
#include <map>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/wait.h>
#include <unistd.h>

namespace Platform {

namespace {

using ForkServerProtocol::Message;
using ForkServerProtocol::Notice;
using Outcome = DescriptorSocket::Outcome;

// Waits without end for the program to take the notice. False means it cannot be told, which ends
// the server's loop.
bool tell(DescriptorSocket &control, Notice kind, const Message &message)
{
    return control.send(MessageFrames::framed(ForkServerProtocol::notice(kind, message)), {}, -1) == Outcome::Done;
}

// Ends a child and whatever its group still holds.
void endChild(pid_t pid)
{
    // A negative number names the whole group; if no such group can be signalled, the process
    // itself is.
    if (::kill(-pid, SIGKILL) != 0)
        ::kill(pid, SIGKILL);
}

// A child forked ahead of the next requests: it has taken nothing yet, and
// waits on its channel for a request's work and descriptors alone.
struct Spare
{
    pid_t pid = 0;
    DescriptorSocket channel;
};

class Server
{
public:
    Server(DescriptorSocket control, const ForkServer::Serve &serve, const ForkServer::Options &options)
        : m_control(std::move(control))
        , m_serve(serve)
        , m_options(options)
        , m_server(getpid())
    {
    }

    int run();

private:
    // In a child just forked: nothing of the server's kept (its socket to
    // the program, the descriptors of requests it has not yet served, the
    // spares' channels), a group of its own, and an end with the server's.
    void leaveTheServer()
    {
        // The server's blocked SIGCHLD would otherwise pass to the child and to whatever it
        // executes.
        sigprocmask(SIG_SETMASK, &m_before, nullptr);
        setpgid(0, 0);
        // Ends with the server: a child left behind would serve nobody.
        if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != m_server)
            std::_Exit(1);
        // A copy left open in a child would keep the other end from seeing that the server has
        // closed its own.
        m_control.close();
        m_ends.reset();
        m_descriptors.clear();
        for (Spare &spare : m_spares)
            spare.channel.close();
    }

    [[noreturn]] void serveIn(ForkServer::Request &request)
    {
        // Leaves without running the exit handlers and static destructors copied from the server.
        std::_Exit(m_serve(request));
    }

    // Whether the process may fork now.
    static bool mayFork() { return ForkServer::threadCount() == 1; }

    // Passes 0 and -1 through untouched, so errno is still that of a failed fork.
    pid_t forked(pid_t pid)
    {
        // Set from both sides: whichever runs first, the group is there
        // before either goes on.
        if (pid > 0)
            setpgid(pid, pid);
        return pid;
    }

    bool forkSpare();
    void forkSpares()
    {
        while (m_spares.size() < m_options.spares && forkSpare()) {
        }
    }
    bool reap();
    bool handle(MessageFrames::Message &message);

    DescriptorSocket m_control;
    const ForkServer::Serve &m_serve;
    const ForkServer::Options &m_options;
    // Taken before any fork. A child compares it with getppid(), because a parent that died before
    // prctl() would bring no death signal.
    const pid_t m_server;
    sigset_t m_before{};
    UniqueDescriptor m_ends;
    QByteArray m_pending;
    std::deque<UniqueDescriptor> m_descriptors;
    // Each child by the request that asked for it.
    std::map<quint32, pid_t> m_children;
    std::deque<Spare> m_spares;
};

// The parent gets true and a new entry in m_spares; the child stays in here until its request
// comes, and exits from here. False also stops forkSpares(), so a failing fork is not tried in a
// loop.
bool Server::forkSpare()
{
    if (!mayFork())
        return false;
    DescriptorSocket mine;
    DescriptorSocket its;
    if (!DescriptorSocket::pair(&mine, &its))
        return false;
    const pid_t pid = forked(fork());
    if (pid == 0) {
        // Not in m_spares yet, so leaveTheServer() would miss it; with this copy open the child
        // could never see its channel end.
        mine.close();
        leaveTheServer();
        if (m_options.ahead) {
            const int status = m_options.ahead();
            if (status != 0)
                std::_Exit(status);
        }
        QByteArray bytes;
        std::deque<UniqueDescriptor> handed;
        MessageFrames::Message message;
        bool broken = false;
        // Reads until one whole message is there. A closed channel or a torn message ends the
        // spare with nothing served.
        while (!MessageFrames::takeMessage(bytes, handed, &message, &broken)) {
            if (broken || its.receive(bytes, handed, -1) != Outcome::Done)
                std::_Exit(0);
        }
        its.close();
        ForkServer::Request request{message.payload, std::move(message.descriptors)};
        serveIn(request);
    }
    if (pid <= 0)
        return false;
    m_spares.push_back(Spare{pid, std::move(mine)});
    return true;
}

bool Server::reap()
{
    signalfd_siginfo taken;
    // Emptied before waitpid(), so that a child ending in between wakes the poll again. Signals of
    // the same kind merge, so the number read says nothing of how many ended: the loop below asks
    // until none is left.
    while (::read(m_ends.get(), &taken, sizeof taken) == ssize_t(sizeof taken)) {
    }
    int status = 0;
    pid_t pid = 0;
    while ((pid = waitpid(-1, &status, WNOHANG)) > 0) {
        m_spares.erase(std::remove_if(m_spares.begin(), m_spares.end(),
                                      [pid](const Spare &spare) { return spare.pid == pid; }),
                       m_spares.end());
        for (auto child = m_children.begin(); child != m_children.end(); ++child) {
            if (child->second != pid)
                continue;
            // Copied before the erase, which invalidates the iterator. A process found under no
            // request, such as an unused spare, ends without a notice.
            const quint32 id = child->first;
            m_children.erase(child);
            if (!tell(m_control, Notice::Ended, Message{id, qint64(pid), qint32(status), QString(), QByteArray()}))
                return false;
            break;
        }
    }
    return true;
}

// False ends the server: the message broke the protocol or the program could not be told.
bool Server::handle(MessageFrames::Message &message)
{
    ForkServerProtocol::Request kind;
    Message asked;
    if (!ForkServerProtocol::parseRequest(message.payload, &kind, &asked))
        return false;
    // The entry stays until reap() finds the child and sends its Ended notice. An unknown id is
    // passed over, as its child may have ended while this request was on its way.
    if (kind == ForkServerProtocol::Request::End) {
        const auto child = m_children.find(asked.requestId);
        if (child != m_children.end())
            endChild(child->second);
        return message.descriptors.empty();
    }
    // Id 0 is kept for the server's own first notice, and an id is free again only once its child
    // is reaped.
    if (asked.requestId == 0 || m_children.count(asked.requestId))
        return false;
    if (!mayFork()) {
        return tell(m_control, Notice::Refused,
                    Message{asked.requestId, 0, 0,
                            QStringLiteral("the server runs %1 threads").arg(ForkServer::threadCount()), QByteArray()});
    }
    pid_t pid = 0;
    // Tries the spares in turn: if the first of two has died, it is killed and dropped and the
    // second gets the request. A failed send leaves the descriptors here for the next try. With
    // pid still 0 at the end, a fresh child is forked.
    while (pid == 0 && !m_spares.empty()) {
        Spare spare = std::move(m_spares.front());
        m_spares.pop_front();
        QVector<int> handed;
        for (const UniqueDescriptor &descriptor : message.descriptors)
            handed.append(descriptor.get());
        if (spare.channel.send(MessageFrames::framed(asked.work, handed.size()), handed, 2000) == Outcome::Done)
            pid = spare.pid;
        else
            endChild(spare.pid);
    }
    if (pid == 0) {
        pid = forked(fork());
        if (pid == 0) {
            leaveTheServer();
            if (m_options.ahead) {
                const int status = m_options.ahead();
                if (status != 0)
                    std::_Exit(status);
            }
            ForkServer::Request request{asked.work, std::move(message.descriptors)};
            serveIn(request);
        }
    }
    if (pid < 0) {
        return tell(m_control, Notice::Refused,
                    Message{asked.requestId, 0, 0, QStringLiteral("fork: %1").arg(QString::fromLocal8Bit(std::strerror(errno))),
                            QByteArray()});
    }
    // Only run()'s loop calls reap(), so even a child that has already ended is told as Serving
    // before it is told as Ended.
    m_children[asked.requestId] = pid;
    // The request's descriptors are the child's alone.
    message.descriptors.clear();
    const bool told = tell(m_control, Notice::Serving, Message{asked.requestId, qint64(pid), 0, QString(), QByteArray()});
    // Comes after the descriptors are cleared, since a spare forked earlier would inherit this
    // request's, and after the notice, which need not wait for forks.
    forkSpares();
    return told;
}

int Server::run()
{
    sigset_t ending;
    sigemptyset(&ending);
    sigaddset(&ending, SIGCHLD);
    // Blocked before the first fork, so that no child's end is missed: a signal descriptor reports
    // only signals that stay pending.
    if (sigprocmask(SIG_BLOCK, &ending, &m_before) != 0)
        return 3;
    m_ends = UniqueDescriptor(signalfd(-1, &ending, SFD_CLOEXEC | SFD_NONBLOCK));
    if (!m_ends.isValid())
        return 3;
    if (!tell(m_control, Notice::Serving, Message{0, qint64(m_server), 0, QString(), QByteArray()}))
        return 0;
    forkSpares();
    bool going = true;
    while (going) {
        pollfd waits[2] = {{m_control.descriptor(), POLLIN, 0}, {m_ends.get(), POLLIN, 0}};
        if (::poll(waits, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if ((waits[1].revents & POLLIN) && !reap())
            break;
        // Anything but 0 goes on, a hang-up too: receive() then reports the end.
        if (!waits[0].revents)
            continue;
        const Outcome got = m_control.receive(m_pending, m_descriptors, 0);
        if (got == Outcome::TimedOut)
            continue;
        going = got == Outcome::Done;
        // One read may bring several messages or part of one; the part waits in m_pending. Whole
        // messages are handled even when the read also found the end.
        for (;;) {
            bool broken = false;
            MessageFrames::Message message;
            if (!MessageFrames::takeMessage(m_pending, m_descriptors, &message, &broken)) {
                going = going && !broken;
                break;
            }
            if (!handle(message)) {
                going = false;
                break;
            }
        }
    }
    // The program has gone (or broke the protocol): its children go too.
    std::vector<pid_t> last;
    for (const auto &child : m_children)
        last.push_back(child.second);
    for (const Spare &spare : m_spares)
        last.push_back(spare.pid);
    // All are killed before the first is waited for, so no wait holds up another's end.
    for (const pid_t pid : last)
        endChild(pid);
    for (const pid_t pid : last) {
        while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    return 0;
}

} // namespace

int ForkServer::run(DescriptorSocket control, const Serve &serve, const Options &options)
{
    Server server(std::move(control), serve, options);
    return server.run();
}

int ForkServer::run(DescriptorSocket control, const Serve &serve)
{
    // The temporary options live until this call returns, which matters because the server keeps
    // only a reference to them.
    return run(std::move(control), serve, Options());
}

// Three threads give five entries, of which "." and ".." are skipped. -1 means the folder could
// not be opened, and then mayFork() refuses as well.
int ForkServer::threadCount()
{
    // Asked before every fork: the folder's entries read plainly, without
    // the allocations of a listing of Qt's.
    DIR *tasks = opendir("/proc/self/task");
    if (!tasks)
        return -1;
    int count = 0;
    while (const dirent *entry = readdir(tasks)) {
        if (entry->d_name[0] != '.')
            ++count;
    }
    closedir(tasks);
    return count;
}

} // namespace Platform
