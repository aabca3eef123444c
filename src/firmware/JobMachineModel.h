#pragma once

#include "firmware/ReplayMachine.h"

#include <QMetaType>
#include <QPointF>

// The machine a previewed job is shown on: the replay's motion limits and
// the head position where the job starts and to which it returns (mm).
struct JobMachineModel : FirmwareReplay::MachineLimits
{
    QPointF origin; // the job's origin; the preview's head rests there

    JobMachineModel() = default;
    explicit JobMachineModel(const FirmwareReplay::MachineLimits &limits) : FirmwareReplay::MachineLimits(limits) {}
};

Q_DECLARE_METATYPE(JobMachineModel)
