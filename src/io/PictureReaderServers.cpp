#include "io/PictureReaderServers.h"

#include "io/PictureReader.h"
#include "io/PictureReaderProtocol.h"
#include "platform/Bubblewrap.h"
#include "platform/CallFailure.h"
#include "platform/Confinement.h"
#include "platform/DecoderConfinement.h"
#include "platform/LimitedProcess.h"
#include "platform/SanitizedBuild.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QProcessEnvironment>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <dlfcn.h>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <poll.h>
#include <set>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>

// Ends a server's process (and, in a sandbox, every process of it) and
// reaps it.
void endServer(Platform::LimitedChild &process, bool sandboxed)
{
    if (sandboxed && process.isValid())
        Platform::Bubblewrap::end(process.processId(), 2000);
    process = Platform::LimitedChild();
}

// What a standard error may still pass, and where it comes from.
struct ReaderErrorPipe
{
    Platform::UniqueDescriptor end;
    int left = PictureReaderServers::mostErrorBytes;
};

namespace {

using ErrorPipe = ReaderErrorPipe;
using PictureReaderProtocol::ServerMessage;
using PictureReaderProtocol::ServerNotice;

// How often a wait asks its stop: as the reader's socket does.
constexpr auto stopSlice = std::chrono::milliseconds(20);
// Servers that ended by themselves, one after another, before the watch
// stops starting them again behind the program's back.
constexpr int mostFailedRestarts = 3;
// Children asked ahead that ended untaken, one after another, before no
// more are asked ahead of a server: a reader whose children cannot start
// is not started again and again behind the program's back.
constexpr int mostWaitingLost = 3;

QString endText(int status)
{
    if (WIFEXITED(status) && WEXITSTATUS(status) == PictureReaderProtocol::memoryLimitExitStatus)
        return QStringLiteral("ended at its memory limit");
    return Platform::LimitedChild::endText(status);
}

// Passes what came on `pipe` to this process's standard error, within its
// bound; false once it has ended or reached the bound (it is closed then).
bool passOn(ErrorPipe &pipe)
{
    char block[16384];
    for (;;) {
        const ssize_t got = ::read(pipe.end.get(), block, sizeof block);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 && errno == EAGAIN)
            return true;
        if (got <= 0)
            break;
        const ssize_t kept = std::min<ssize_t>(got, pipe.left);
        for (ssize_t written = 0; written < kept;) {
            const ssize_t now = ::write(STDERR_FILENO, block + written, size_t(kept - written));
            if (now < 0 && errno == EINTR)
                continue;
            if (now <= 0)
                break;
            written += now;
        }
        pipe.left -= int(kept);
        if (pipe.left <= 0)
            break;
    }
    pipe.end.reset();
    return false;
}

bool errorPipe(Platform::UniqueDescriptor *reading, Platform::UniqueDescriptor *writing, QString *failure)
{
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) {
        *failure = Platform::callFailure("pipe2");
        return false;
    }
    *reading = Platform::UniqueDescriptor(ends[0]);
    *writing = Platform::UniqueDescriptor(ends[1]);
    fcntl(ends[0], F_SETFL, O_NONBLOCK);
    return true;
}

} // namespace

struct PictureReaderServers::Server
{
    enum class State { Starting, Ready, Gone };

    struct Reply
    {
        bool serving = false;
        qint64 processId = 0;
        QString reason;
    };

    explicit Server(const QString &path) : program(path) {}

    const QString program;
    // The state below is the keeper's lock's.
    State state = State::Starting;
    qint64 processId = 0;
    QString failure;
    std::map<quint32, Reply> replies;
    // The children a hold in the program keeps, and the ends told of them.
    std::set<quint32> held;
    std::map<quint32, int> ended;
    int failedRestarts = 0;
    // The child asked ahead of the next source (0: none): its socket and
    // its standard error's pipe handed to the server, it has read nothing
    // of any source.
    quint32 waiting = 0;
    Platform::DescriptorSocket waitingSocket;
    // Children asked ahead that ended untaken, one after another.
    int waitingLost = 0;

    // Locked: the child asked ahead, now a source's.
    static PictureReaderServers::Child takeWaiting(const std::shared_ptr<Server> &server)
    {
        PictureReaderServers::Child child;
        child.m_server = server;
        child.m_request = server->waiting;
        child.m_socket = std::move(server->waitingSocket);
        server->waiting = 0;
        return child;
    }

    // Locked: whether the child asked ahead may be handed to a source: its
    // server has not told its end nor refused it, and its end of the socket
    // is open.
    bool waitingRuns() const
    {
        if (!waiting || state != State::Ready || ended.count(waiting))
            return false;
        const auto reply = replies.find(waiting);
        if (reply != replies.end() && !reply->second.serving)
            return false;
        // Only a closed end or an error is told without being asked.
        pollfd end{waitingSocket.descriptor(), 0, 0};
        return ::poll(&end, 1, 0) == 0;
    }

    // Locked: the child asked ahead ended before a source took it. One that
    // had said it was ready was ended from outside; one that had not may be
    // of a reader whose children cannot start, and after a few of those no
    // more are asked ahead.
    void countLostWaiting()
    {
        char word = 0;
        const bool saidReady = waiting && waitingSocket.descriptor() >= 0
            && ::recv(waitingSocket.descriptor(), &word, 1, MSG_PEEK | MSG_DONTWAIT) == 1;
        waitingLost = saidReady ? 0 : waitingLost + 1;
    }

    // Locked: the child asked ahead forgotten; it has ended, or ends as
    // its socket closes.
    void forgetWaiting()
    {
        if (!waiting)
            return;
        held.erase(waiting);
        ended.erase(waiting);
        replies.erase(waiting);
        waiting = 0;
        waitingSocket.close();
    }

    // One request at a time on its socket, through a copy of it that
    // lives as long as this: a descriptor number closed under a sender
    // could be another's by the time it sends.
    std::mutex sending;
    Platform::UniqueDescriptor control;

    // The watching thread's alone.
    Platform::LimitedChild process;
    // Started in a sandbox: `process` is its bwrap.
    bool sandboxed = false;
    Platform::UniqueDescriptor ending;
    QByteArray pending;
    std::deque<Platform::UniqueDescriptor> descriptors;
    ReaderErrorPipe errors;
};

namespace {

// The sandbox a server runs in: the system's libraries and fonts (bwrap's
// own binds), the program's folder and library wherever the build or the
// installation put them, and the plugin and library folders its
// environment names; nothing of the home folder. A test's stand-in, a
// reader program other than the program's own, keeps the folder it was
// named in writable, to leave its notes there.
Platform::Bubblewrap::Sandbox sandboxOf(const QString &program, const QStringList &environment)
{
    Platform::Bubblewrap::Sandbox sandbox;
    // The program's runtime folder is not there: Qt makes one of the
    // sandbox's own, in its private /tmp.
    for (const QString &entry : environment) {
        if (!entry.startsWith(QLatin1String("XDG_RUNTIME_DIR=")))
            sandbox.environment << entry;
    }
    sandbox.environment << QStringLiteral("XDG_RUNTIME_DIR=/tmp/runtime");
    const QFileInfo named(program);
    const QFileInfo real(named.canonicalFilePath());
    sandbox.readOnly << real.absolutePath() << QFileInfo(real.absolutePath() + QStringLiteral("/../lib")).canonicalFilePath();
    // Debian's alternatives: libraries Qt's plugins load (LAPACK, BLAS) are
    // links through them.
    sandbox.readOnly << QStringLiteral("/etc/alternatives");
    Dl_info library{};
    if (dladdr(reinterpret_cast<const void *>(&sandboxOf), &library) && library.dli_fname)
        sandbox.readOnly << QFileInfo(QFile::decodeName(library.dli_fname)).canonicalPath();
    for (const QString &entry : environment) {
        for (const char *name : {"QT_PLUGIN_PATH=", "LD_LIBRARY_PATH="}) {
            const QString prefix = QString::fromLatin1(name);
            if (entry.startsWith(prefix))
                sandbox.readOnly += entry.mid(prefix.size()).split(QLatin1Char(':'), Qt::SkipEmptyParts);
        }
    }
    if (named.absolutePath() != real.absolutePath()) {
        if (QStandardPaths::isTestModeEnabled() && named.absoluteFilePath() != PictureReader::programPath())
            sandbox.writable << named.absolutePath();
        else
            sandbox.readOnly << named.absolutePath();
    }
    const QString notes = QStringLiteral("%1=").arg(QLatin1String(Platform::DecoderConfinement::readerNotesVariable));
    for (const QString &entry : environment) {
        if (QStandardPaths::isTestModeEnabled() && entry.startsWith(notes))
            sandbox.writable << entry.mid(notes.size());
    }
    sandbox.readOnly.removeAll(QString());
    return sandbox;
}

// The one watch over every server: starts them from a thread that lives
// as long as the program (a server ends with the thread that started it),
// reads what they tell, passes on their standard errors and those of their
// children, and starts a server again that ended.
class Keeper
{
public:
    using Server = PictureReaderServers::Server;

    static Keeper &instance()
    {
        static Keeper keeper;
        return keeper;
    }

    ~Keeper() { stop(); }

    std::mutex mutex;
    std::condition_variable changed;

    // `program`'s server; one is started where none runs. Locked.
    std::shared_ptr<Server> serverOf(const QString &program, std::unique_lock<std::mutex> &lock)
    {
        for (const std::shared_ptr<Server> &server : m_servers) {
            if (server->program == program && server->state != Server::State::Gone)
                return server;
        }
        if (m_stopped)
            return nullptr;
        // A test's stand-ins come and go: one of another program that serves
        // no source now ends as this one starts. The program's own stays.
        for (const std::shared_ptr<Server> &other : m_servers) {
            if (other->program != PictureReader::programPath()
                && other->held.size() == (other->waiting ? 1u : 0u) && other->state == Server::State::Ready)
                m_toRetire.push_back(other);
        }
        auto server = std::make_shared<Server>(program);
        m_servers.erase(std::remove_if(m_servers.begin(), m_servers.end(),
                                       [&program](const std::shared_ptr<Server> &old) { return old->program == program; }),
                        m_servers.end());
        m_servers.push_back(server);
        m_toStart.push_back(server);
        wakeLocked();
        (void)lock;
        return server;
    }

    // The pipe's reading end passed on from now on.
    void watchErrors(Platform::UniqueDescriptor reading)
    {
        const std::lock_guard<std::mutex> lock(mutex);
        m_newPipes.push_back(ErrorPipe{std::move(reading), PictureReaderServers::mostErrorBytes});
        wakeLocked();
    }

    quint32 nextRequest()
    {
        return ++m_lastRequest;
    }

    bool stopped() const { return m_stopped; }

    void stop()
    {
        std::thread watcher;
        {
            const std::lock_guard<std::mutex> lock(mutex);
            m_stopped = true;
            wakeLocked();
            watcher = std::move(m_watcher);
        }
        if (watcher.joinable())
            watcher.join();
        const std::lock_guard<std::mutex> lock(mutex);
        for (const std::shared_ptr<Server> &server : m_servers) {
            server->forgetWaiting();
            endServer(server->process, server->sandboxed);
            server->state = Server::State::Gone;
        }
        m_servers.clear();
        changed.notify_all();
    }

    // Locked: the watching thread started where it is not, and woken.
    void wakeLocked()
    {
        if (!m_wake.isValid())
            m_wake = Platform::UniqueDescriptor(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
        if (!m_watcher.joinable() && !m_stopped) {
            try {
                m_watcher = std::thread([this] { watch(); });
            } catch (const std::system_error &) {
                // No thread to be had: no server either.
                m_stopped = true;
                for (const std::shared_ptr<Server> &server : m_toStart) {
                    server->state = Server::State::Gone;
                    server->failure = QStringLiteral("no thread could be started to watch it");
                }
                m_toStart.clear();
                changed.notify_all();
                return;
            }
        }
        const quint64 one = 1;
        if (m_wake.isValid() && ::write(m_wake.get(), &one, sizeof one) < 0) {
            // Already woken: the count is past what a wait needs.
        }
    }

private:
    Keeper() = default;

    // Locked: a ready server that holds no child ahead of its next source,
    // where one is to be asked.
    std::shared_ptr<Server> wantingAChildAhead() const
    {
        for (const std::shared_ptr<Server> &server : m_servers) {
            if (server->state == Server::State::Ready && server->process.isValid() && !server->waiting
                && server->waitingLost < mostWaitingLost)
                return server;
        }
        return nullptr;
    }

    // On the watching thread, locked: a child of `server` asked ahead of
    // the next source, as a source would ask one. A source may take it
    // once the request is on its way (sent under the lock, so that a child
    // the server forked for it is never seen before it may be taken); the
    // next is asked as it is taken.
    void askAChildAhead(Server &server)
    {
        Platform::DescriptorSocket own;
        Platform::DescriptorSocket childs;
        Platform::UniqueDescriptor reading;
        Platform::UniqueDescriptor writing;
        QString failure;
        if (!Platform::DescriptorSocket::pair(&own, &childs, &failure) || !errorPipe(&reading, &writing, &failure)) {
            // Asked again as a source finds none: the source asks its own.
            server.waitingLost = mostWaitingLost;
            return;
        }
        own.askSenders();
        const quint32 request = nextRequest();
        if (!send(server,
                  PictureReaderProtocol::serverRequest(PictureReaderProtocol::ServerRequest::Serve,
                                                       ServerMessage{request, 0, 0, QString(), {}}),
                  {childs.descriptor(), writing.get()}, 2000)) {
            ++server.waitingLost;
            return;
        }
        m_newPipes.push_back(ErrorPipe{std::move(reading), PictureReaderServers::mostErrorBytes});
        server.held.insert(request);
        server.waiting = request;
        server.waitingSocket = std::move(own);
    }

    // On the watching thread, unlocked.
    void start(Server &server)
    {
        Platform::Confinement::tellWhatTheKernelLacks();
        // Nothing of the program's environment but what finding fonts needs:
        // no agent's address, no session's secrets.
        const QStringList environment =
            Platform::DecoderConfinement::environmentFor(QProcessEnvironment::systemEnvironment());
        // A sanitizer maps its shadow of the whole address space: the
        // children of that build limit themselves once it has.
        const qint64 limit = Platform::sanitizedBuild ? 0 : PictureReader::addressSpaceLimit;
        // A child stops itself past twice the program's wait, should the
        // program be gone and no one left to stop it.
        const QStringList arguments{QString::number(2 * PictureReader::timeLimitMs / 1000)};
        QString error;
        Platform::UniqueDescriptor reading;
        Platform::UniqueDescriptor writing;
        Platform::LimitedChild process;
        const bool sandboxed = Platform::Bubblewrap::isUsable();
        if (errorPipe(&reading, &writing, &error)) {
            if (sandboxed) {
                // bwrap's own environment: the server's is in the sandbox's.
                const QStringList own{QStringLiteral("PATH=/usr/bin:/bin")};
                process = Platform::LimitedChild::start(Platform::Bubblewrap::program(),
                                                        Platform::Bubblewrap::arguments(sandboxOf(server.program, environment),
                                                                                        server.program, arguments),
                                                        0, &error, &own, {}, writing.get());
            } else {
                process = Platform::LimitedChild::start(server.program, arguments, limit, &error, &environment, {},
                                                        writing.get());
            }
        }
        // Its ready word tells who it is here, inside a sandbox or not.
        if (process.isValid())
            process.socket().askSenders();
        writing.reset();
        Platform::UniqueDescriptor ending;
        if (process.isValid())
            ending = Platform::UniqueDescriptor(int(syscall(SYS_pidfd_open, pid_t(process.processId()), 0)));
        if (process.isValid() && !ending.isValid()) {
            error = Platform::callFailure("pidfd_open");
            process = Platform::LimitedChild();
        }
        const std::lock_guard<std::mutex> lock(mutex);
        if (!process.isValid()) {
            server.state = Server::State::Gone;
            server.failure = error;
            changed.notify_all();
            return;
        }
        server.sandboxed = sandboxed;
        server.control = Platform::UniqueDescriptor(fcntl(process.socket().descriptor(), F_DUPFD_CLOEXEC, 0));
        server.process = std::move(process);
        server.ending = std::move(ending);
        server.errors = ErrorPipe{std::move(reading), PictureReaderServers::mostErrorBytes};
        server.processId = server.process.processId();
    }

    // On the watching thread, locked: the server has ended or broke.
    void lost(const std::shared_ptr<Server> &server, std::unique_lock<std::mutex> &lock)
    {
        const bool wasReady = server->state == Server::State::Ready;
        server->forgetWaiting();
        Platform::LimitedChild process = std::move(server->process);
        ErrorPipe errors = std::move(server->errors);
        server->ending.reset();
        lock.unlock();
        // Its last words, then its end (killed, where it only broke).
        if (errors.end.isValid())
            passOn(errors);
        QString end = process.endOf(500);
        if (end.isEmpty())
            end = QStringLiteral("it broke the protocol");
        endServer(process, server->sandboxed);
        lock.lock();
        // Told with its end, at once: a source that waited for it hears why.
        server->failure = end;
        server->state = Server::State::Gone;
        server->processId = 0;
        changed.notify_all();
        const auto current = std::find(m_servers.begin(), m_servers.end(), server);
        // Started again at once, ready for the next source; one that keeps
        // ending is left to the next source to start.
        if (!m_stopped && current != m_servers.end()) {
            const int failed = wasReady ? 0 : server->failedRestarts + 1;
            if (wasReady || server->failedRestarts > 0) {
                if (failed < mostFailedRestarts) {
                    auto again = std::make_shared<Server>(server->program);
                    again->failedRestarts = failed;
                    *current = again;
                    m_toStart.push_back(again);
                    return;
                }
            }
            m_servers.erase(current);
        }
    }

    // On the watching thread, locked: a message from the server.
    bool told(Server &server, const QByteArray &payload)
    {
        ServerNotice kind;
        ServerMessage message;
        if (!PictureReaderProtocol::parseServerNotice(payload, &kind, &message))
            return false;
        switch (kind) {
        case ServerNotice::Serving:
            if (message.requestId == 0) {
                if (server.state != Server::State::Starting)
                    return false;
                server.state = Server::State::Ready;
                if (server.process.socket().senderProcessId() > 0)
                    server.processId = server.process.socket().senderProcessId();
                break;
            }
            if (!server.held.count(message.requestId)) {
                // Its source gave up waiting for it: it serves nobody.
                endChild(server, message.requestId);
                break;
            }
            server.replies[message.requestId] = Server::Reply{true, message.processId, QString()};
            break;
        case ServerNotice::Refused:
            if (server.held.count(message.requestId))
                server.replies[message.requestId] = Server::Reply{false, 0, message.reason};
            break;
        case ServerNotice::Ended:
            if (server.held.count(message.requestId))
                server.ended[message.requestId] = message.waitStatus;
            break;
        }
        // The child asked ahead ended or was refused before a source took it.
        if (server.waiting == message.requestId && kind != ServerNotice::Serving) {
            server.countLostWaiting();
            server.forgetWaiting();
        }
        changed.notify_all();
        return true;
    }

    void watch()
    {
        std::unique_lock<std::mutex> lock(mutex);
        std::vector<ErrorPipe> pipes;
        for (;;) {
            if (m_stopped)
                return;
            if (!m_toRetire.empty()) {
                std::vector<std::shared_ptr<Server>> retiring;
                retiring.swap(m_toRetire);
                for (const std::shared_ptr<Server> &server : retiring) {
                    server->forgetWaiting();
                    server->state = Server::State::Gone;
                    server->failure = QStringLiteral("it was retired");
                    m_servers.erase(std::remove(m_servers.begin(), m_servers.end(), server), m_servers.end());
                }
                changed.notify_all();
                lock.unlock();
                for (const std::shared_ptr<Server> &server : retiring) {
                    endServer(server->process, server->sandboxed);
                    server->ending.reset();
                    server->errors.end.reset();
                }
                lock.lock();
                continue;
            }
            if (!m_toStart.empty()) {
                std::vector<std::shared_ptr<Server>> starting;
                starting.swap(m_toStart);
                lock.unlock();
                for (const std::shared_ptr<Server> &server : starting)
                    start(*server);
                lock.lock();
                continue;
            }
            if (const std::shared_ptr<Server> server = wantingAChildAhead()) {
                askAChildAhead(*server);
                continue;
            }
            for (ErrorPipe &pipe : m_newPipes)
                pipes.push_back(std::move(pipe));
            m_newPipes.clear();
            // The wake, then each server's socket, end, standard error and
            // the end of its child asked ahead, then each child's standard
            // error.
            std::vector<pollfd> waits{{m_wake.get(), POLLIN, 0}};
            std::vector<std::shared_ptr<Server>> watched;
            std::vector<quint32> watchedWaiting;
            for (const std::shared_ptr<Server> &server : m_servers) {
                if (server->state == Server::State::Gone || !server->process.isValid())
                    continue;
                watched.push_back(server);
                watchedWaiting.push_back(server->waiting);
                waits.push_back({server->process.socket().descriptor(), POLLIN, 0});
                waits.push_back({server->ending.get(), POLLIN, 0});
                waits.push_back({server->errors.end.get(), POLLIN, 0});
                // Its ready word may wait there for the source: only its end is watched.
                waits.push_back({server->waiting ? server->waitingSocket.descriptor() : -1, 0, 0});
            }
            const size_t firstPipe = waits.size();
            for (const ErrorPipe &pipe : pipes)
                waits.push_back({pipe.end.get(), POLLIN, 0});
            lock.unlock();
            while (::poll(waits.data(), nfds_t(waits.size()), -1) < 0 && errno == EINTR) {
            }
            quint64 count = 0;
            if (::read(m_wake.get(), &count, sizeof count) < 0) {
                // Nothing to take: something else woke this.
            }
            for (size_t i = 0; i < pipes.size(); ++i) {
                if (waits[firstPipe + i].revents)
                    passOn(pipes[i]);
            }
            pipes.erase(std::remove_if(pipes.begin(), pipes.end(), [](const ErrorPipe &pipe) { return !pipe.end.isValid(); }),
                        pipes.end());
            lock.lock();
            for (size_t i = 0; i < watched.size(); ++i) {
                const std::shared_ptr<Server> &server = watched[i];
                const pollfd &control = waits[1 + 4 * i];
                const pollfd &ending = waits[2 + 4 * i];
                const pollfd &errors = waits[3 + 4 * i];
                const pollfd &waiting = waits[4 + 4 * i];
                if (server->state == Server::State::Gone)
                    continue;
                // Its child asked ahead ended (killed from outside) before a
                // source took it: another is asked.
                if (waiting.revents && server->waiting && server->waiting == watchedWaiting[i]) {
                    server->countLostWaiting();
                    server->forgetWaiting();
                }
                if (errors.revents && server->errors.end.isValid()) {
                    lock.unlock();
                    passOn(server->errors);
                    lock.lock();
                }
                bool broken = false;
                if (control.revents) {
                    const Platform::DescriptorSocket::Outcome got =
                        server->process.socket().receive(server->pending, server->descriptors, 0);
                    broken = got != Platform::DescriptorSocket::Outcome::Done
                        && got != Platform::DescriptorSocket::Outcome::TimedOut;
                    for (;;) {
                        PictureReaderProtocol::Message message;
                        bool torn = false;
                        if (!PictureReaderProtocol::takeMessage(server->pending, server->descriptors, &message, &torn)) {
                            broken = broken || torn;
                            break;
                        }
                        // Nothing travels from a server beside its words.
                        if (!message.descriptors.empty() || !told(*server, message.payload)) {
                            broken = true;
                            break;
                        }
                    }
                    broken = broken || !server->descriptors.empty();
                }
                if (broken || (ending.revents & POLLIN))
                    lost(server, lock);
            }
        }
    }

public:
    // Locked or not: the request is sent under the server's own lock.
    static bool send(Server &server, const QByteArray &payload, const QVector<int> &descriptors, int timeoutMs)
    {
        const std::lock_guard<std::mutex> sending(server.sending);
        if (!server.control.isValid())
            return false;
        const QByteArray framed = PictureReaderProtocol::framed(payload, descriptors.size());
        // The descriptor stays the server's: a socket around it for this send alone.
        Platform::DescriptorSocket socket{Platform::UniqueDescriptor(server.control.get())};
        const bool sent = socket.send(framed, descriptors, timeoutMs) == Platform::DescriptorSocket::Outcome::Done;
        socket.release();
        return sent;
    }

    static void endChild(Server &server, quint32 request)
    {
        send(server,
             PictureReaderProtocol::serverRequest(PictureReaderProtocol::ServerRequest::End,
                                                  ServerMessage{request, 0, 0, QString(), {}}),
             {}, 2000);
    }

private:
    std::vector<std::shared_ptr<Server>> m_servers;
    std::vector<std::shared_ptr<Server>> m_toStart;
    std::vector<std::shared_ptr<Server>> m_toRetire;
    std::vector<ErrorPipe> m_newPipes;
    quint32 m_lastRequest = 0;
    bool m_stopped = false;
    Platform::UniqueDescriptor m_wake;
    std::thread m_watcher;
};

// Waits, locked, until `done` or the time or the stop; whether `done`.
template <typename Done>
bool waitFor(std::unique_lock<std::mutex> &lock, const QDeadlineTimer &deadline,
             const PictureReaderServers::Stop &stop, Done done)
{
    Keeper &keeper = Keeper::instance();
    while (!done()) {
        if ((stop && stop()) || deadline.hasExpired())
            return false;
        const auto slice = std::min<qint64>(deadline.isForever() ? stopSlice.count() : deadline.remainingTime(),
                                            stopSlice.count());
        keeper.changed.wait_for(lock, std::chrono::milliseconds(std::max<qint64>(1, slice)));
    }
    return true;
}

} // namespace

PictureReaderServers::Child::~Child()
{
    end();
}

PictureReaderServers::Child::Child(Child &&other) noexcept
    : m_server(std::move(other.m_server))
    , m_request(other.m_request)
    , m_socket(std::move(other.m_socket))
{
    other.m_server.reset();
}

PictureReaderServers::Child &PictureReaderServers::Child::operator=(Child &&other) noexcept
{
    if (this != &other) {
        end();
        m_server = std::move(other.m_server);
        other.m_server.reset();
        m_request = other.m_request;
        m_socket = std::move(other.m_socket);
    }
    return *this;
}

qint64 PictureReaderServers::Child::processId() const
{
    if (m_socket.senderProcessId() > 0 || !m_server)
        return m_socket.senderProcessId();
    Keeper &keeper = Keeper::instance();
    const std::lock_guard<std::mutex> lock(keeper.mutex);
    const auto reply = m_server->replies.find(m_request);
    return reply != m_server->replies.end() ? reply->second.processId : 0;
}

bool PictureReaderServers::Child::isRunning() const
{
    if (!m_server)
        return false;
    Keeper &keeper = Keeper::instance();
    const std::lock_guard<std::mutex> lock(keeper.mutex);
    const auto reply = m_server->replies.find(m_request);
    const bool refused = reply != m_server->replies.end() && !reply->second.serving;
    return m_server->state != Server::State::Gone && !m_server->ended.count(m_request) && !refused;
}

bool PictureReaderServers::Child::serverGone() const
{
    if (!m_server)
        return false;
    Keeper &keeper = Keeper::instance();
    const std::lock_guard<std::mutex> lock(keeper.mutex);
    return m_server->state == Server::State::Gone;
}

int PictureReaderServers::Child::endStatus(int timeoutMs, QString *refused) const
{
    if (!m_server)
        return -1;
    Keeper &keeper = Keeper::instance();
    std::unique_lock<std::mutex> lock(keeper.mutex);
    const QDeadlineTimer deadline(timeoutMs);
    const auto refusal = [this] {
        const auto reply = m_server->replies.find(m_request);
        return reply != m_server->replies.end() && !reply->second.serving ? reply : m_server->replies.end();
    };
    waitFor(lock, deadline, Stop(), [this, &refusal] {
        return m_server->state == Server::State::Gone || m_server->ended.count(m_request)
            || refusal() != m_server->replies.end();
    });
    const auto ended = m_server->ended.find(m_request);
    if (ended != m_server->ended.end())
        return ended->second;
    if (refusal() != m_server->replies.end()) {
        if (refused)
            *refused = refusal()->second.reason;
        return 0;
    }
    // Its server gone, it went with it.
    return m_server->state == Server::State::Gone ? SIGKILL : -1;
}

QString PictureReaderServers::Child::endOf(int timeoutMs) const
{
    QString refused;
    const int status = endStatus(timeoutMs, &refused);
    if (!refused.isEmpty())
        return refused;
    return status < 0 ? QString() : endText(status);
}

bool PictureReaderServers::Child::endedAtMemoryLimit(int timeoutMs) const
{
    QString refused;
    const int status = endStatus(timeoutMs, &refused);
    return refused.isEmpty() && status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == PictureReaderProtocol::memoryLimitExitStatus;
}

void PictureReaderServers::Child::end()
{
    m_socket.close();
    if (!m_server)
        return;
    const std::shared_ptr<Server> server = std::move(m_server);
    m_server.reset();
    Keeper &keeper = Keeper::instance();
    bool running = false;
    {
        const std::lock_guard<std::mutex> lock(keeper.mutex);
        running = server->state == Server::State::Ready && !server->ended.count(m_request);
        server->held.erase(m_request);
        server->ended.erase(m_request);
        server->replies.erase(m_request);
    }
    if (running)
        Keeper::send(*server,
                     PictureReaderProtocol::serverRequest(PictureReaderProtocol::ServerRequest::End,
                                                          ServerMessage{m_request, 0, 0, QString(), {}}),
                     {}, 2000);
}

PictureReaderServers::Child PictureReaderServers::serve(const QString &program, int timeoutMs, const Stop &stop,
                                                        QString *failure, bool *notStarted)
{
    *notStarted = false;
    Keeper &keeper = Keeper::instance();
    const QDeadlineTimer deadline(timeoutMs);
    // A server that ended unseen as yet costs one more try, not the source.
    for (int attempt = 0; attempt < 2; ++attempt) {
        std::unique_lock<std::mutex> lock(keeper.mutex);
        const std::shared_ptr<Server> server = keeper.serverOf(program, lock);
        if (!server) {
            *failure = QStringLiteral("the program quits");
            return Child();
        }
        if (!waitFor(lock, deadline, stop, [&server] { return server->state != Server::State::Starting; })) {
            *failure = QStringLiteral("its server did not get ready in time");
            return Child();
        }
        if (server->state == Server::State::Gone) {
            *notStarted = true;
            *failure = server->failure;
            if (attempt == 0 && server->failedRestarts > 0)
                continue;
            return Child();
        }
        // The child asked ahead, where it runs: one message from the source
        // to a child confined and waiting. The next is asked at once.
        if (server->waiting) {
            const bool runs = server->waitingRuns();
            if (runs)
                server->waitingLost = 0;
            else
                server->countLostWaiting();
            Child waiting = Server::takeWaiting(server);
            keeper.wakeLocked();
            if (runs)
                return waiting;
            // Ended unseen as yet: never a source's; the source asks its own.
            lock.unlock();
            waiting.end();
            lock.lock();
        }
        // A source that found none lets one more be tried ahead of the next.
        if (server->waitingLost >= mostWaitingLost) {
            server->waitingLost = mostWaitingLost - 1;
            keeper.wakeLocked();
        }
        Platform::DescriptorSocket own;
        Platform::DescriptorSocket childs;
        Platform::UniqueDescriptor reading;
        Platform::UniqueDescriptor writing;
        if (!Platform::DescriptorSocket::pair(&own, &childs, failure) || !errorPipe(&reading, &writing, failure))
            return Child();
        // The child's own word tells who it is, here, where its server's
        // namespace numbers it otherwise.
        own.askSenders();
        const quint32 request = keeper.nextRequest();
        server->held.insert(request);
        lock.unlock();
        keeper.watchErrors(std::move(reading));
        const bool sent = Keeper::send(*server,
                                       PictureReaderProtocol::serverRequest(PictureReaderProtocol::ServerRequest::Serve,
                                                                            ServerMessage{request, 0, 0, QString(), {}}),
                                       {childs.descriptor(), writing.get()}, std::max<qint64>(0, deadline.remainingTime()));
        childs.close();
        writing.reset();
        if (!sent) {
            lock.lock();
            server->held.erase(request);
            // Gone under the request: its successor is asked.
            *failure = server->failure.isEmpty() ? QStringLiteral("its server ended") : server->failure;
            continue;
        }
        // Not waited for: the child's own first word says it is there (and
        // who it is), and a refusal or its end is told as its end.
        Child child;
        child.m_server = server;
        child.m_request = request;
        child.m_socket = std::move(own);
        return child;
    }
    return Child();
}

void PictureReaderServers::prepare(const QString &program)
{
    Keeper &keeper = Keeper::instance();
    std::unique_lock<std::mutex> lock(keeper.mutex);
    keeper.serverOf(program, lock);
}

void PictureReaderServers::quit()
{
    Keeper::instance().stop();
}

qint64 PictureReaderServers::serverProcessId(const QString &program)
{
    Keeper &keeper = Keeper::instance();
    std::unique_lock<std::mutex> lock(keeper.mutex);
    const std::shared_ptr<Server> server = keeper.serverOf(program, lock);
    if (!server)
        return 0;
    waitFor(lock, QDeadlineTimer(30000), Stop(), [&server] { return server->state != Server::State::Starting; });
    return server->state == Server::State::Ready ? server->processId : 0;
}
