#pragma once

#include "firmware/ReplayMachine.h"
#include "firmware/ReplayResult.h"

namespace FirmwareJob {
struct Job;
}

namespace FirmwareReplay {

// Runs a parsed job the way the machine runs it, through the copies of the
// firmware's planners, and gives its timed samples, passes, totals and
// notes on what the real machine would refuse or change. Blocks outside
// the bed and cuts beyond the coordinate range become notes, never errors.
// Work items of less than 900 s estimated run in parallel batches on the
// global thread pool (in place when it allows one thread); the result does
// not depend on the thread count. A batch buffers at most what 1800 s of
// output take; an item whose output outgrows that runs again, in place.
// Limits below the least a machine can have (kLeastSpeed and its kin in
// ReplayFloors.h) are replayed at that least, each with a note.
// - `progress` may be null; its cancel flag stops the run between work
//   items and inside the planners, and a cancelled result holds no samples,
//   marked paths or notes. Its per-mille value only rises, to 1000 at the
//   end of an uncancelled run.
// - `sampleLimit` bounds the stored samples (0 stores none); the stride is
//   chosen from the job's estimate and doubled while the run outgrows it.
// - `contourErrors` measures each cut sample's distance from its outline.
// - `previewMode` plans travel as single moves and records point lists in
//   the passes, without samples or contour errors.
// An allocation failure leaves as std::bad_alloc once the run's work state
// is released.
Result replay(const FirmwareJob::Job &job, const Machine &machine, Firmware firmware, Progress *progress,
              unsigned long long sampleLimit, bool contourErrors, bool previewMode);

namespace Internal {

// replay() with `batchRoom` segments in place of what a batch may buffer.
Result replayWithBatchRoom(const FirmwareJob::Job &job, const Machine &machine, Firmware firmware,
                           Progress *progress, unsigned long long sampleLimit, bool contourErrors, bool previewMode,
                           qint64 batchRoom);

// The stored-sample stride for a job estimated at `estimate` seconds: the
// least power of two (at most 2^30) that keeps 1.3 x estimate within
// `sampleLimit` samples of 1 ms; 1 without a limit.
int sampleStride(double estimate, unsigned long long sampleLimit);

// The notes as the user reads them: in order, without repeats, the
// "fallback" notes of the final firmware counted into one summary first.
QStringList userNotes(const QStringList &notes);

} // namespace Internal

} // namespace FirmwareReplay
