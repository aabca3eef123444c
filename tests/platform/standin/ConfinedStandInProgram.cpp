// What a decoder taken over by a crafted picture would be, in the picture
// reader's place: started by the program as it starts its reader, it confines
// itself with the reader's own step and then, for each picture it is asked to
// open, tries what the request's format names on what its bytes name. It
// answers with the header's words: "done", or "refused: " and the error's
// name. A call the filter forbids ends it before it can answer.
#include "io/PictureDecoder.h"
#include "io/PictureReaderProtocol.h"
#include "platform/DecoderConfinement.h"

#include <QByteArray>
#include <QGuiApplication>
#include <QStringList>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/ptrace.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

namespace {

bool writeAll(const QByteArray &bytes)
{
    const char *at = bytes.constData();
    qint64 left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(STDOUT_FILENO, at, size_t(left));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        at += written;
        left -= written;
    }
    return true;
}

bool nextMessage(QByteArray &pending, QByteArray *payload)
{
    for (;;) {
        bool broken = false;
        if (PictureReaderProtocol::takeMessage(pending, payload, &broken))
            return true;
        if (broken)
            return false;
        char block[4096];
        const ssize_t got = ::read(STDIN_FILENO, block, sizeof block);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        pending.append(block, int(got));
    }
}

QString outcome(bool done)
{
    if (done)
        return QStringLiteral("done");
    return QStringLiteral("refused: ") + QString::fromLatin1(strerrorname_np(errno));
}

QString attempt(const QByteArray &what, const QString &target, const QStringList &environment)
{
    const QByteArray name = target.toLocal8Bit();
    if (what == "environment")
        return environment.join(QLatin1Char('\n'));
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
    return QStringLiteral("unknown attempt");
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication application(argc, argv);
    QStringList environment;
    for (char **entry = environ; *entry; ++entry)
        environment << QString::fromLocal8Bit(*entry);
    const Platform::DecoderConfinement::Outcome confinement = Platform::DecoderConfinement::enter();
    if (!confinement.error.isEmpty())
        return 4;
    QByteArray pending;
    QByteArray payload;
    while (nextMessage(pending, &payload)) {
        PictureReaderProtocol::Request kind;
        PictureDecoder::Source source;
        QSize scaledSize;
        if (!PictureReaderProtocol::parseRequest(payload, &kind, &source, &scaledSize))
            return 2;
        if (kind == PictureReaderProtocol::Request::Mapped)
            continue;
        QByteArray answer;
        if (kind == PictureReaderProtocol::Request::Open) {
            PictureDecoder::Header header;
            header.errorString = attempt(source.format, QString::fromUtf8(source.bytes), environment);
            answer = PictureReaderProtocol::headerAnswer(header);
        } else {
            answer = PictureReaderProtocol::pictureAnswer(PictureReaderProtocol::Picture());
        }
        if (!writeAll(PictureReaderProtocol::framed(answer)))
            return 3;
    }
    return 0;
}
