/*
 * Holds a cut block's requested speeds and powers to the machine's limits in one place, ahead of
 * the planning.
 */
#include "firmware/OutlineBlock.h"

#include "firmware/FirmwareJob.h"

#include <algorithm>

namespace FirmwareReplay::Internal {

OutlineBlock outlineBlock(const FirmwareJob::Block &block, int blockIndex, const Machine &machine)
{
    OutlineBlock outline;
    outline.blockIndex = blockIndex;
    outline.contours = block.contours;
    outline.cutSpeed = std::max(1.0, std::min(machine.cutSpeed, block.workSpeed));
    outline.travelSpeed = std::min(machine.travelSpeed, block.travelSpeed);
    outline.maxPower = std::min(95.0, block.maxPower);
    // Compared with the capped maximum: a request of 96 to 98 percent gives a maximum of 95 and a
    // minimum of 0.
    outline.minPower = block.minPower > outline.maxPower ? 0.0 : block.minPower;
    outline.machine = machine;
    return outline;
}

} // namespace FirmwareReplay::Internal
