// Any bytes as what the converter host writes back from its sandbox:
// framed messages, each taken as the host's notice (a run serving, refused,
// ended), and as a request and a run's work, as the host and its children
// read what the program sends.
#include "FuzzApplication.h"

#include "platform/ConfinedRun.h"
#include "platform/ForkServerProtocol.h"
#include "platform/MessageFrames.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <fcntl.h>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    ensureFuzzApplication();
    QByteArray pending(reinterpret_cast<const char *>(data), int(size));
    // Descriptors as many as a message may claim, as they come beside it.
    std::deque<Platform::UniqueDescriptor> descriptors;
    for (int i = 0; i < 4; ++i)
        descriptors.emplace_back(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    Platform::MessageFrames::Message message;
    bool broken = false;
    while (Platform::MessageFrames::takeMessage(pending, descriptors, &message, &broken)) {
        Platform::ForkServerProtocol::Notice notice;
        Platform::ForkServerProtocol::Message told;
        Platform::ForkServerProtocol::parseNotice(message.payload, &notice, &told);
        Platform::ForkServerProtocol::Request request;
        Platform::ForkServerProtocol::Message asked;
        if (Platform::ForkServerProtocol::parseRequest(message.payload, &request, &asked)) {
            // A run's work as its child reads it.
            Platform::ConfinedRun run;
            Platform::ConfinedRun::fromWork(asked.work, Platform::UniqueDescriptor(), &run);
        }
    }
    return 0;
}
