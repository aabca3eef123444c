// The picture reader: decodes the pictures the program gets from outside,
// one after another, as the program asks over the socket that is this
// process's standard input. It runs under an address-space and a time limit the program
// sets; a decoder that crashes or passes them ends this process alone.

#include "io/PictureReaderProtocol.h"
#include "io/PictureReaderService.h"
#include "platform/DescriptorSocket.h"
#include "platform/SharedMapping.h"

#include <QGuiApplication>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <unistd.h>

// Every allocation of the reader and of the decoders it loads comes here
// first: a decoder that fails because the address-space limit refused it
// memory reports that as damage, and the program is to hear the truth.
namespace {
bool memoryRefused = false;
}

extern "C" {
void *__libc_malloc(size_t size);
void *__libc_calloc(size_t count, size_t size);
void *__libc_realloc(void *block, size_t size);

void *malloc(size_t size)
{
    void *block = __libc_malloc(size);
    if (!block && size)
        memoryRefused = true;
    return block;
}

void *calloc(size_t count, size_t size)
{
    void *block = __libc_calloc(count, size);
    if (!block && count && size)
        memoryRefused = true;
    return block;
}

void *realloc(void *block, size_t size)
{
    void *moved = __libc_realloc(block, size);
    if (!moved && size)
        memoryRefused = true;
    return moved;
}
}

namespace {

// Sends a whole message, with the memory file of a decoded picture beside it.
bool sendAll(Platform::DescriptorSocket &channel, const QByteArray &payload, const Platform::SharedMapping &handed)
{
    QVector<int> descriptors;
    if (handed.descriptor() >= 0)
        descriptors << handed.descriptor();
    return channel.send(PictureReaderProtocol::framed(payload, descriptors.size()), descriptors, -1)
        == Platform::DescriptorSocket::Outcome::Done;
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

} // namespace

int main(int argc, char **argv)
{
    // No window is ever shown; drawings placed as pictures still need fonts.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    // Seconds one request may take before this process ends itself.
    const unsigned selfLimit = argc > 1 ? unsigned(std::max(0, std::atoi(argv[1]))) : 0;
    // Standard input and output are the one socket to the program: what a
    // library prints goes to standard error, never into a message.
    if (dup2(STDERR_FILENO, STDOUT_FILENO) < 0)
        return 3;
    Platform::DescriptorSocket channel{Platform::UniqueDescriptor(STDIN_FILENO)};
    PictureReaderService service;
    service.setMemoryWatch(&memoryRefused);
    // Nothing before this point reads a request: whatever must be done
    // before the first (loading the decoders, confining this process) is
    // done above, and the program hears that the reader is ready.
    if (!sendAll(channel, PictureReaderProtocol::readyAnswer(), Platform::SharedMapping()))
        return 3;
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
        if (!sendAll(channel, answer.payload, answer.handed))
            return 3;
    }
    return 0;
}
