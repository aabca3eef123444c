/*
 * Multiplies the page count by the page size in 64 bits, so a 32-bit long cannot overflow.
 */
#include "platform/PhysicalMemory.h"

#include <unistd.h>

namespace Platform {

qint64 physicalMemoryBytes()
{
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGE_SIZE);
    if (pages <= 0 || pageSize <= 0)
        return 0;
    return qint64(pages) * qint64(pageSize);
}

} // namespace Platform
