#include "platform/LimitedProcess.h"

#include "platform/CallFailure.h"
#include "platform/ExecVector.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>

#include <vector>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

LimitedProcess::LimitedProcess(QObject *parent)
    : QProcess(parent)
{
}

void LimitedProcess::setAddressSpaceLimit(qint64 bytes)
{
    m_limits.addressSpaceBytes = std::max<qint64>(0, bytes);
}

void LimitedProcess::setProcessorTimeLimit(int seconds)
{
    m_limits.processorSeconds = std::max(0, seconds);
}

void LimitedProcess::setFileSizeLimit(qint64 bytes)
{
    m_limits.fileSizeBytes = std::max<qint64>(0, bytes);
}

void LimitedProcess::setupChildProcess()
{
    // Between fork and exec: only calls that are safe there.
    m_limits.apply();
}

namespace Platform {

namespace {

// Until the deadline, in milliseconds for poll(): at least 0.
int remainingMs(const QDeadlineTimer &deadline)
{
    return int(std::max<qint64>(0, std::min<qint64>(deadline.remainingTime(), std::numeric_limits<int>::max())));
}

} // namespace

QString LimitedChild::endText(int status)
{
    if (WIFEXITED(status))
        return QStringLiteral("exit status %1").arg(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) {
        const int signal = WTERMSIG(status);
        const char *name = strsignal(signal);
        return name ? QStringLiteral("signal %1 (%2)").arg(signal).arg(QString::fromLocal8Bit(name))
                    : QStringLiteral("signal %1").arg(signal);
    }
    return QString();
}

LimitedChild::~LimitedChild()
{
    release();
}

LimitedChild::LimitedChild(LimitedChild &&other) noexcept
    : m_pid(other.m_pid)
    , m_socket(std::move(other.m_socket))
    , m_endStatus(other.m_endStatus)
{
    other.m_pid = 0;
    other.m_endStatus = -1;
}

LimitedChild &LimitedChild::operator=(LimitedChild &&other) noexcept
{
    if (this != &other) {
        release();
        std::swap(m_pid, other.m_pid);
        std::swap(m_endStatus, other.m_endStatus);
        m_socket = std::move(other.m_socket);
    }
    return *this;
}

void LimitedChild::release()
{
    m_socket.close();
    if (m_pid > 0) {
        // A child stopped by a signal ends all the same: SIGKILL wakes it.
        ::kill(pid_t(m_pid), SIGKILL);
        while (waitpid(pid_t(m_pid), nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    m_pid = 0;
    m_endStatus = -1;
}

void LimitedChild::reaped(int status)
{
    m_pid = 0;
    m_endStatus = status;
}

LimitedChild LimitedChild::start(const QString &program, const QStringList &arguments, qint64 addressSpaceLimit,
                                   QString *error, const QStringList *environment, const std::vector<int> &passed,
                                   int standardError)
{
    LimitedChild child;
    const auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return LimitedChild();
    };
    ExecVector argv = ExecVector::ofCommand(program, arguments);
    ExecVector envp = ExecVector::ofEnvironment(environment ? *environment : QStringList());
    DescriptorSocket own;
    DescriptorSocket childs;
    QString why;
    if (!DescriptorSocket::pair(&own, &childs, &why))
        return fail(why);
    // Copies above every number they are to take, so that putting one in
    // its place never overwrites another still to be put.
    const int firstFree = firstPassedDescriptor + int(passed.size());
    std::vector<UniqueDescriptor> copies;
    for (const int descriptor : passed) {
        copies.emplace_back(fcntl(descriptor, F_DUPFD_CLOEXEC, firstFree));
        if (!copies.back().isValid())
            return fail(callFailure("F_DUPFD_CLOEXEC"));
    }
    // Spawned, not forked: the program may hold gigabytes of pictures, whose
    // pages a fork would mark copy-on-write under its other threads.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, childs.descriptor(), STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, childs.descriptor(), STDOUT_FILENO);
    if (standardError >= 0)
        posix_spawn_file_actions_adddup2(&actions, standardError, STDERR_FILENO);
    for (std::size_t i = 0; i < copies.size(); ++i)
        posix_spawn_file_actions_adddup2(&actions, copies[i].get(), firstPassedDescriptor + int(i));
    // The child reads outside bytes: of the program's files (documents being
    // written, links to machines) it gets none, close-on-exec or not.
    posix_spawn_file_actions_addclosefrom_np(&actions, firstFree);
    // Signals the program ignores or blocks would stay so across exec.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv.first(), &actions, &attributes, argv.data(),
                                    environment ? envp.data() : environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    childs.close();
    if (spawned != 0) {
        errno = spawned;
        return fail(callFailure("execve"));
    }
    child.m_pid = pid;
    child.m_socket = std::move(own);
    // Set before the child is asked anything: nothing it is sent is read
    // without the limit.
    if (addressSpaceLimit > 0) {
        const rlimit limit{rlim_t(addressSpaceLimit), rlim_t(addressSpaceLimit)};
        if (prlimit(pid, RLIMIT_AS, &limit, nullptr) != 0) {
            const QString failure = callFailure("prlimit");
            child.release();
            return fail(failure);
        }
    }
    return child;
}

bool LimitedChild::isRunning()
{
    if (m_pid <= 0)
        return false;
    int status = 0;
    const pid_t ended = waitpid(pid_t(m_pid), &status, WNOHANG);
    if (ended == 0)
        return true;
    // Ended, or reaped by someone else: either way no longer this one's.
    if (ended == pid_t(m_pid))
        reaped(status);
    else if (ended < 0 && errno == ECHILD)
        m_pid = 0;
    return false;
}

QString LimitedChild::endOf(int timeoutMs)
{
    if (m_pid > 0) {
        // Readable once the child has ended.
        const UniqueDescriptor ending(int(syscall(SYS_pidfd_open, pid_t(m_pid), 0)));
        if (ending.isValid()) {
            pollfd waiting{ending.get(), POLLIN, 0};
            const QDeadlineTimer deadline(timeoutMs);
            while (poll(&waiting, 1, remainingMs(deadline)) < 0 && errno == EINTR) {
            }
        }
        isRunning();
    }
    return m_pid > 0 || m_endStatus < 0 ? QString() : endText(m_endStatus);
}

bool LimitedChild::write(const QByteArray &bytes, int timeoutMs)
{
    return m_socket.send(bytes, {}, timeoutMs) == DescriptorSocket::Outcome::Done;
}

bool LimitedChild::read(QByteArray &into, int timeoutMs, bool *timedOut)
{
    std::deque<UniqueDescriptor> descriptors;
    const DescriptorSocket::Outcome outcome = m_socket.receive(into, descriptors, timeoutMs);
    *timedOut = outcome == DescriptorSocket::Outcome::TimedOut;
    return outcome == DescriptorSocket::Outcome::Done;
}

void LimitedChild::closeInput()
{
    m_socket.shutdownWrite();
}

void LimitedChild::finish(int timeoutMs)
{
    endOf(timeoutMs);
    release();
}

} // namespace Platform
