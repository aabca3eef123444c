#pragma once

#include <QtGlobal>

namespace Platform {

// The limits a process starts under, set on itself between fork and exec
// (calls alone) and held by all it starts in turn: an address space it
// cannot grow past (an allocation past it fails), a processor time it is
// stopped at (SIGXCPU, SIGKILL a second later should it catch that) and a
// size no file it writes grows past (the write fails, SIGXFSZ stops the
// writer). 0: none of its own, the parent's holds.
struct ProcessLimits
{
    qint64 addressSpaceBytes = 0;
    int processorSeconds = 0;
    qint64 fileSizeBytes = 0;

    // 0, or the errno of the limit the system refused.
    int apply() const;
};

} // namespace Platform
