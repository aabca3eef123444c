/*
 * Puts upper bounds on child processes and carries bytes and pictures between them and this
 * process. One path is a QProcess whose child lowers its own limits just before exec. The other
 * spawns a child directly, caps its address space from outside with prlimit, and then exchanges
 * bytes with it over one socket pair, with poll enforcing the time-outs. For large pictures, one
 * side creates a memory file, fills it and seals it; the other opens it by process id and
 * descriptor number, checks the seals and the size, and can turn the mapping into a QImage.
 * Process ids, sockets and mappings each have one owner, which gives them up on move or release.
 */
#include "platform/ConfinedProcess.h"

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

ConfinedProcess::ConfinedProcess(QObject *parent)
    : QProcess(parent)
{
}

void ConfinedProcess::setAddressSpaceLimit(qint64 bytes)
{
    // Negative values become 0, which setupChildProcess reads as "set no limit".
    m_addressSpaceLimit = std::max<qint64>(0, bytes);
}

void ConfinedProcess::setProcessorTimeLimit(int seconds)
{
    m_processorSeconds = std::max(0, seconds);
}

void ConfinedProcess::setupChildProcess()
{
    // Between fork and exec: only calls that are safe there.
    if (m_addressSpaceLimit > 0) {
        // The soft and hard limits are equal, so a child without privileges cannot raise its limit
        // again.
        const rlimit limit{rlim_t(m_addressSpaceLimit), rlim_t(m_addressSpaceLimit)};
        setrlimit(RLIMIT_AS, &limit);
    }
    if (m_processorSeconds > 0) {
        // The soft limit sends SIGXCPU, the hard one a second later SIGKILL,
        // should the child catch the first.
        const rlimit limit{rlim_t(m_processorSeconds), rlim_t(m_processorSeconds) + 1};
        setrlimit(RLIMIT_CPU, &limit);
    }
}

namespace Platform {

namespace {

// Until the deadline, in milliseconds for poll(): at least 0.
int remainingMs(const QDeadlineTimer &deadline)
{
    // An expired deadline gives 0, so poll still looks once and finds what is already there. A
    // deadline that never expires reports -1, which also becomes 0: a time-out of -1 means one
    // look, not an endless wait.
    return int(std::max<qint64>(0, std::min<qint64>(deadline.remainingTime(), std::numeric_limits<int>::max())));
}

// What munmap needs, kept on the heap because QImage hands its cleanup function a single pointer.
struct MappedRange
{
    void *address;
    size_t length;
};

// QImage calls this when the last copy of the picture goes; the range is freed along with the
// mapping it describes.
void unmapRange(void *info)
{
    auto *range = static_cast<MappedRange *>(info);
    munmap(range->address, range->length);
    delete range;
}

// Reads errno, so it has to run right after the failed call, before another call can overwrite it.
QString systemError(const char *what)
{
    return QStringLiteral("%1: %2").arg(QString::fromLatin1(what), QString::fromLocal8Bit(std::strerror(errno)));
}

} // namespace

ConfinedChild::~ConfinedChild()
{
    release();
}

ConfinedChild::ConfinedChild(ConfinedChild &&other) noexcept
    : m_pid(other.m_pid)
    , m_socket(other.m_socket)
{
    other.m_pid = 0;
    other.m_socket = -1;
}

ConfinedChild &ConfinedChild::operator=(ConfinedChild &&other) noexcept
{
    // Without this test a self-move would kill the child it is meant to keep. After release() this
    // object holds 0 and -1, so the swaps leave `other` empty.
    if (this != &other) {
        release();
        std::swap(m_pid, other.m_pid);
        std::swap(m_socket, other.m_socket);
    }
    return *this;
}

// Kills and reaps in one go: until waitpid collects the child, its process id cannot be given to
// another process, so the signal cannot hit a stranger. The fields are reset, which makes a second
// call harmless.
void ConfinedChild::release()
{
    if (m_socket >= 0)
        ::close(m_socket);
    m_socket = -1;
    if (m_pid > 0) {
        ::kill(pid_t(m_pid), SIGKILL);
        while (waitpid(pid_t(m_pid), nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    m_pid = 0;
}

ConfinedChild ConfinedChild::start(const QString &program, const QStringList &arguments, qint64 addressSpaceLimit,
                                   QString *error, const QStringList *environment)
{
    ConfinedChild child;
    const auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return ConfinedChild();
    };
    const QByteArray path = QFile::encodeName(program);
    QList<QByteArray> texts{path};
    for (const QString &argument : arguments)
        texts << argument.toLocal8Bit();
    // argv only points into `texts`, which must therefore stay unchanged and alive until
    // posix_spawn returns. Program "/bin/x" with arguments "a" and "b" gives {"/bin/x", "a", "b",
    // nullptr}.
    std::vector<char *> argv;
    for (QByteArray &text : texts)
        argv.push_back(text.data());
    argv.push_back(nullptr);
    QList<QByteArray> entries;
    std::vector<char *> envp;
    // A null pointer passes this process's environment on; an empty list gives an envp of just
    // nullptr, so the child gets no variables at all.
    if (environment) {
        for (const QString &entry : *environment)
            entries << entry.toLocal8Bit();
        for (QByteArray &entry : entries)
            envp.push_back(entry.data());
        envp.push_back(nullptr);
    }
    // One pair serves both directions: sockets[0] stays here, sockets[1] becomes the child's input
    // and output. This process closes its copy of sockets[1] after the spawn, or read() would
    // never see the end of the child's output.
    int sockets[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0)
        return fail(systemError("socketpair"));
    // Spawned, not forked: the program may hold gigabytes of pictures, whose
    // pages a fork would mark copy-on-write under its other threads.
    posix_spawn_file_actions_t actions;
    // The actions run in the order they are added: the socket is copied to descriptors 0 and 1
    // first, and only then is everything from 3 up closed.
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, sockets[1], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, sockets[1], STDOUT_FILENO);
    // The child reads outside bytes: of the program's files (documents being
    // written, links to machines) it gets none, close-on-exec or not.
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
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
    // The mask and the default signals set above take effect only with these flags.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(),
                                    environment ? envp.data() : environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(sockets[1]);
    if (spawned != 0) {
        ::close(sockets[0]);
        // posix_spawn returns its error instead of setting errno, where systemError looks for it.
        errno = spawned;
        return fail(systemError("execve"));
    }
    // Owned from here on, so that a failure below can end and reap the child through release().
    child.m_pid = pid;
    child.m_socket = sockets[0];
    // Set before the child is asked anything: nothing it is sent is read
    // without the limit.
    if (addressSpaceLimit > 0) {
        const rlimit limit{rlim_t(addressSpaceLimit), rlim_t(addressSpaceLimit)};
        if (prlimit(pid, RLIMIT_AS, &limit, nullptr) != 0) {
            // Taken before release(), whose system calls may change errno.
            const QString why = systemError("prlimit");
            child.release();
            return fail(why);
        }
    }
    return child;
}

// Does not block. Once the child is reaped the id is cleared, so that release() cannot signal a
// process that has since been given the same number. The socket stays open, and output still
// waiting in it can be read.
bool ConfinedChild::isRunning()
{
    if (m_pid <= 0)
        return false;
    int status = 0;
    const pid_t ended = waitpid(pid_t(m_pid), &status, WNOHANG);
    if (ended == 0)
        return true;
    // Ended, or reaped by someone else: either way no longer this one's.
    if (ended == pid_t(m_pid) || (ended < 0 && errno == ECHILD))
        m_pid = 0;
    return false;
}

bool ConfinedChild::write(const QByteArray &bytes, int timeoutMs)
{
    if (m_socket < 0)
        return false;
    // One deadline covers the whole write, however many rounds it takes. On false, part of the
    // bytes may already have been sent.
    const QDeadlineTimer deadline(timeoutMs);
    const char *at = bytes.constData();
    qint64 left = bytes.size();
    while (left > 0) {
        pollfd waiting{m_socket, POLLOUT, 0};
        const int ready = poll(&waiting, 1, remainingMs(deadline));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0 || (waiting.revents & (POLLERR | POLLHUP)))
            return false;
        // The socket may take less than is left: of 100 bytes it may accept 60, and the next round
        // sends the other 40. MSG_DONTWAIT keeps a full socket from blocking past the deadline,
        // and MSG_NOSIGNAL turns SIGPIPE into an error.
        const ssize_t sent = send(m_socket, at, size_t(left), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (sent <= 0)
            return false;
        at += sent;
        left -= sent;
    }
    return true;
}

// Appends one block of at most 65536 bytes per call, so a caller wanting everything calls it until
// it returns false.
bool ConfinedChild::read(QByteArray &into, int timeoutMs, bool *timedOut)
{
    *timedOut = false;
    if (m_socket < 0)
        return false;
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        pollfd waiting{m_socket, POLLIN, 0};
        const int ready = poll(&waiting, 1, remainingMs(deadline));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready == 0) {
            *timedOut = true;
            return false;
        }
        // A hang-up is not tested here, unlike in write(): bytes sent before the child ended are
        // still delivered, and recv returns 0 after them.
        if (ready < 0)
            return false;
        char block[65536];
        const ssize_t got = recv(m_socket, block, sizeof block, MSG_DONTWAIT);
        if (got < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (got <= 0)
            return false;
        into.append(block, int(got));
        return true;
    }
}

// Shuts down only the sending half, so the child's answer can still be read; a later write()
// fails.
void ConfinedChild::closeInput()
{
    if (m_socket >= 0)
        shutdown(m_socket, SHUT_WR);
}

void ConfinedChild::finish(int timeoutMs)
{
    // The wait does not reap; release() does that, and its SIGKILL does nothing to a child that
    // has already ended. If no pidfd can be opened, there is no wait and the child is killed at
    // once. Output is not read meanwhile, so a child blocked on a full socket lasts until the
    // time-out.
    if (m_pid > 0) {
        // Readable once the child has ended.
        const int ended = int(syscall(SYS_pidfd_open, pid_t(m_pid), 0));
        if (ended >= 0) {
            pollfd waiting{ended, POLLIN, 0};
            const QDeadlineTimer deadline(timeoutMs);
            while (poll(&waiting, 1, remainingMs(deadline)) < 0 && errno == EINTR) {
            }
            ::close(ended);
        }
    }
    release();
}

SharedMapping::~SharedMapping()
{
    release();
}

SharedMapping::SharedMapping(SharedMapping &&other) noexcept
    : m_data(other.m_data)
    , m_size(other.m_size)
    , m_descriptor(other.m_descriptor)
{
    other.m_data = nullptr;
    other.m_size = 0;
    other.m_descriptor = -1;
}

SharedMapping &SharedMapping::operator=(SharedMapping &&other) noexcept
{
    if (this != &other) {
        release();
        std::swap(m_data, other.m_data);
        std::swap(m_size, other.m_size);
        std::swap(m_descriptor, other.m_descriptor);
    }
    return *this;
}

// The size is needed for munmap, so it is cleared afterwards. After seal() or intoImage() m_data
// is null and only the descriptor is left to close.
void SharedMapping::release()
{
    if (m_data)
        munmap(m_data, size_t(m_size));
    m_data = nullptr;
    m_size = 0;
    closeDescriptor();
}

void SharedMapping::closeDescriptor()
{
    if (m_descriptor >= 0)
        ::close(m_descriptor);
    m_descriptor = -1;
}

SharedMapping SharedMapping::create(qint64 bytes)
{
    SharedMapping result;
    if (bytes <= 0 || quint64(bytes) > quint64(std::numeric_limits<off_t>::max()))
        return result;
    // Without MFD_ALLOW_SEALING the file would refuse the seals that seal() adds later.
    const int descriptor = memfd_create("inkvane-picture", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (descriptor < 0)
        return result;
    // A new memory file is empty; it gets its length before it is mapped, since touching pages
    // past its end raises SIGBUS.
    if (ftruncate(descriptor, off_t(bytes)) != 0) {
        ::close(descriptor);
        return result;
    }
    void *data = mmap(nullptr, size_t(bytes), PROT_READ | PROT_WRITE, MAP_SHARED, descriptor, 0);
    if (data == MAP_FAILED) {
        ::close(descriptor);
        return result;
    }
    result.m_data = static_cast<uchar *>(data);
    result.m_size = bytes;
    result.m_descriptor = descriptor;
    return result;
}

// Afterwards data() is null and isValid() false, even when sealing fails, while size() and
// descriptor() keep their values for passing on.
bool SharedMapping::seal()
{
    if (m_descriptor < 0)
        return false;
    if (m_data)
        munmap(m_data, size_t(m_size));
    m_data = nullptr;
    // A write seal needs every writable shared mapping gone: the one above.
    return fcntl(m_descriptor, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) == 0;
}

SharedMapping SharedMapping::openOf(qint64 pid, int descriptor, qint64 bytes, QString *error)
{
    SharedMapping result;
    const auto fail = [error](const QString &reason) {
        if (error)
            *error = reason;
        return SharedMapping();
    };
    if (pid <= 0 || descriptor < 0 || bytes <= 0)
        return fail(QStringLiteral("no shared memory was named"));
    // Process 1234 and descriptor 5 give "/proc/1234/fd/5". Opening it yields a descriptor of this
    // process's own, so the other may close its one afterwards.
    const QByteArray path = "/proc/" + QByteArray::number(pid) + "/fd/" + QByteArray::number(descriptor);
    const int own = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (own < 0)
        return fail(systemError("the shared memory could not be opened"));
    const int seals = fcntl(own, F_GET_SEALS);
    // Growth does no harm to a mapping of fixed length, so that seal is not required.
    constexpr int needed = F_SEAL_SHRINK | F_SEAL_WRITE;
    struct stat status
    {
    };
    // The seals are read before the size: once shrinking is sealed, the length found here cannot
    // fall before or after the mapping is made. A file that does not support seals gives -1 and is
    // refused.
    if (seals < 0 || (seals & needed) != needed || fstat(own, &status) != 0 || qint64(status.st_size) < bytes) {
        ::close(own);
        return fail(QStringLiteral("the shared memory is not sealed or too short"));
    }
    // Private: the pixels this process changes become its own pages, and a
    // write seal forbids a shared writable mapping anyway.
    void *data = mmap(nullptr, size_t(bytes), PROT_READ | PROT_WRITE, MAP_PRIVATE, own, 0);
    ::close(own);
    if (data == MAP_FAILED)
        return fail(systemError("the shared memory could not be mapped"));
    result.m_data = static_cast<uchar *>(data);
    result.m_size = bytes;
    return result;
}

QImage SharedMapping::intoImage(int width, int height, int bytesPerLine, QImage::Format format)
{
    if (!m_data || width <= 0 || height <= 0 || bytesPerLine <= 0 || format <= QImage::Format_Invalid
        || format >= QImage::NImageFormats)
        return QImage();
    // Compared in bits, since a pixel may be smaller than a byte, and in 64 bits so that large
    // sizes do not overflow. A width of 100 at 32 bits needs 3200 bits: 400 bytes per line pass,
    // 399 (3192 bits) do not. With 50 lines the mapping must hold 20000 bytes.
    const int depth = QImage::toPixelFormat(format).bitsPerPixel();
    if (depth <= 0 || qint64(width) * depth > qint64(bytesPerLine) * 8
        || qint64(bytesPerLine) * height > m_size)
        return QImage();
    // Keeps the whole mapped length, which may exceed what the picture uses, so that all of it is
    // unmapped.
    auto *range = new MappedRange{m_data, size_t(m_size)};
    QImage image(m_data, width, height, bytesPerLine, format, unmapRange, range);
    if (image.isNull()) {
        delete range;
        return QImage();
    }
    // The picture owns the mapping now; left set, release() would unmap the pixels beneath it.
    m_data = nullptr;
    m_size = 0;
    return image;
}

} // namespace Platform
