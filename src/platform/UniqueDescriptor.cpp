#include "platform/UniqueDescriptor.h"

#include <unistd.h>

namespace Platform {

UniqueDescriptor::~UniqueDescriptor()
{
    reset();
}

UniqueDescriptor &UniqueDescriptor::operator=(UniqueDescriptor &&other) noexcept
{
    if (this != &other)
        reset(other.release());
    return *this;
}

int UniqueDescriptor::release()
{
    const int descriptor = m_descriptor;
    m_descriptor = -1;
    return descriptor;
}

void UniqueDescriptor::reset(int descriptor)
{
    // Closed once, whatever close() answers: on Linux a descriptor is gone
    // even when close() reports an error, and closing it again could close
    // one another thread has opened since.
    if (m_descriptor >= 0)
        ::close(m_descriptor);
    m_descriptor = descriptor < 0 ? -1 : descriptor;
}

} // namespace Platform
