#include "updater/Job.h"

#include "updater/CrashPoints.h"
#include "updater/FileStep.h"
#include "updater/InstallerLock.h"
#include "updater/Journal.h"
#include "updater/Log.h"
#include "updater/RelativeName.h"

#include <cstring>
#include <set>
#include <system_error>

namespace updater {

namespace fs = std::filesystem;

namespace {

const char *const interruptedAndUndone = "The update was interrupted and has been undone.";
const char *const interruptedBeforeChange = "The update was interrupted before it changed anything.";

std::string programPath(const UpdatePlan &plan)
{
    return (plan.install / pathFromUtf8(plan.exe)).string();
}

// False when something is still at the marker's path after the removal (or
// its state cannot be read): such a marker could confirm this attempt.
bool removeMarker(const UpdatePlan &plan)
{
    if (plan.marker.empty())
        return true;
    std::error_code error;
    if (fs::remove(plan.marker, error))
        fileOperationDone();
    return fs::symlink_status(plan.marker, error).type() == fs::file_type::not_found;
}

// A result that could not be written is logged; the journal still holds
// what a later start needs to settle it.
bool writeVerdict(const Log &log, const UpdatePlan &plan, const std::string &status, const std::string &reason)
{
    int error = 0;
    if (writeResult(plan, status, reason, &error))
        return true;
    log.line("the result \"" + status + "\" could not be written (" + std::strerror(error) + ")");
    return false;
}

// A result left at "running" (or empty) by an installer that died gets the
// verdict its journal gives; this process holds the lock, so no other
// installer is at work on it.
void settleRunningResult(const Log &log, const UpdatePlan &plan, const std::string &status, const std::string &reason)
{
    const std::string current = readResultStatus(plan);
    if (current != "running" && !(current.empty() && resultFileExists(plan)))
        return;
    log.line("the interrupted update's result is " + status);
    writeVerdict(log, plan, status, reason);
}

// How another job (one that ran while this one waited for the lock) carried
// out this plan, if one did. Applied: its journal is closed with "END" and
// records every new name of this plan, and its stage is gone, as only a
// confirmation leaves it, or the result, not yet told, is this plan's ("ok",
// or "running" where that job ended in its clean-up); or its journal is
// gone, and the result says "ok" for this version. Rolled back: its journal
// is closed with "ROLLEDBACK" and records every new name of this plan, and
// the result is this plan's: "rolled-back", or "running" where that job
// ended before its word. An earlier update's closed journal beside this
// plan's stage, its verdict told, is no such record.
enum class CarriedOut { No, Applied, RolledBack };

CarriedOut planCarriedOut(const UpdatePlan &plan)
{
    const Journal::Contents journal = loadJournal(plan);
    std::error_code error;
    const bool stageGone = fs::symlink_status(plan.stage, error).type() == fs::file_type::not_found;
    const bool resultOfThisPlan = !plan.to.empty() && readResultValue(plan, "from") == plan.from
        && readResultValue(plan, "to") == plan.to;
    if (!journal.exists) {
        return stageGone && readResultStatus(plan) == "ok" && !plan.to.empty() && readResultValue(plan, "to") == plan.to
            ? CarriedOut::Applied
            : CarriedOut::No;
    }
    if (!journal.readable)
        return CarriedOut::No;
    const std::string status = readResultStatus(plan);
    const bool applied
        = journal.end == "END" && (stageGone || (resultOfThisPlan && (status == "ok" || status == "running")));
    const bool rolledBack
        = journal.end == "ROLLEDBACK" && resultOfThisPlan && (status == "rolled-back" || status == "running");
    if (!applied && !rolledBack)
        return CarriedOut::No;
    std::set<std::string> unrecorded;
    for (const std::string &listed : plan.newFiles) {
        std::string name;
        if (!normalRelativeName(listed, name))
            return CarriedOut::No;
        unrecorded.insert(name);
    }
    for (std::size_t index = 0; index < journal.entryCount() && !unrecorded.empty(); ++index) {
        const Journal::Contents::Entry entry = journal.entry(index);
        if (entry.tag != 'M')
            unrecorded.erase(std::string(entry.name));
    }
    if (!unrecorded.empty())
        return CarriedOut::No;
    return applied ? CarriedOut::Applied : CarriedOut::RolledBack;
}

// True when the journal is open and may record changes: an update that did
// not end (a job that was killed, or one at work beside this one where the
// lock could not be taken) left the program folder a mix of two versions,
// which the recovery of the program's next start undoes. No verdict is
// written over it, least of all one that says nothing was changed, and no
// program is started in such a folder.
bool journalLeftOpen(const UpdatePlan &plan)
{
    const Journal::Contents journal = loadJournal(plan);
    return journalMayRecordChanges(journal) && !journal.isClosed();
}

int leaveForRecovery(const Log &log)
{
    log.line("an update that did not end left its journal open; nothing changed, and Inkvane is not started "
             "until a start of it has undone that update");
    return 1;
}

// After a job that changed nothing the user gets the old program back, once
// it has ended when the job had not waited for it yet.
void startOldProgram(const RollBackContext &context, bool waitFirst)
{
    if (waitFirst && context.plan.pid != 0
        && !context.platform.waitForExit(context.plan.pid, context.plan.exitWait))
        return;
    startProgram(context.plan, context.platform);
}

int endUnchanged(const RollBackContext &context, const std::string &reason, bool waitFirst)
{
    if (journalLeftOpen(context.plan))
        return leaveForRecovery(context.log);
    context.log.line("nothing changed: " + reason);
    writeVerdict(context.log, context.plan, "failed", reason);
    startOldProgram(context, waitFirst);
    return 1;
}

// Nothing is changed by a job whose plan could not be read whole; it ends as
// one that changed nothing ends, once the old program has closed.
void endWithUnreadablePlan(const UpdatePlan &head, const Platform &platform, const std::string &message)
{
    // Taken as a job takes it, so that no start settles this result beside us.
    const InstallerLock lock(head, InstallerLock::WaitForIt);
    const Log log(head.log);
    const std::string planPath;
    RollBackContext context{log, platform, head, planPath};
    log.line("update " + head.from + " -> " + head.to + " started");
    endUnchanged(context, "The update's plan could not be read (" + message + "); nothing was changed.", true);
}

} // namespace

void startProgram(const UpdatePlan &plan, const Platform &platform)
{
    platform.startProcess(programPath(plan), {});
}

int runJobFromFile(const fs::path &planPath, const Platform &platform, std::string &message)
{
    UpdatePlan plan;
    if (!readPlan(planPath, plan, message)) {
        // The program still gets its verdict and the user the old program
        // back, from the keys that every plan begins with.
        UpdatePlan head;
        if (readPlanHead(planPath, head)) {
            // The lock lies beside the journal, in the plan's own folder.
            if (head.journal.empty())
                head.journal = planPath.parent_path() / "journal.txt";
            endWithUnreadablePlan(head, platform, message);
        }
        return 2;
    }
    // An elevated copy starts in another folder: it is handed the plan by a
    // path that does not depend on this one's.
    std::error_code error;
    const fs::path absolute = fs::absolute(planPath, error);
    return runJob(plan, platform, (error ? planPath : absolute).string());
}

int rollBack(RollBackContext &context, const std::string &reason, int pid)
{
    context.log.line("rolling back: " + reason);
    if (pid != 0) {
        context.platform.kill(pid);
        context.platform.sleepMs(500);
    }
    // A marker that the new version wrote after the wait gave up must not
    // make the next start take a roll-back cut short for a confirmed update.
    removeMarker(context.plan);
    const StepResult undone = runFileStep(context.platform, context.plan, context.planPath, false);
    startProgram(context.plan, context.platform);
    if (undone) {
        writeVerdict(context.log, context.plan, "rolled-back", reason);
    } else {
        // The journal and the backups stay: the next start tries again.
        context.log.line("the roll-back is unfinished: " + undone.message);
        writeVerdict(context.log, context.plan, "incomplete", undone.message);
    }
    return 1;
}

int runJob(const UpdatePlan &plan, const Platform &platform, const std::string &planPath)
{
    // Taken before the "running" result and held until this process ends.
    const InstallerLock lock(plan, InstallerLock::WaitForIt);
    const Log log(plan.log);
    RollBackContext context{log, platform, plan, planPath};
    log.line("update " + plan.from + " -> " + plan.to + " started");
    // Looked at first: a job at work beside this one (its lock not to be
    // had) has its journal open too, and nothing of its may be touched.
    if (journalLeftOpen(plan))
        return leaveForRecovery(log);
    if (lock.state() == InstallerLock::Damaged) {
        return endUnchanged(context,
                            "The installer's lock file is damaged: " + printableName(pathToUtf8(lock.path()))
                                + ". Remove it, then try the update again.",
                            true);
    }
    if (lock.state() != InstallerLock::Held)
        log.line("the installer's lock could not be taken");
    // A second job of this plan, which waited for the first: the first one's
    // word stands, and its new version runs already, or its old program
    // again. Nothing is touched, and nothing started.
    switch (planCarriedOut(plan)) {
    case CarriedOut::Applied:
        log.line("this update was carried out already; nothing changed");
        return 0;
    case CarriedOut::RolledBack:
        log.line("this update was undone already; nothing changed");
        return 1;
    case CarriedOut::No:
        break;
    }
    // Without a result on the disk no later start could tell what happened.
    if (!writeVerdict(log, plan, "running", std::string())) {
        log.line("nothing changed: the updates folder has no room");
        startOldProgram(context, true);
        return 1;
    }

    if (plan.pid != 0 && !platform.waitForExit(plan.pid, plan.exitWait)) {
        log.line("Inkvane did not close; nothing changed");
        writeVerdict(log, plan, "failed", "Inkvane did not close in time.");
        return 2;
    }
    if (!removeMarker(plan)) {
        return endUnchanged(context,
                            "The update's start marker could not be removed (" + printableName(pathToUtf8(plan.marker))
                                + "); nothing was changed.",
                            false);
    }

    if (!removeEarlierJournal(plan))
        log.line("an earlier update's journal could not be removed");
    const Journal::Stamp before = journalStamp(plan);
    const std::string tokenBefore = loadJournal(plan).token;
    const StepResult applied = runFileStep(platform, plan, planPath, true);
    if (!applied) {
        // A step that stopped before its first change needs no roll-back,
        // and must not skip a version that was never installed. Its journal
        // tells, whoever ran it: every change of the program folder comes
        // after the line that records it. A step that left the journal's
        // entry as it found it began none (something else stands there, or
        // an earlier update's journal), and so changed nothing. The entry
        // alone cannot tell where times are kept in whole seconds: a journal
        // begun over one of the same size and stopped at that size within
        // its second looks untouched. The step's own token, on the disk
        // before its first change, tells it then.
        // Only what is needed outlives the reading, which the roll-back makes
        // again.
        bool begun = false;
        bool mayRecordChanges = false;
        {
            const Journal::Contents after = loadJournal(plan);
            begun = journalStamp(plan) != before || after.token != tokenBefore;
            mayRecordChanges = journalMayRecordChanges(after, begun);
        }
        if (!mayRecordChanges) {
            if (begun)
                removeJournalWithoutChanges(plan);
            return endUnchanged(context,
                                applied.end == StepResult::NotRecorded ? applied.message + " Nothing was changed."
                                                                       : applied.message,
                                false);
        }
        return rollBack(context, applied.message, 0);
    }

    log.line("files replaced; starting the new version");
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

    log.line("new version confirmed; cleaning up");
    // The journal says "done" before the backups go: a clean-up cut short
    // then leaves an update that is over, never one that a recovery would
    // roll back from backups already removed. Without that line the backups
    // stay, and the next start settles the update from the start marker.
    if (appendToJournal(plan, "END"))
        removeBackupAndStage(plan);
    else
        log.line("the journal's end could not be written; the backups stay");
    writeVerdict(log, plan, "ok", std::string());
    return 0;
}

int recover(const UpdatePlan &plan, const Platform &platform, const std::string &planPath)
{
    const Log log(plan.log);
    const InstallerLock lock(plan, InstallerLock::DontWait);
    if (lock.state() == InstallerLock::HeldElsewhere) {
        log.line("another installer is at work; nothing recovered");
        return 2;
    }
    if (lock.state() == InstallerLock::Damaged) {
        log.line("the installer's lock file is damaged; nothing recovered");
        return 2;
    }
    // What the journal says is kept, not the journal: its roll-back reads
    // it again, and two readings at once would hold it twice.
    bool unreadable = false;
    bool mayRecordChanges = false;
    std::string end;
    {
        const Journal::Contents contents = loadJournal(plan);
        unreadable = contents.exists && !contents.readable;
        mayRecordChanges = journalMayRecordChanges(contents);
        end = contents.end;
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
    // Stopped before its first change, by the journal's own rule: nothing
    // is undone, no version is skipped, and the journal that records
    // nothing goes with any part of a backup copy.
    if (!mayRecordChanges) {
        removeJournalWithoutChanges(plan);
        settleRunningResult(log, plan, "failed", interruptedBeforeChange);
        return 2;
    }
    // A job whose roll-back put every file back writes "rolled-back" only
    // then: only the journal's closing line is missing, and the user was told
    // already or is told by that result.
    if (!unreadable && readResultStatus(plan) == "rolled-back") {
        log.line("the interrupted update was undone already; closing its journal");
        appendToJournal(plan, "ROLLEDBACK");
        return 2;
    }
    log.line("recovering from an interrupted update");
    const StepResult undone = runFileStep(platform, plan, planPath, false);
    if (!undone) {
        // No program is started: its start would only begin this again.
        log.line("the roll-back is unfinished: " + undone.message);
        writeVerdict(log, plan, "incomplete", undone.message);
        return 3;
    }
    startProgram(plan, platform);
    writeVerdict(log, plan, "rolled-back", interruptedAndUndone);
    return 1;
}

} // namespace updater
