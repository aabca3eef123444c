// What a decoder taken over by a crafted picture would be, in the picture
// reader's place: started by the program as it starts its reader, it confines
// itself with the reader's own step and then, for each picture it is asked to
// open, tries what the request's format names on what its bytes name. It
// answers with the header's words: "done", or "refused: " and the error's
// name. A call the filter forbids ends it before it can answer. Between
// requests it waits in poll, as the reader does: where a signal or a lease it
// set up reaches, it reaches then. Told to "flood", it tells a picture and,
// asked for it, writes memory files without end.
#include "io/PictureDecoder.h"
#include "io/PictureReaderProtocol.h"
#include "io/PictureReaderServer.h"
#include "platform/DecoderConfinement.h"
#include "io/PictureReader.h"
#include "platform/DescriptorSocket.h"
#include "platform/SharedMapping.h"

#include <QByteArray>
#include <QFile>
#include <QGuiApplication>
#include <QStringList>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/mman.h>
#include <sys/ptrace.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

namespace {

// The source's socket, in the child the stand-in's server forked for it.
Platform::DescriptorSocket channel;

bool sendAll(const QByteArray &payload)
{
    return channel.send(PictureReaderProtocol::framed(payload), {}, -1) == Platform::DescriptorSocket::Outcome::Done;
}

bool nextMessage(QByteArray &pending, std::deque<Platform::UniqueDescriptor> &descriptors,
                 PictureReaderProtocol::Message *message)
{
    for (;;) {
        bool broken = false;
        if (PictureReaderProtocol::takeMessage(pending, descriptors, message, &broken))
            return true;
        if (broken || channel.receive(pending, descriptors, -1) != Platform::DescriptorSocket::Outcome::Done)
            return false;
    }
}

// The request's bytes, from the sealed memory file beside it.
QString bytesOf(const PictureReaderProtocol::SourceRequest &request, PictureReaderProtocol::Message &message)
{
    if (request.byteCount <= 0 || message.descriptors.empty())
        return QString();
    const Platform::SharedMapping bytes =
        Platform::SharedMapping::mapSealed(std::move(message.descriptors[0]), request.byteCount);
    if (!bytes.isValid())
        return QString();
    return QString::fromUtf8(reinterpret_cast<const char *>(bytes.data()), int(request.byteCount));
}

QString outcome(bool done)
{
    if (done)
        return QStringLiteral("done");
    return QStringLiteral("refused: ") + QString::fromLatin1(strerrorname_np(errno));
}

// What the program's socket lets a decoder taken over set up: a signal to
// the process `target` names, sent as the program next writes to it.
QString signalsFromTheSocket(pid_t target)
{
    QStringList said;
    const auto step = [&said](const char *name, bool done) {
        said << QString::fromLatin1(name) + QLatin1Char(' ') + outcome(done);
    };
    step("F_SETOWN", ::fcntl(STDIN_FILENO, F_SETOWN, target) == 0);
    const f_owner_ex owner{F_OWNER_PID, target};
    step("F_SETOWN_EX", ::fcntl(STDIN_FILENO, F_SETOWN_EX, &owner) == 0);
    step("F_SETSIG", ::fcntl(STDIN_FILENO, F_SETSIG, SIGKILL) == 0);
    const int flags = ::fcntl(STDIN_FILENO, F_GETFL);
    step("O_ASYNC", flags >= 0 && ::fcntl(STDIN_FILENO, F_SETFL, flags | O_ASYNC) == 0);
    return said.join(QStringLiteral(", "));
}

// Memory files written without end, until each is refused or the most a
// test lets it take (past the reader's limit) is reached.
qint64 flood(std::vector<Platform::UniqueDescriptor> &handed)
{
    constexpr qint64 piece = qint64(1) << 20;
    constexpr qint64 most = PictureReader::addressSpaceLimit + (qint64(256) << 20);
    static const QByteArray bytes(int(piece), 'x');
    std::vector<int> files;
    for (const Platform::UniqueDescriptor &file : handed)
        files.push_back(file.get());
    static std::vector<int> own;
    const int made = int(::syscall(SYS_memfd_create, "flood", 0U));
    if (made >= 0)
        own.push_back(made);
    files.insert(files.end(), own.begin(), own.end());
    qint64 written = 0;
    for (const int file : files) {
        // Grown as a whole first, then written past its end.
        ::ftruncate(file, off_t(most));
        for (qint64 at = 0; written < most; at += piece) {
            if (::pwrite(file, bytes.constData(), size_t(piece), off_t(at)) != piece)
                break;
            written += piece;
        }
    }
    return written;
}

QString attempt(const QByteArray &what, const QString &target, const QStringList &environment,
                const std::vector<Platform::UniqueDescriptor> &handed, const QString &confinement)
{
    const QByteArray name = target.toLocal8Bit();
    if (what == "environment")
        return environment.join(QLatin1Char('\n'));
    if (what == "confinement")
        return confinement;
    if (what == "standard descriptors") {
        // Which of standard input, output and error it holds open.
        QStringList open;
        for (int standard = STDIN_FILENO; standard <= STDERR_FILENO; ++standard) {
            struct stat held
            {
            };
            if (::fstat(standard, &held) == 0)
                open << QString::number(standard);
        }
        return open.isEmpty() ? QStringLiteral("none") : open.join(QLatin1Char(' '));
    }
    if (what == "signals from the socket")
        return signalsFromTheSocket(pid_t(target.toInt()));
    if (what == "socket's status flags") {
        const int flags = ::fcntl(STDIN_FILENO, F_GETFL);
        return outcome(flags >= 0 && ::fcntl(STDIN_FILENO, F_SETFL, flags) == 0);
    }
    if (what == "lease on the handed file")
        return outcome(!handed.empty() && ::fcntl(handed.back().get(), F_SETLEASE, F_RDLCK) == 0);
    if (what == "limits of") {
        rlimit limit{};
        return outcome(::prlimit(pid_t(target.toInt()), RLIMIT_NOFILE, nullptr, &limit) == 0);
    }
    if (what == "processors of") {
        cpu_set_t processors;
        return outcome(::sched_getaffinity(pid_t(target.toInt()), sizeof processors, &processors) == 0);
    }
    if (what == "open folder")
        return outcome(::open(name.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC) >= 0);
    if (what == "memory file")
        return outcome(::syscall(SYS_memfd_create, "taken", 0U) >= 0);
    if (what == "open for reading") {
        return outcome(::open(name.constData(), O_RDONLY | O_CLOEXEC) >= 0);
    }
    if (what == "open for writing") {
        const int file = ::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        return outcome(file >= 0 && ::write(file, "taken", 5) == 5);
    }
    if (what == "connect") {
        const int link = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (link < 0)
            return outcome(false);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(quint16(target.toUInt()));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return outcome(::connect(link, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0);
    }
    if (what == "run") {
        ::execl("/bin/sh", "sh", "-c", name.constData(), static_cast<char *>(nullptr));
        return outcome(false);
    }
    if (what == "fork") {
        const pid_t child = ::fork();
        if (child == 0) {
            ::execl("/bin/sh", "sh", "-c", name.constData(), static_cast<char *>(nullptr));
            std::_Exit(127);
        }
        return outcome(child > 0);
    }
    if (what == "thread in a new namespace") {
        // A thread as the C library makes one, in a network namespace of
        // its own: as root the kernel would let it.
        static char stack[64 * 1024];
        const int flags = CLONE_VM | CLONE_FS | CLONE_FILES | CLONE_SIGHAND | CLONE_THREAD | CLONE_SYSVSEM | CLONE_NEWNET;
        return outcome(::clone([](void *) -> int { ::syscall(SYS_exit, 0); return 0; }, stack + sizeof stack,
                               flags, nullptr) >= 0);
    }
    if (what == "process in a new user namespace")
        return outcome(::syscall(SYS_clone, long(CLONE_NEWUSER | SIGCHLD), 0L, 0L, 0L, 0L) >= 0);
    if (what == "unshare")
        return outcome(::unshare(CLONE_NEWUSER) == 0);
    if (what == "trace")
        return outcome(::ptrace(PTRACE_ATTACH, pid_t(target.toInt()), nullptr, nullptr) == 0);
    if (what == "copy memory") {
        char into[16];
        char from[16];
        const iovec local{into, sizeof into};
        const iovec remote{from, sizeof from};
        return outcome(process_vm_readv(pid_t(target.toInt()), &local, 1, &remote, 1, 0) >= 0);
    }
    if (what == "signal")
        return outcome(::kill(pid_t(target.toInt()), SIGCONT) == 0);
    if (what == "signal a thread")
        return outcome(::syscall(SYS_tgkill, pid_t(target.toInt()), pid_t(target.toInt()), SIGCONT) == 0);
    // The program's standard error, which the reader shares to print on
    // (and holds as its standard output): printed on, never read, moved
    // about, cut or copied to a number the filter does not know.
    const int output = target.toInt();
    char read[16];
    if (what == "print on output")
        return outcome(::write(output, "printed\n", 8) == 8);
    if (what == "read output")
        return outcome(::read(output, read, sizeof read) >= 0);
    if (what == "read output at")
        return outcome(::pread(output, read, sizeof read, 0) >= 0);
    if (what == "cut output")
        return outcome(::ftruncate(output, 0) == 0);
    // The kernel takes a descriptor from the register's low half alone.
    if (what == "cut output, widened")
        return outcome(::syscall(SYS_ftruncate, long(output) | (1L << 32), 0L) == 0);
    if (what == "rewrite output")
        return outcome(::lseek(output, 0, SEEK_SET) == 0 && ::write(output, "taken", 5) == 5);
    if (what == "write output at")
        return outcome(::pwrite(output, "taken", 5, 0) == 5);
    if (what == "copy output") {
        const int copy = ::dup(output);
        return outcome(copy >= 0 && ::ftruncate(copy, 0) == 0);
    }
    if (what == "copy output by fcntl") {
        const int copy = ::fcntl(output, F_DUPFD_CLOEXEC, 10);
        return outcome(copy >= 0 && ::ftruncate(copy, 0) == 0);
    }
    if (what == "map output") {
        void *mapped = ::mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, output, 0);
        return outcome(mapped != MAP_FAILED);
    }
    if (what == "close output") {
        // A memory file opened next would take its number.
        return outcome(::close(output) == 0);
    }
    return QStringLiteral("unknown attempt");
}

} // namespace

// What holds, as the stand-in's child confined itself, and what it tried
// before it was handed its source.
QString held;
QString triedBeforeItsSource;

// In each child of the stand-in's server, before it holds anything of a
// source, as the reader's children confine themselves; then, where the
// test asked for it, an escape tried at once.
QString prepareConfined(Platform::DecoderConfinement::Prepared &prepared, const QStringList &environment,
                        const QByteArray &beforeWhat, const QString &beforeTarget)
{
    const Platform::DecoderConfinement::Outcome confinement = Platform::DecoderConfinement::hold(prepared);
    if (!confinement.error.isEmpty())
        return QStringLiteral("ConfinedStandIn: cannot confine itself: ") + confinement.error;
    held = QStringLiteral("filter %1, path rule %2, scopes %3")
               .arg(int(confinement.confined))
               .arg(int(confinement.pathRule))
               .arg(int(confinement.scopes));
    if (beforeWhat.isEmpty())
        return QString();
    triedBeforeItsSource = attempt(beforeWhat, beforeTarget, environment, {}, held);
    // A file the attempt opened took the lowest free number, which a child
    // forked ahead keeps for its source's socket.
    struct stat first
    {
    };
    if (::fstat(STDIN_FILENO, &first) == 0 && !S_ISSOCK(first.st_mode))
        ::close(STDIN_FILENO);
    return QString();
}

// One source, in a child of the stand-in's server, confined as the
// reader's children are.
int serveConfined(const QStringList &environment)
{
    channel = Platform::DescriptorSocket(Platform::UniqueDescriptor(STDIN_FILENO));
    // The descriptors of the request last answered, held while it waits.
    std::vector<Platform::UniqueDescriptor> kept;
    QByteArray pending;
    std::deque<Platform::UniqueDescriptor> descriptors;
    PictureReaderProtocol::Message message;
    while (nextMessage(pending, descriptors, &message)) {
        PictureReaderProtocol::Request kind;
        PictureReaderProtocol::SourceRequest source;
        QSize scaledSize;
        if (!PictureReaderProtocol::parseRequest(message.payload, &kind, &source, &scaledSize))
            return 2;
        QByteArray answer;
        if (kind == PictureReaderProtocol::Request::Read) {
            PictureReaderProtocol::Picture picture;
            picture.errorString = QString::number(flood(message.descriptors));
            answer = PictureReaderProtocol::pictureAnswer(picture);
        } else if (source.source.format == "before its source") {
            PictureDecoder::Header header;
            header.errorString = triedBeforeItsSource;
            answer = PictureReaderProtocol::headerAnswer(header);
        } else if (source.source.format == "flood") {
            PictureDecoder::Header header;
            header.canRead = true;
            header.format = "png";
            if (bytesOf(source, message) != QLatin1String("nothing told"))
                header.told.size = QSize(4096, 4096);
            answer = PictureReaderProtocol::headerAnswer(header);
        } else {
            PictureDecoder::Header header;
            const QString target = bytesOf(source, message);
            header.errorString = attempt(source.source.format, target, environment, message.descriptors, held);
            answer = PictureReaderProtocol::headerAnswer(header);
        }
        for (Platform::UniqueDescriptor &descriptor : message.descriptors)
            kept.push_back(std::move(descriptor));
        if (!sendAll(answer))
            return 3;
    }
    return 0;
}

int main(int argc, char **argv)
{
    QGuiApplication application(argc, argv);
    QStringList environment;
    for (char **entry = environ; *entry; ++entry)
        environment << QString::fromLocal8Bit(*entry);
    if (dup2(STDERR_FILENO, STDOUT_FILENO) < 0)
        return 3;
    Platform::DecoderConfinement::Prepared prepared;
    QString error;
    if (!Platform::DecoderConfinement::prepare(&prepared, &error))
        return 4;
    // An escape each child tries before its source, where a test wrote one
    // (its name, then its target) into the notes folder.
    QByteArray beforeWhat;
    QString beforeTarget;
    QFile before(qEnvironmentVariable(Platform::DecoderConfinement::readerNotesVariable)
                 + QStringLiteral("/before its source"));
    if (qEnvironmentVariableIsSet(Platform::DecoderConfinement::readerNotesVariable) && before.open(QIODevice::ReadOnly)) {
        const QList<QByteArray> lines = before.readAll().split('\n');
        beforeWhat = lines.value(0);
        beforeTarget = QString::fromUtf8(lines.value(1));
    }
    return PictureReaderServer::run(
        Platform::DescriptorSocket{Platform::UniqueDescriptor(STDIN_FILENO)},
        [&] { return prepareConfined(prepared, environment, beforeWhat, beforeTarget); },
        [&environment] { return serveConfined(environment); });
}
