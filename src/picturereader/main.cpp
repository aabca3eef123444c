// The picture reader: a server started once a session, which forks a child
// for each source the program asks it to serve. The child decodes that
// source's pictures, one after another, as the program asks over the
// socket the program handed for it. It runs under an address-space and a
// time limit it sets itself; a decoder that crashes or passes them ends
// that child alone. Before it holds anything of a source it confines
// itself: a decoder taken over by a crafted picture reaches nothing past
// its process.

#include "io/PictureDecoder.h"
#include "io/PictureReader.h"
#include "io/PictureReaderProtocol.h"
#include "io/PictureReaderServer.h"
#include "io/PictureReaderService.h"
#include "platform/DecoderConfinement.h"
#include "platform/DescriptorSocket.h"
#include "platform/SanitizedBuild.h"
#include "platform/SharedMapping.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QGuiApplication>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <csignal>
#include <deque>
#include <sys/resource.h>
#include <unistd.h>

// Every allocation of the reader and of the decoders it loads comes here
// first: a decoder that fails because the address-space limit refused it
// memory reports that as damage, and the program is to hear the truth.
namespace {
bool memoryRefused = false;
}

// Under the address sanitizer its own allocator serves every block (and
// checks each free against it), so the watch passes to that one.
#if INKVANE_ADDRESS_SANITIZER
#define INKVANE_ALLOCATOR(name) __interceptor_##name
#else
#define INKVANE_ALLOCATOR(name) __libc_##name
#endif

extern "C" {
void *INKVANE_ALLOCATOR(malloc)(size_t size);
void *INKVANE_ALLOCATOR(calloc)(size_t count, size_t size);
void *INKVANE_ALLOCATOR(realloc)(void *block, size_t size);

void *malloc(size_t size)
{
    void *block = INKVANE_ALLOCATOR(malloc)(size);
    if (!block && size)
        memoryRefused = true;
    return block;
}

void *calloc(size_t count, size_t size)
{
    void *block = INKVANE_ALLOCATOR(calloc)(count, size);
    if (!block && count && size)
        memoryRefused = true;
    return block;
}

void *realloc(void *block, size_t size)
{
    void *moved = INKVANE_ALLOCATOR(realloc)(block, size);
    if (!moved && size)
        memoryRefused = true;
    return moved;
}

#if INKVANE_ADDRESS_SANITIZER
// A block refused at the limit is a null pointer here, as it is in the
// plain build, not a report that ends the process.
const char *__asan_default_options()
{
    return "allocator_may_return_null=1";
}
#endif
}

namespace {

// Sends a whole message; no descriptor travels back to the program.
bool sendAll(Platform::DescriptorSocket &channel, const QByteArray &payload)
{
    return channel.send(PictureReaderProtocol::framed(payload), {}, -1) == Platform::DescriptorSocket::Outcome::Done;
}

// The next whole request; false once the program has gone, or it broke.
bool nextRequest(Platform::DescriptorSocket &channel, QByteArray &pending,
                 std::deque<Platform::UniqueDescriptor> &descriptors, PictureReaderProtocol::Message *request)
{
    for (;;) {
        bool broken = false;
        if (PictureReaderProtocol::takeMessage(pending, descriptors, request, &broken))
            return true;
        if (broken || channel.receive(pending, descriptors, -1) != Platform::DescriptorSocket::Outcome::Done)
            return false;
    }
}

// The sanitizer's shadow and its allocator's reserve take terabytes of
// address space that are never memory; the program sets no limit on such
// a reader, which sets its own on what it maps beyond them.
bool limitAddressSpaceBeyondShadow()
{
    QFile status(QStringLiteral("/proc/self/status"));
    qint64 mapped = -1;
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("VmSize:"))
                mapped = line.mid(7).trimmed().split(' ').value(0).toLongLong() * 1024;
        }
    }
    if (mapped <= 0)
        return false;
    const rlim_t limit = rlim_t(mapped + PictureReader::addressSpaceLimit);
    const rlimit both{limit, limit};
    return setrlimit(RLIMIT_AS, &both) == 0;
}

// A child that its memory limit left unable to go on (a library aborts, or
// faults on a block it was refused) ends with a status the program takes
// for that limit, not for a crash. The sanitizer's own handlers report
// such faults in that build.
void endAtTheMemoryLimit(int signal)
{
    if (memoryRefused)
        std::_Exit(PictureReaderProtocol::memoryLimitExitStatus);
    // Reset to the default as it came: the fault repeats, or abort() raises
    // it again, and the process ends as it would have.
    (void)signal;
}

void watchTheMemoryLimit()
{
    if (Platform::sanitizedBuild)
        return;
    struct sigaction action
    {
    };
    action.sa_handler = endAtTheMemoryLimit;
    action.sa_flags = SA_RESETHAND | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    for (const int signal : {SIGSEGV, SIGBUS, SIGABRT})
        sigaction(signal, &action, nullptr);
}

// Small pictures of the reader's own, encoded by the server before it
// forks. A forked child shares its server's pages until it touches them:
// decoded once as a child prepares itself, they make the pages decoding
// touches its own before a source's first request comes, rather than faults
// that request pays. They hold nothing of any source.
QList<QByteArray> ownPictures()
{
    QList<QByteArray> pictures;
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::gray);
    for (const char *format : {"png", "jpg"}) {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        if (buffer.open(QIODevice::WriteOnly) && image.save(&buffer, format))
            pictures << bytes;
    }
    return pictures;
}

// Each by its own format's reader alone: no other is asked about them.
void decodeOwnPictures(const QList<QByteArray> &pictures)
{
    const QByteArray formats[] = {"png", "jpg"};
    for (int i = 0; i < pictures.size() && i < 2; ++i) {
        PictureDecoder decoder;
        PictureDecoder::Source source;
        source.bytes = pictures.at(i);
        source.format = formats[i];
        QString error;
        if (decoder.open(source).canRead)
            decoder.read(QSize(), PictureDecoder::Allocator(), &error);
    }
    memoryRefused = false;
}

// In each child the server forks, before it holds anything of a source:
// its own limits and its own confinement, for everything it will read.
QString prepareChild(Platform::DecoderConfinement::Prepared &prepared, const QList<QByteArray> &warming)
{
    if (Platform::sanitizedBuild) {
        if (!limitAddressSpaceBeyondShadow())
            return QStringLiteral("InkvanePictureReader: cannot limit its address space");
    } else {
        const rlimit limit{rlim_t(PictureReader::addressSpaceLimit), rlim_t(PictureReader::addressSpaceLimit)};
        if (setrlimit(RLIMIT_AS, &limit) != 0)
            return QStringLiteral("InkvanePictureReader: cannot limit its address space");
    }
    watchTheMemoryLimit();
#ifndef INKVANE_READER_AS_BEFORE_CONFINEMENT // a benchmark's measure of what confinement costs
    const Platform::DecoderConfinement::Outcome confinement = Platform::DecoderConfinement::hold(prepared);
    // Never decode unconfined: the program hears a reader that could not
    // be started.
    if (!confinement.error.isEmpty())
        return QStringLiteral("InkvanePictureReader: cannot confine itself: %1").arg(confinement.error);
#else
    (void)prepared;
#endif
    decodeOwnPictures(warming);
    return QString();
}

// One source, in its prepared child: its requests one after another.
int serveOneSource(unsigned selfLimit)
{
    Platform::DescriptorSocket channel{Platform::UniqueDescriptor(STDIN_FILENO)};
    PictureReaderService service;
    service.setMemoryWatch(&memoryRefused);
    QByteArray pending;
    std::deque<Platform::UniqueDescriptor> descriptors;
    PictureReaderProtocol::Message request;
    while (nextRequest(channel, pending, descriptors, &request)) {
        alarm(selfLimit);
        PictureReaderService::Answer answer;
        const bool answered = service.answer(std::move(request), &answer);
        alarm(0);
        if (!answered)
            return 2;
        if (!sendAll(channel, answer.payload))
            return 3;
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    // No window is ever shown; drawings placed as pictures still need fonts.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    // Seconds one request may take before a child ends itself.
    const unsigned selfLimit = argc > 1 ? unsigned(std::max(0, std::atoi(argv[1]))) : 0;
    // Standard input and output are the one socket to the program: what a
    // library prints goes to standard error, never into a message.
    if (dup2(STDERR_FILENO, STDOUT_FILENO) < 0)
        return 3;
    // Whatever a child needs that can be loaded ahead (the decoders, the
    // fonts, the confinement's filter) is loaded here, once.
    Platform::DecoderConfinement::Prepared prepared;
    QString error;
    if (!Platform::DecoderConfinement::prepare(&prepared, &error)) {
        std::fprintf(stderr, "InkvanePictureReader: cannot prepare its confinement: %s\n", qPrintable(error));
        return 4;
    }
    const QList<QByteArray> warming = ownPictures();
    return PictureReaderServer::run(
        Platform::DescriptorSocket{Platform::UniqueDescriptor(STDIN_FILENO)},
        [&prepared, &warming] { return prepareChild(prepared, warming); },
        [selfLimit] { return serveOneSource(selfLimit); });
}
