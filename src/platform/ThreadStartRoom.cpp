#include "platform/ThreadStartRoom.h"

#include "platform/DescriptorSocket.h"

namespace Platform {

bool threadStartRoom(QString *reason)
{
    // The new thread's wakeup, and the socket pair a reader starts with,
    // with one to spare for the memory file its first picture travels in.
    DescriptorSocket wakeup[2];
    DescriptorSocket reader[2];
    return DescriptorSocket::pair(&wakeup[0], &wakeup[1], reason)
        && DescriptorSocket::pair(&reader[0], &reader[1], reason);
}

} // namespace Platform
