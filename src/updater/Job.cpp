#include "updater/Job.h"

#include "updater/CrashPoints.h"
#include "updater/FileStep.h"
#include "updater/InstallerLock.h"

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

const char *const interruptedAndUndone = "The update was interrupted and has been undone.";
const char *const interruptedBeforeChange = "The update was interrupted before it changed anything.";

std::string programPath(const UpdatePlan &plan)
{
    return (plan.install / pathFromUtf8(plan.exe)).string();
}

void removeMarker(const UpdatePlan &plan)
{
    std::error_code error;
    if (!plan.marker.empty() && fs::remove(plan.marker, error))
        fileOperationDone();
}

// The last of "END" and "ROLLEDBACK" in the journal, empty when it has
// neither.
std::string journalEnd(const std::vector<std::string> &journal)
{
    std::string end;
    for (const std::string &line : journal) {
        if (line == "END" || line == "ROLLEDBACK")
            end = line;
    }
    return end;
}

// A result left at "running" by an installer that died gets the verdict its
// journal gives; this process holds the lock, so no other installer is at
// work on it.
void settleRunningResult(std::ofstream &log, const UpdatePlan &plan, const std::string &status,
                         const std::string &reason)
{
    if (readResultStatus(plan) != "running")
        return;
    logLine(log, "the interrupted update's result is " + status);
    writeResult(plan, status, reason);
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
    // A marker that the new version wrote after the wait gave up must not
    // make the next start take a roll-back cut short for a confirmed update.
    removeMarker(context.plan);
    std::string ignored;
    runFileStep(context.platform, context.plan, context.planPath, false, ignored);
    startProgram(context.plan, context.platform);
    writeResult(context.plan, "rolled-back", reason);
    return 1;
}

int runJob(const UpdatePlan &plan, const Platform &platform, const std::string &planPath)
{
    // Taken before the "running" result and held until this process ends.
    const InstallerLock lock(plan, InstallerLock::WaitForIt);
    std::ofstream log;
    openLog(log, plan);
    RollBackContext context{log, platform, plan, planPath};
    logLine(log, "update " + plan.from + " -> " + plan.to + " started");
    if (lock.state() != InstallerLock::Held)
        logLine(log, "the installer's lock could not be taken");
    writeResult(plan, "running", std::string());

    if (plan.pid != 0 && !platform.waitForExit(plan.pid, plan.exitWait)) {
        logLine(log, "Inkvane did not close; nothing changed");
        writeResult(plan, "failed", "Inkvane did not close in time.");
        return 2;
    }
    removeMarker(plan);

    std::string message;
    if (!runFileStep(platform, plan, planPath, true, message))
        return rollBack(context, message, 0);

    logLine(log, "files replaced; starting the new version");
    const int pid = platform.startProcess(programPath(plan), {"--update-marker", plan.marker.generic_string()});
    if (pid == 0)
        return rollBack(context, "the new version could not be started", 0);

    bool confirmed = false;
    std::error_code error;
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
    // The journal says "done" before the backups go: a clean-up cut short
    // then leaves an update that is over, never one that a recovery would
    // roll back from backups already removed.
    appendToJournal(plan, "END");
    removeBackupAndStage(plan);
    writeResult(plan, "ok", std::string());
    return 0;
}

int recover(const UpdatePlan &plan, const Platform &platform)
{
    std::ofstream log;
    openLog(log, plan);
    const InstallerLock lock(plan, InstallerLock::DontWait);
    if (lock.state() == InstallerLock::HeldElsewhere) {
        logLine(log, "another installer is at work; nothing recovered");
        return 2;
    }
    removeWriteProbe(plan);
    const std::vector<std::string> journal = readJournal(plan.journal);
    const std::string end = journalEnd(journal);
    if (journal.empty()) {
        settleRunningResult(log, plan, "failed", interruptedBeforeChange);
        return 2;
    }
    if (end == "END") {
        removeBackupAndStage(plan);
        settleRunningResult(log, plan, "ok", std::string());
        return 2;
    }
    if (end == "ROLLEDBACK") {
        settleRunningResult(log, plan, "rolled-back", interruptedAndUndone);
        return 2;
    }
    logLine(log, "recovering from an interrupted update");
    rollbackFiles(plan);
    startProgram(plan, platform);
    writeResult(plan, "rolled-back", interruptedAndUndone);
    return 1;
}

} // namespace updater
