#pragma once

#include "updater/Platform.h"
#include "updater/UpdatePlan.h"

#include <filesystem>
#include <string>

namespace updater {

class Log;

// What a roll-back needs, held together for the length of a job.
struct RollBackContext
{
    const Log &log;
    const Platform &platform;
    const UpdatePlan &plan;
    const std::string &planPath;
};

int runJobFromFile(const std::filesystem::path &planPath, const Platform &platform, std::string &message);
// 0 when the new version confirmed its start, 2 when the old program did not
// end in time, 1 otherwise.
int runJob(const UpdatePlan &plan, const Platform &platform, const std::string &planPath);
// Always 1: the result says whether the old files are all back.
int rollBack(RollBackContext &context, const std::string &reason, int pid);
// 1 when an interrupted update was rolled back, 2 when there was nothing to
// recover, 3 when the roll-back left files that are still the new version.
int recover(const UpdatePlan &plan, const Platform &platform, const std::string &planPath = std::string());
void startProgram(const UpdatePlan &plan, const Platform &platform);

} // namespace updater
