#pragma once

#include "updater/Platform.h"
#include "updater/UpdatePlan.h"

#include <filesystem>
#include <fstream>
#include <string>

namespace updater {

// What a roll-back needs, held together for the length of a job.
struct RollBackContext
{
    std::ofstream &log;
    const Platform &platform;
    const UpdatePlan &plan;
    const std::string &planPath;
};

int runJobFromFile(const std::filesystem::path &planPath, const Platform &platform, std::string &message);
int runJob(const UpdatePlan &plan, const Platform &platform, const std::string &planPath);
int rollBack(RollBackContext &context, const std::string &reason, int pid);
int recover(const UpdatePlan &plan, const Platform &platform);
void startProgram(const UpdatePlan &plan, const Platform &platform);

} // namespace updater
