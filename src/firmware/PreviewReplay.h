#pragma once

#include "firmware/JobPass.h"
#include "firmware/JobTimeline.h"
#include "firmware/ReplayMachine.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace FirmwareJob {
struct Job;
}

namespace FirmwareReplay {

struct Result;

// A job as its preview shows it: one pass a block, the replay's timeline
// and its totals.
struct PreviewResult
{
    QList<JobPass> passes;
    JobTimeline timeline; // empty when the replay failed or was cancelled
    double totalTime = 0.0;
    double travelTime = 0.0;
    double maxCutSpeed = 0.0;
    double maxCutAccel = 0.0;
    double maxCutJerk = 0.0;
    double maxTravelSpeed = 0.0;
    double minPower = 0.0;
    double maxPower = 0.0;
    quint64 tickCount = 0;
    QStringList replayNotes;
    bool cancelled = false;
    QString error;
};

// The job's blocks as drawable passes, in block order; block i takes entry
// i of `layers`, or -1 beyond its end. Rows are mapped to mm on the bed as
// the job text has them: no step rounding, no reverse offset.
QList<JobPass> previewPasses(const FirmwareJob::Job &job, const QList<int> &layers);

// Replays the job (up to 2,000,000 samples, no contour errors) and turns
// its passes into the timeline: entry points from the passes' point lists
// in preview mode, else from the stored samples.
PreviewResult previewReplay(const FirmwareJob::Job &job, const QList<int> &layers, const Machine &machine,
                            Firmware firmware, Progress *progress, bool previewMode);

namespace Internal {

// The timeline of a finished replay with `passCount` job blocks.
JobTimeline previewTimeline(const Result &result, int passCount, bool limitsFromConfig);

} // namespace Internal

} // namespace FirmwareReplay
