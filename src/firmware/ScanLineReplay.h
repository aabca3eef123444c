#pragma once

class QStringList;

namespace FirmwareJob {
struct Block;
}

namespace FirmwareReplay {

struct Machine;

namespace Internal {
struct Head;
class Sink;
} // namespace Internal

// Replays one engrave block (fill or image) as the machine runs it: the
// travel to the block's origin, then for every scan row the travel to the
// line's start, a mark of the line and the line itself as one travel-planned
// motion at the fill limits, powered only inside the row's burn intervals.
// The power follows the line's peak speed: maxPower x peak / v, but at
// least 8 % when maxPower is above 8. A requested speed not above 0 counts
// as 1 mm/s. Stops before the next row once the sink is cancelled, the head
// at the end of the last finished row. `combined` picks the final
// firmware's travel planner; the note list is not written.
void replayEngraveBlock(const FirmwareJob::Block &block, int blockIndex, const Machine &machine,
                        bool combined, Internal::Head *head, Internal::Sink &sink, QStringList *notes);

// The least time the head spends inside the block: every travel to a line's
// start at min(travel speed, v) and every line, run-ups included, at v, as
// if each move ran at full speed. What the block's output costs to buffer
// grows with it, however far apart its lines lie.
double engraveBlockPathSeconds(const FirmwareJob::Block &block, const Machine &machine);

// Where the lines of an engrave block, run-ups included, leave the bed
// (machine.bedWidth from the head start machine.originX): how far the
// farthest line reaches past the left and past the right edge, in mm (0 on
// a side no line leaves), and how many lines leave it. The machine refuses
// a travel to a point off the bed and stays where it is.
struct BedOverrun
{
    double left = 0.0;
    double right = 0.0;
    int lines = 0;
};
BedOverrun engraveBlockBedOverrun(const FirmwareJob::Block &block, const Machine &machine);

} // namespace FirmwareReplay
