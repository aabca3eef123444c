#pragma once

#include <QtGlobal>

namespace Platform {

// The machine's physical memory in bytes; 0 when the system does not tell.
qint64 physicalMemoryBytes();

} // namespace Platform
