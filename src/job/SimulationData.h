#pragma once

#include "firmware/ReplayMachine.h"
#include "firmware/ReplayResult.h"
#include "preview/TrajectorySimData.h"

#include <QString>
#include <QStringList>

// How a finished firmware replay becomes what the simulation window shows.

// The replay's samples and paths as the window takes them over, judged
// against the machine the replay ran under. The result's path-error series
// is moved out.
TrajectorySimData simulationData(FirmwareReplay::Result &result, const FirmwareReplay::Machine &machine);

// The replay's notes, and a note on the drawing's coarser sampling of a long
// job.
QStringList simulationNotes(const FirmwareReplay::Result &result);

// Which firmware was simulated (2 the native one, anything else the legacy
// one), and the factory limits named when none are saved.
QString simulationPlannerText(int method, bool limitsFromConfiguration, const QString &defaultsWord);
