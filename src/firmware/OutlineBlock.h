#pragma once

#include "firmware/ReplayMachine.h"

#include <QPolygonF>
#include <QVector>

namespace FirmwareJob {
struct Block;
}

namespace FirmwareReplay::Internal {

// One cut block as the planner copies see it: the block's requests already
// held to what the machine allows. Shared read-only by every work item of
// the block.
struct OutlineBlock
{
    qint32 blockIndex = -1;
    QVector<QPolygonF> contours; // mm
    double cutSpeed = 1.0;    // mm/s, never below 1
    double travelSpeed = 0.0; // mm/s, as requested (the head floors it)
    double minPower = 0.0;    // percent, never above maxPower
    double maxPower = 0.0;    // percent, at most 95
    Machine machine;          // the run's machine, whole
};

// The block's contours with cut speed max(1, min(machine, block)), travel
// speed min(machine, block), maximum power min(95, block) and minimum power
// the block's, or 0 when that lies above the maximum.
OutlineBlock outlineBlock(const FirmwareJob::Block &block, int blockIndex, const Machine &machine);

} // namespace FirmwareReplay::Internal

Q_DECLARE_TYPEINFO(FirmwareReplay::Internal::OutlineBlock, Q_MOVABLE_TYPE);
