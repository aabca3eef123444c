#include "io/PictureReaderServer.h"

#include "io/PictureReaderProtocol.h"

#include <QDir>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <map>
#include <vector>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using PictureReaderProtocol::ServerMessage;
using PictureReaderProtocol::ServerNotice;

bool tell(Platform::DescriptorSocket &control, ServerNotice kind, const ServerMessage &message)
{
    return control.send(PictureReaderProtocol::framed(PictureReaderProtocol::serverNotice(kind, message)), {}, -1)
        == Platform::DescriptorSocket::Outcome::Done;
}

// In the forked child: the source's socket and pipe in their places, and
// nothing of the server's (its socket to the program, the descriptors of
// requests it has not yet served) kept.
[[noreturn]] void becomeChild(pid_t server, const sigset_t &mask, std::vector<Platform::UniqueDescriptor> &source,
                              const std::function<void()> &dropTheServers, const PictureReaderServer::ServeSource &serve)
{
    sigprocmask(SIG_SETMASK, &mask, nullptr);
    // Ends with the server: a child left behind would serve nobody.
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != server)
        std::_Exit(1);
    dropTheServers();
    if (dup2(source[0].get(), STDIN_FILENO) < 0 || dup2(source[1].get(), STDERR_FILENO) < 0
        || dup2(STDERR_FILENO, STDOUT_FILENO) < 0)
        std::_Exit(3);
    source.clear();
    // Past the program's bound its standard error is closed: what a decoder
    // still prints is lost, and costs it nothing.
    std::signal(SIGPIPE, SIG_IGN);
    std::_Exit(serve());
}

} // namespace

int PictureReaderServer::threadCount()
{
    return QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size();
}

int PictureReaderServer::run(Platform::DescriptorSocket control, const ServeSource &serve)
{
    using Outcome = Platform::DescriptorSocket::Outcome;
    sigset_t ending;
    sigemptyset(&ending);
    sigaddset(&ending, SIGCHLD);
    sigset_t before;
    if (sigprocmask(SIG_BLOCK, &ending, &before) != 0)
        return 3;
    Platform::UniqueDescriptor ends(signalfd(-1, &ending, SFD_CLOEXEC | SFD_NONBLOCK));
    if (!ends.isValid())
        return 3;
    if (!tell(control, ServerNotice::Serving, ServerMessage{0, qint64(getpid()), 0, QString()}))
        return 0;
    QByteArray pending;
    std::deque<Platform::UniqueDescriptor> descriptors;
    // Each child by the request that asked for it.
    std::map<quint32, pid_t> children;
    const auto reap = [&] {
        signalfd_siginfo taken;
        while (::read(ends.get(), &taken, sizeof taken) == ssize_t(sizeof taken)) {
        }
        int status = 0;
        pid_t pid = 0;
        while ((pid = waitpid(-1, &status, WNOHANG)) > 0) {
            for (auto child = children.begin(); child != children.end(); ++child) {
                if (child->second != pid)
                    continue;
                const quint32 id = child->first;
                children.erase(child);
                if (!tell(control, ServerNotice::Ended, ServerMessage{id, qint64(pid), qint32(status), QString()}))
                    return false;
                break;
            }
        }
        return true;
    };
    const auto handle = [&](PictureReaderProtocol::Message &message) {
        PictureReaderProtocol::ServerRequest kind;
        ServerMessage asked;
        if (!PictureReaderProtocol::parseServerRequest(message.payload, &kind, &asked))
            return false;
        if (kind == PictureReaderProtocol::ServerRequest::End) {
            const auto child = children.find(asked.requestId);
            if (child != children.end())
                ::kill(child->second, SIGKILL);
            return message.descriptors.empty();
        }
        if (message.descriptors.size() != 2 || children.count(asked.requestId))
            return false;
        // A child forked beside a second thread could inherit a lock that
        // thread held, or run without what that thread would have done.
        const int threads = threadCount();
        if (threads != 1) {
            return tell(control, ServerNotice::Refused,
                        ServerMessage{asked.requestId, 0, 0,
                                      QStringLiteral("the reader's server runs %1 threads").arg(threads)});
        }
        const pid_t server = getpid();
        const pid_t pid = fork();
        if (pid == 0) {
            becomeChild(server, before, message.descriptors,
                        [&] {
                            control.close();
                            ends.reset();
                            descriptors.clear();
                        },
                        serve);
        }
        if (pid < 0) {
            return tell(control, ServerNotice::Refused,
                        ServerMessage{asked.requestId, 0, 0, QStringLiteral("fork: %1").arg(qt_error_string(errno))});
        }
        children[asked.requestId] = pid;
        // The source's descriptors are the child's alone.
        message.descriptors.clear();
        return tell(control, ServerNotice::Serving, ServerMessage{asked.requestId, qint64(pid), 0, QString()});
    };
    bool going = true;
    while (going) {
        pollfd waits[2] = {{control.descriptor(), POLLIN, 0}, {ends.get(), POLLIN, 0}};
        if (::poll(waits, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if ((waits[1].revents & POLLIN) && !reap())
            break;
        if (!waits[0].revents)
            continue;
        const Outcome got = control.receive(pending, descriptors, 0);
        if (got == Outcome::TimedOut)
            continue;
        going = got == Outcome::Done;
        for (;;) {
            bool broken = false;
            PictureReaderProtocol::Message message;
            if (!PictureReaderProtocol::takeMessage(pending, descriptors, &message, &broken)) {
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
    for (const auto &child : children)
        ::kill(child.second, SIGKILL);
    for (const auto &child : children) {
        while (waitpid(child.second, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    return 0;
}
