#include "updater/Job.h"

#include "updater/FileStep.h"

#include <system_error>

namespace updater {

namespace fs = std::filesystem;

namespace {

void openLog(std::ofstream &log, const UpdatePlan &plan)
{
    if (plan.log.empty())
        return;
    std::error_code error;
    if (plan.log.has_parent_path())
        fs::create_directories(plan.log.parent_path(), error);
    log.open(plan.log, std::ios::out | std::ios::app);
}

std::string programPath(const UpdatePlan &plan)
{
    return (plan.install / pathFromUtf8(plan.exe)).string();
}

} // namespace

void startProgram(const UpdatePlan &plan, const Platform &platform)
{
    platform.startProcess(programPath(plan), {});
}

int runJobFromFile(const fs::path &planPath, const Platform &platform, std::string &message)
{
    UpdatePlan plan;
    if (!readPlan(planPath, plan, message))
        return 2;
    return runJob(plan, platform, planPath.string());
}

int rollBack(RollBackContext &context, const std::string &reason, int pid)
{
    logLine(context.log, "rolling back: " + reason);
    if (pid != 0) {
        context.platform.kill(pid);
        context.platform.sleepMs(500);
    }
    std::string ignored;
    runFileStep(context.platform, context.plan, context.planPath, false, ignored);
    startProgram(context.plan, context.platform);
    writeResult(context.plan, "rolled-back", reason);
    return 1;
}

int runJob(const UpdatePlan &plan, const Platform &platform, const std::string &planPath)
{
    std::ofstream log;
    openLog(log, plan);
    RollBackContext context{log, platform, plan, planPath};
    logLine(log, "update " + plan.from + " -> " + plan.to + " started");
    writeResult(plan, "running", std::string());

    if (plan.pid != 0 && !platform.waitForExit(plan.pid, plan.exitWait)) {
        logLine(log, "Inkvane did not close; nothing changed");
        writeResult(plan, "failed", "Inkvane did not close in time.");
        return 2;
    }
    std::error_code error;
    if (!plan.marker.empty())
        fs::remove(plan.marker, error);

    std::string message;
    if (!runFileStep(platform, plan, planPath, true, message))
        return rollBack(context, message, 0);

    logLine(log, "files replaced; starting the new version");
    const int pid = platform.startProcess(programPath(plan), {"--update-marker", plan.marker.generic_string()});
    if (pid == 0)
        return rollBack(context, "the new version could not be started", 0);

    bool confirmed = false;
    if (plan.markerWait > 0) {
        int elapsed = 0;
        do {
            if (!plan.marker.empty() && fs::exists(fs::symlink_status(plan.marker, error))) {
                confirmed = true;
                break;
            }
            if (!platform.isRunning(pid))
                return rollBack(context, "the new version closed straight after starting", 0);
            platform.sleepMs(250);
            elapsed += 250;
        } while (elapsed < plan.markerWait * 1000);
    }
    if (!confirmed)
        return rollBack(context, "the new version did not finish starting", pid);

    logLine(log, "new version confirmed; cleaning up");
    fs::remove_all(plan.backup, error);
    fs::remove_all(plan.stage, error);
    {
        std::ofstream journal(plan.journal, std::ios::out | std::ios::app);
        if (journal.is_open())
            writeJournalLine(journal, "END");
    }
    writeResult(plan, "ok", std::string());
    return 0;
}

int recover(const UpdatePlan &plan, const Platform &platform)
{
    std::ofstream log;
    openLog(log, plan);
    std::error_code error;
    const fs::file_status status = fs::status(plan.journal, error);
    if (error || !fs::exists(status))
        return 2;
    for (const std::string &line : readJournal(plan.journal)) {
        if (line == "END" || line == "ROLLEDBACK")
            return 2;
    }
    logLine(log, "recovering from an interrupted update");
    rollbackFiles(plan);
    startProgram(plan, platform);
    writeResult(plan, "rolled-back", "The update was interrupted and has been undone.");
    return 1;
}

} // namespace updater
