#include "io/PictureReaderServer.h"

#include "io/PictureReaderProtocol.h"
#include "platform/DecoderConfinement.h"
#include "platform/ForkServer.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <deque>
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

using Platform::UniqueDescriptor;
using Outcome = Platform::DescriptorSocket::Outcome;

void say(int descriptor, const QString &line)
{
    const QByteArray text = line.toLocal8Bit() + '\n';
    for (qsizetype written = 0; written < text.size();) {
        const ssize_t now = ::write(descriptor, text.constData() + written, size_t(text.size() - written));
        if (now < 0 && errno == EINTR)
            continue;
        if (now <= 0)
            return;
        written += now;
    }
}

// A prepared child holding its source says so on its socket, standard
// input: the program takes no answer from one that has not.
bool sayReady()
{
    Platform::DescriptorSocket channel{UniqueDescriptor(STDIN_FILENO)};
    const bool said = channel.send(PictureReaderProtocol::framed(PictureReaderProtocol::readyAnswer()), {}, -1)
        == Outcome::Done;
    channel.release();
    return said;
}

// A prepared child holding its source, ready: it goes by its waiting name
// until that source's first request comes (the program may hold it
// connected for a source to come), then serves. Let go unused, it served
// nobody.
[[noreturn]] void serveFromTheFirstRequest(const QByteArray &name, const PictureReaderServer::ServeSource &serve)
{
    if (!sayReady())
        std::_Exit(0);
    prctl(PR_SET_NAME, PictureReaderServer::waitingName);
    pollfd first{STDIN_FILENO, POLLIN, 0};
    while (::poll(&first, 1, -1) < 0 && errno == EINTR) {
    }
    if (!(first.revents & POLLIN))
        std::_Exit(0);
    prctl(PR_SET_NAME, name.constData());
    std::_Exit(serve());
}

// The name the system lists this process by.
QByteArray ownName()
{
    char name[16] = {};
    prctl(PR_GET_NAME, name);
    return QByteArray(name);
}

// In a child forked for a source whose descriptors the server holds: they
// are put in their places (the socket standard input, the pipe standard
// output and error), then the child prepares itself before it reads a
// byte, then serves.
[[noreturn]] void serveHanded(std::vector<UniqueDescriptor> &source, const PictureReaderServer::PrepareChild &prepare,
                              const PictureReaderServer::ServeSource &serve)
{
    if (source.size() != 2)
        std::_Exit(3);
    // Above the numbers they are to take (a descriptor received after the
    // server's socket was closed may have taken 0), so that putting one in
    // its place never closes another.
    std::vector<UniqueDescriptor> above;
    for (const UniqueDescriptor &descriptor : source)
        above.emplace_back(fcntl(descriptor.get(), F_DUPFD_CLOEXEC, STDERR_FILENO + 1));
    source.clear();
    if (!above[0].isValid() || !above[1].isValid() || dup2(above[0].get(), STDIN_FILENO) < 0
        || dup2(above[1].get(), STDERR_FILENO) < 0 || dup2(STDERR_FILENO, STDOUT_FILENO) < 0)
        std::_Exit(3);
    above.clear();
    // Past the program's bound its standard error is closed: what a decoder
    // still prints is lost, and costs it nothing.
    std::signal(SIGPIPE, SIG_IGN);
    const QString failure = prepare();
    if (!failure.isEmpty()) {
        say(STDERR_FILENO, failure);
        std::_Exit(4);
    }
    serveFromTheFirstRequest(ownName(), serve);
}

// In a child forked ahead of its source: prepared (limits, confinement)
// while it holds nothing of any source, then handed its source's socket and
// pipe by the server, ready, and serving from its source's first request.
// A confined child may no longer move a descriptor onto standard input,
// output or error, so those numbers are left free before it confines
// itself: the system gives the descriptors that come the lowest free
// numbers, in the order they were sent, and the server sends the socket,
// then the pipe twice.
[[noreturn]] void serveWhenHanded(Platform::DescriptorSocket &channel, const QByteArray &name,
                                  const PictureReaderServer::PrepareChild &prepare,
                                  const PictureReaderServer::ServeSource &serve)
{
    // The server's standard error, for the word of a child that could not
    // prepare itself.
    UniqueDescriptor serverError(fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, STDERR_FILENO + 1));
    for (const int standard : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
        ::close(standard);
    std::signal(SIGPIPE, SIG_IGN);
    const QString failure = prepare();
    if (!failure.isEmpty()) {
        if (serverError.isValid())
            say(serverError.get(), failure);
        std::_Exit(4);
    }
    serverError.reset();
    QByteArray word;
    std::deque<UniqueDescriptor> handed;
    while (handed.size() < 3 && channel.receive(word, handed, -1) == Outcome::Done) {
    }
    channel.close();
    // Its server gone before its source came: it served nobody.
    if (handed.size() != 3)
        std::_Exit(0);
    for (int standard = STDIN_FILENO; standard <= STDERR_FILENO; ++standard) {
        if (handed[size_t(standard)].get() != standard)
            std::_Exit(3);
    }
    for (UniqueDescriptor &descriptor : handed)
        descriptor.release();
    serveFromTheFirstRequest(name, serve);
}

// In the forked child: nothing of the server's kept (its socket to the
// program, the descriptors of requests it has not yet served), and an end
// with the server's.
void leaveTheServer(pid_t server, const sigset_t &mask, const std::function<void()> &dropTheServers)
{
    sigprocmask(SIG_SETMASK, &mask, nullptr);
    // Ends with the server: a child left behind would serve nobody.
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != server)
        std::_Exit(1);
    dropTheServers();
}

} // namespace

namespace {

// A child forked ahead of the next sources: limited and confined already,
// it has read nothing yet and waits for its source's descriptors alone, so
// that a source waits neither for a fork, nor for a new process's first
// turn, nor for its confinement. Two wait, so that sources that come one
// after another (a batch, a panel's cards) find one settled.
constexpr size_t spareCount = 2;
constexpr int mostSparesLost = 3;
struct Spare
{
    pid_t pid = 0;
    Platform::DescriptorSocket channel;
};

} // namespace

const char PictureReaderServer::waitingName[] = "waiting reader";

int PictureReaderServer::threadCount()
{
    return Platform::ForkServer::threadCount();
}

int PictureReaderServer::run(Platform::DescriptorSocket control, const PrepareChild &prepare, const ServeSource &serve)
{
    sigset_t ending;
    sigemptyset(&ending);
    sigaddset(&ending, SIGCHLD);
    sigset_t before;
    if (sigprocmask(SIG_BLOCK, &ending, &before) != 0)
        return 3;
    Platform::UniqueDescriptor ends(signalfd(-1, &ending, SFD_CLOEXEC | SFD_NONBLOCK));
    if (!ends.isValid())
        return 3;
    if (!tell(control, ServerNotice::Serving, ServerMessage{0, qint64(getpid()), 0, QString(), {}}))
        return 0;
    QByteArray pending;
    std::deque<Platform::UniqueDescriptor> descriptors;
    // Each child by the request that asked for it.
    std::map<quint32, pid_t> children;
    const pid_t server = getpid();
    std::deque<Spare> spares;
    // Spares that ended unhanded, one after another: a few are forked
    // again, not a child that cannot prepare itself again and again.
    int sparesLost = 0;
    const auto dropSpares = [&spares] {
        for (Spare &spare : spares)
            spare.channel.close();
    };
    const auto forkSpare = [&] {
        // A child forked beside a second thread could inherit a lock that
        // thread held, or run without what that thread would have done.
        if (spares.size() >= spareCount || threadCount() != 1)
            return false;
        Platform::DescriptorSocket mine;
        Platform::DescriptorSocket its;
        if (!Platform::DescriptorSocket::pair(&mine, &its))
            return false;
        const pid_t pid = fork();
        if (pid == 0) {
            leaveTheServer(server, before, [&] {
                control.close();
                ends.reset();
                descriptors.clear();
                mine.close();
                dropSpares();
            });
            const QByteArray name = ownName();
            prctl(PR_SET_NAME, waitingName);
            serveWhenHanded(its, name, prepare, serve);
        }
        if (pid <= 0)
            return false;
        spares.push_back(Spare{pid, std::move(mine)});
        return true;
    };
    const auto forkSpares = [&] {
        while (forkSpare()) {
        }
    };
    const auto reap = [&] {
        signalfd_siginfo taken;
        while (::read(ends.get(), &taken, sizeof taken) == ssize_t(sizeof taken)) {
        }
        int status = 0;
        pid_t pid = 0;
        while ((pid = waitpid(-1, &status, WNOHANG)) > 0) {
            const auto spare = std::find_if(spares.begin(), spares.end(),
                                            [pid](const Spare &one) { return one.pid == pid; });
            if (spare != spares.end()) {
                spares.erase(spare);
                ++sparesLost;
            }
            for (auto child = children.begin(); child != children.end(); ++child) {
                if (child->second != pid)
                    continue;
                const quint32 id = child->first;
                children.erase(child);
                if (!tell(control, ServerNotice::Ended, ServerMessage{id, qint64(pid), qint32(status), QString(), {}}))
                    return false;
                break;
            }
        }
        // Killed from outside, say: replaced before the next source comes.
        if (sparesLost < mostSparesLost)
            forkSpares();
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
                                      QStringLiteral("the reader's server runs %1 threads").arg(threads), {}});
        }
        pid_t pid = 0;
        while (pid == 0 && !spares.empty()) {
            Spare spare = std::move(spares.front());
            spares.pop_front();
            const QVector<int> handed{message.descriptors[0].get(), message.descriptors[1].get(),
                                      message.descriptors[1].get()};
            if (spare.channel.send(QByteArrayLiteral("s"), handed, 2000) == Outcome::Done) {
                pid = spare.pid;
                sparesLost = 0;
            } else {
                ::kill(spare.pid, SIGKILL);
            }
        }
        if (pid == 0) {
            pid = fork();
            if (pid == 0) {
                leaveTheServer(server, before, [&] {
                    control.close();
                    ends.reset();
                    descriptors.clear();
                    dropSpares();
                });
                serveHanded(message.descriptors, prepare, serve);
            }
        }
        if (pid < 0) {
            return tell(control, ServerNotice::Refused,
                        ServerMessage{asked.requestId, 0, 0, QStringLiteral("fork: %1").arg(qt_error_string(errno)), {}});
        }
        children[asked.requestId] = pid;
        // The source's descriptors are the child's alone.
        message.descriptors.clear();
        const bool told = tell(control, ServerNotice::Serving, ServerMessage{asked.requestId, qint64(pid), 0, QString(), {}});
        forkSpares();
        return told;
    };
    forkSpares();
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
    std::vector<pid_t> last;
    for (const auto &child : children)
        last.push_back(child.second);
    for (const Spare &spare : spares)
        last.push_back(spare.pid);
    for (const pid_t pid : last)
        ::kill(pid, SIGKILL);
    for (const pid_t pid : last) {
        while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    return 0;
}
