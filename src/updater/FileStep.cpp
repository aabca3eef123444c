#include "updater/FileStep.h"

#include "updater/CrashPoints.h"
#include "updater/Journal.h"
#include "updater/ProtectedProgram.h"
#include "updater/RelativeName.h"
#include "updater/ScratchName.h"
#include "updater/UninstallEntry.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <set>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace updater {

namespace fs = std::filesystem;

namespace {

constexpr int applyTries = 40;
constexpr int rollbackTries = 20;
constexpr int standardRetryPauseMs = 250;
// A change is tried for about ten seconds in the apply and five in a
// roll-back; a step gives its changes a minute of tries in all.
constexpr std::chrono::seconds stepRetryTime(60);
// A temporary copy is named by its file's name, this suffix and the step's
// scratch token, which its journal records before the first copy: the
// backslash keeps it apart from every file of a release (no name of a plan
// can hold one, RelativeName.h), and the token from every file of the old
// program, whatever its name. Only a copy of that exact name is removed.
const std::string pendingSuffix = "\\.inkvane-new-";
constexpr std::size_t longestLeaf = 255;
const char *const undoneWithoutRights
    = "The update could not be undone: Inkvane's folder needs administrator rights, and they were not given.";
const std::string undonePrefix = "The update could not be undone: ";
const char *const anotherUpdateUnfinished
    = "Another update is not finished yet, so nothing was changed. Start Inkvane again to finish it, then try this "
      "update again.";

void retryPause()
{
    const int ms = retryPauseMs(standardRetryPauseMs);
    timespec wanted{ms / 1000, long(ms % 1000) * 1000000L};
    timespec left{};
    while (nanosleep(&wanted, &left) != 0 && errno == EINTR)
        wanted = left;
}

// The errors after which the same call can succeed a moment later.
bool canPass(int error)
{
    switch (error) {
    // A failure that did not say why is tried again, as every failure was.
    case 0:
    case EINTR:
    case EAGAIN:
    case EBUSY:
    case ETXTBSY:
    case ENOMEM:
    case ENFILE:
    case EMFILE:
    case ENOSPC:
    case EDQUOT:
    case EIO:
        return true;
    default:
        return false;
    }
}

FileChange done()
{
    return {FileChange::Done, {}, 0};
}

FileChange failed(int error = 0)
{
    return {FileChange::Failed, {}, error};
}

FileChange refused(const fs::path &link, int error = ELOOP)
{
    return {FileChange::Refused, link, error};
}

bool isRefusal(int error)
{
    return error == ELOOP || error == EMLINK;
}

// A folder that could not be reached: refused when a link stood on the way.
FileChange unreachable(const FolderHandle &folder)
{
    return isRefusal(folder.error()) ? refused(folder.path(), folder.error()) : failed(folder.error());
}

// ELOOP: a link stood there; EMLINK: a file with a second name elsewhere.
std::string refusalMessage(const fs::path &link, int error = ELOOP)
{
    const std::string shown = printableName(pathToUtf8(link));
    return error == EMLINK ? "refused " + shown + ", which has a second name" : "refused to follow the link " + shown;
}

} // namespace

bool RetryBudget::pauseBeforeRetry(int error)
{
    if (!canPass(error) || m_spent >= stepRetryTime)
        return false;
    const auto began = std::chrono::steady_clock::now();
    retryPause();
    m_spent += std::chrono::steady_clock::now() - began;
    return true;
}

std::string pendingName(const std::string &leaf, const std::string &token)
{
    std::size_t kept = std::min(leaf.size(), longestLeaf - pendingSuffix.size() - token.size());
    // A cut never splits a character: a folder that takes only whole UTF-8
    // names would refuse the copy, and a message would show a broken name.
    for (int back = 0; back < 3 && kept > 0 && kept < leaf.size()
         && (static_cast<unsigned char>(leaf[kept]) & 0xC0) == 0x80;
         ++back)
        --kept;
    return leaf.substr(0, kept) + pendingSuffix + token;
}

namespace {

StepResult stepFailed(StepResult::End end, const std::string &message)
{
    return {end, message};
}

const std::string notRecordedPrefix = "The update could not record its progress (";

StepResult notRecorded(const Journal &journal)
{
    return {StepResult::NotRecorded, notRecordedPrefix + std::strerror(journal.error()) + ")."};
}

// A try that failed for a reason that can pass is followed by a pause and
// another, while the step's budget lasts; a refused one, or one that failed
// for any other reason, ends the tries at once.
template<typename Try>
FileChange retry(RetryBudget &budget, int tries, Try attempt)
{
    FileChange last = attempt();
    for (int i = 1; i < tries && last.outcome == FileChange::Failed && budget.pauseBeforeRetry(last.error); ++i) {
        const auto began = std::chrono::steady_clock::now();
        last = attempt();
        budget.spend(std::chrono::steady_clock::now() - began);
    }
    return last;
}

// The folder that holds a relative name (in its one form), reached without
// links, and the name's last component.
struct Place
{
    FolderHandle folder;
    std::string leaf;
};

Place placeOf(const FolderHandle &root, const std::string &name, bool create)
{
    std::vector<std::string> parts = FolderHandle::components(name);
    if (parts.empty() || name.back() == '/')
        return {};
    std::string leaf = parts.back();
    parts.pop_back();
    return {root.walk(parts, create), leaf};
}

fs::path tidy(const fs::path &path)
{
    const fs::path normal = path.lexically_normal();
    return !normal.has_filename() && normal.has_parent_path() ? normal.parent_path() : normal;
}

// The folder that holds the stage, the backup or the journal: for an elevated
// step the folder of the plan, opened once; else the folder the path names.
FolderHandle holderOf(const fs::path &path, const FolderHandle *planFolder, bool create)
{
    if (planFolder)
        return planFolder->duplicate();
    const fs::path parent = tidy(path).parent_path();
    if (create && !parent.empty()) {
        std::error_code ignored;
        fs::create_directories(parent, ignored);
    }
    return FolderHandle::open(parent);
}

std::string leafOf(const fs::path &path)
{
    return tidy(path).filename().string();
}

// The stage or the backup folder itself, which must not be a link either.
FolderHandle openStepFolder(const fs::path &path, const FolderHandle *planFolder)
{
    return holderOf(path, planFolder, false).child(leafOf(path));
}

// Writes the open file `in` into the new file `name`, with the source's
// permission bits within `keptBits` and none of the set-id ones (an elevated
// copy must not hand out the rights of its account), and puts it on the
// disk; 0 or the error.
int copyInto(int in, const FolderHandle &folder, const std::string &name, mode_t keptBits)
{
    struct stat status{};
    if (::fstat(in, &status) != 0)
        return errno;
    const int out = folder.openFile(name, O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (out < 0)
        return errno;
    std::vector<char> buffer(1 << 20);
    int error = 0;
    while (error == 0) {
        const ssize_t got = ::read(in, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            error = errno;
        if (got <= 0)
            break;
        error = FolderHandle::writeAll(out, buffer.data(), std::size_t(got));
    }
    if (error == 0 && ::fchmod(out, status.st_mode & keptBits) != 0)
        error = errno;
    if (error == 0 && ::fsync(out) != 0)
        error = errno;
    if (::close(out) != 0 && error == 0)
        error = errno;
    if (error == 0)
        fileOperationDone();
    return error;
}

// A target that a rename could not replace goes first, as a file or as an
// empty folder.
int removeEntry(const FolderHandle &folder, const std::string &name)
{
    const int result = folder.removeFile(name);
    return result == EISDIR ? folder.removeFolder(name) : result;
}

// The names of a list in their one form, each once, in plan order: a name
// listed twice (in any spelling) is one file, backed up once, so that its
// second backup cannot overwrite its first (old) one. False, with the
// message, at the first name that is refused; a name longer than any path
// is, whose journal line the journal's bound does not hold, is refused
// before its form is made.
bool normalNames(const std::vector<std::string> &names, bool newNames, std::vector<std::string> &normal,
                 StepResult &result)
{
    std::set<std::string> seen;
    for (const std::string &name : names) {
        std::deque<std::string> made;
        if (name.size() > longestJournalName
            && JournalBound::oneForm(name, made, longestJournalName + 1).size() > longestJournalName) {
            result = stepFailed(StepResult::Failed, (newNames ? "the name of a new file is too long: "
                                                              : "unsafe file name in the plan: ")
                                                        + shownName(name));
            return false;
        }
        std::string form;
        if (!normalRelativeName(name, form)) {
            result = stepFailed(StepResult::Failed, "unsafe file name in the plan: " + shownName(name));
            return false;
        }
        if (seen.insert(form).second)
            normal.push_back(form);
    }
    return true;
}

// A plan whose journal could grow past the top is refused before its
// journal begins: no reader would read that journal, and past its bound
// there is no roll-back.
bool journalHoldsThePlan(const std::vector<std::string> &newNames, const std::vector<std::string> &oldNames,
                         StepResult &result)
{
    JournalBound bound;
    for (const std::string &name : newNames)
        bound.addNew(name);
    for (const std::string &name : oldNames)
        bound.addOld(name);
    if (!bound.pastTop())
        return true;
    result = stepFailed(StepResult::Failed, "the update is too large to record: its journal could grow past "
                                                + std::to_string(journalSizeTop >> 20) + " MiB");
    return false;
}

std::string scratchToken()
{
    const std::string given = givenScratchToken();
    return isScratchToken(given) ? given : newScratchToken();
}

// Writes an "M" line for every folder missing on the way to the name's
// folder, outermost first, and makes it. False when a link stands on the way
// or a line could not be written; other failures are left to the copy,
// which reports them.
bool makeMissingFolders(const FolderHandle &install, const std::string &name, Journal &journal, StepResult &result)
{
    std::vector<std::string> parts = FolderHandle::components(name);
    if (!parts.empty())
        parts.pop_back();
    FolderHandle folder = install.duplicate();
    std::string relative;
    for (const std::string &part : parts) {
        relative += relative.empty() ? part : "/" + part;
        FolderHandle next = folder.child(part);
        if (!next.isOpen() && next.error() == ENOENT) {
            if (!journal.write("M", relative)) {
                result = notRecorded(journal);
                return false;
            }
            folder.makeFolder(part);
            next = folder.child(part);
        }
        if (!next.isOpen()) {
            if (!isRefusal(next.error()))
                return true;
            result = stepFailed(StepResult::Failed, refusalMessage(next.path(), next.error()));
            return false;
        }
        folder = std::move(next);
    }
    return true;
}

// Every staged file must be a regular file reached without links (and, for
// an elevated step, without a second name). The copy opens it the same way
// again, so a link planted after this look is refused there too.
bool checkStagedFiles(const FolderHandle &stage, const std::vector<std::string> &names, StepResult &result)
{
    if (!stage.isOpen() && isRefusal(stage.error())) {
        result = stepFailed(StepResult::Failed, refusalMessage(stage.path(), stage.error()));
        return false;
    }
    for (const std::string &name : names) {
        const Place staged = placeOf(stage, name, false);
        int error = staged.folder.error();
        if (staged.folder.isOpen()) {
            const int fd = staged.folder.openFile(staged.leaf, O_RDONLY);
            if (fd >= 0) {
                ::close(fd);
                continue;
            }
            error = errno;
        }
        const fs::path where = staged.folder.isOpen() ? staged.folder.path() / staged.leaf : staged.folder.path();
        if (isRefusal(error))
            result = stepFailed(StepResult::Failed, refusalMessage(where, error));
        else if (error == ENAMETOOLONG)
            result = stepFailed(StepResult::Failed, "the name of a new file is too long: " + name);
        else
            result = stepFailed(StepResult::Failed, "a new file is missing from the download: " + name);
        return false;
    }
    return true;
}

bool removeOldFile(FileStepContext &context, const std::string &name)
{
    const Place installed = placeOf(context.install, name, false);
    if (!installed.folder.isOpen() && isRefusal(installed.folder.error())) {
        context.result = stepFailed(StepResult::Failed, refusalMessage(installed.folder.path(), installed.folder.error()));
        return false;
    }
    if (!installed.folder.isOpen() || installed.folder.entryType(installed.leaf) == 0)
        return true;
    if (!backupFile(context, name))
        return false;
    const FileChange removed = retry(context.retries, applyTries, [&] {
        const int result = installed.folder.removeFile(installed.leaf);
        if (result != 0 && result != ENOENT)
            return failed(result);
        // The removal is on the disk before the line that names it.
        const int synced = installed.folder.sync();
        return synced == 0 ? done() : failed(synced);
    });
    if (removed.outcome != FileChange::Done) {
        context.result = stepFailed(StepResult::Failed, "could not remove " + name);
        return false;
    }
    if (!context.journal.write("D", name)) {
        context.result = notRecorded(context.journal);
        return false;
    }
    return true;
}

// True when nothing is left at the name: its folder is gone, or a file
// stands where a folder on its way belongs (the added file could never be
// put there).
bool restoreAdded(const FolderHandle &install, const std::string &name, const std::string &token,
                  RetryBudget &retries)
{
    const Place target = placeOf(install, name, false);
    if (!target.folder.isOpen())
        return target.folder.error() == ENOENT || target.folder.error() == ENOTDIR;
    const FileChange removed = retry(retries, rollbackTries, [&] {
        int error = 0;
        // A state that cannot be read is not known to be gone.
        if (target.folder.entryType(target.leaf, &error) == 0)
            return error == 0 ? done() : failed(error);
        const int result = removeEntry(target.folder, target.leaf);
        if (result != 0 && result != ENOENT)
            return failed(result);
        const int synced = target.folder.sync();
        return synced == 0 ? done() : failed(synced);
    });
    target.folder.removeFile(pendingName(target.leaf, token));
    return removed.outcome == FileChange::Done;
}

// Removes the folder the update made, then each parent it made, while they
// are empty: folders that hold files of the user stay.
void removeMadeFolder(const FolderHandle &install, const std::string &name)
{
    std::vector<std::string> parts = FolderHandle::components(name);
    while (!parts.empty()) {
        const std::string leaf = parts.back();
        parts.pop_back();
        const FolderHandle parent = install.walk(parts, false);
        if (parent.removeFolder(leaf) != 0)
            break;
        parent.sync();
    }
}

// True when `first`/name and `second`/name, both reached without links,
// hold the same bytes.
bool sameContent(const FolderHandle &first, const FolderHandle &second, const std::string &name)
{
    const Place a = placeOf(first, name, false);
    const Place b = placeOf(second, name, false);
    const int one = a.folder.isOpen() ? a.folder.openFile(a.leaf, O_RDONLY) : -1;
    const int other = b.folder.isOpen() ? b.folder.openFile(b.leaf, O_RDONLY) : -1;
    struct stat oneStatus{};
    struct stat otherStatus{};
    bool same = one >= 0 && other >= 0 && ::fstat(one, &oneStatus) == 0 && ::fstat(other, &otherStatus) == 0
        && oneStatus.st_size == otherStatus.st_size;
    std::vector<char> left(1 << 16);
    std::vector<char> right(1 << 16);
    while (same) {
        const ssize_t got = ::read(one, left.data(), left.size());
        if (got <= 0) {
            same = got == 0 && ::read(other, right.data(), 1) == 0;
            break;
        }
        ssize_t have = 0;
        while (have < got) {
            const ssize_t more = ::read(other, right.data() + have, std::size_t(got - have));
            if (more <= 0)
                break;
            have += more;
        }
        same = have == got && std::memcmp(left.data(), right.data(), std::size_t(got)) == 0;
    }
    if (one >= 0)
        ::close(one);
    if (other >= 0)
        ::close(other);
    return same;
}

// Puts the backed-up file back. One whose copy cannot be made still counts
// as put back when it holds the backup's bytes already, as a file whose
// replacement failed does.
bool restoreBackedUp(const FolderHandle &backup, const FolderHandle &install, const std::string &name,
                     const std::string &token, RetryBudget &retries)
{
    return retry(retries, rollbackTries, [&] { return replaceFile(backup, install, name, token); }).outcome
            == FileChange::Done
        || sameContent(backup, install, name);
}

// The elevated copy's own reason: the last line it wrote to its error
// stream.
std::string lastErrorLine(const std::string &errors)
{
    std::size_t end = errors.find_last_not_of("\r\n");
    if (end == std::string::npos)
        return {};
    const std::size_t start = errors.rfind('\n', end);
    return printableName(errors.substr(start == std::string::npos ? 0 : start + 1,
                                       end + 1 - (start == std::string::npos ? 0 : start + 1)));
}

std::string fromElevatedCopy(const std::string &errors)
{
    std::size_t at = errors.rfind(undonePrefix);
    if (at == std::string::npos)
        return undonePrefix + "the file step was not allowed or failed.";
    const std::size_t end = errors.find('\n', at);
    return errors.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

} // namespace

bool isSafeRelativePath(const std::string &name)
{
    std::string normal;
    return normalRelativeName(name, normal);
}

FileChange replaceFile(const FolderHandle &from, const FolderHandle &to, const std::string &name, const std::string &token)
{
    const Place source = placeOf(from, name, false);
    if (!source.folder.isOpen())
        return unreachable(source.folder);
    const int in = source.folder.openFile(source.leaf, O_RDONLY);
    if (in < 0) {
        const int error = errno;
        return isRefusal(error) ? refused(source.folder.path() / source.leaf, error) : failed(error);
    }
    const Place target = placeOf(to, name, true);
    if (!target.folder.isOpen()) {
        ::close(in);
        return unreachable(target.folder);
    }
    const std::string pending = pendingName(target.leaf, token);
    target.folder.removeFile(pending);
    // What an elevated step puts in the program folder from the account's
    // folder is written by root alone, whatever bits the account gave it: a
    // program file, or the installer, that its group could change could be
    // changed between two updates, and that installer is never run with
    // rights again.
    const mode_t keptBits = from.isUserData() && !to.isUserData() ? 0755 : 0777;
    const int copied = copyInto(in, target.folder, pending, keptBits);
    ::close(in);
    if (copied != 0) {
        target.folder.removeFile(pending);
        return failed(copied);
    }
    pendingCopyWritten(target.folder.path() / pending, target.folder.path() / target.leaf);
    int renamed = target.folder.rename(pending, target.leaf);
    if (renamed != 0) {
        removeEntry(target.folder, target.leaf);
        renamed = target.folder.rename(pending, target.leaf);
        if (renamed != 0) {
            target.folder.removeFile(pending);
            return failed(renamed);
        }
    }
    // The new entry is on the disk before any journal line names it.
    const int synced = target.folder.sync();
    return synced == 0 ? done() : failed(synced);
}

Journal::Contents loadJournal(const UpdatePlan &plan)
{
    return Journal::load(FolderHandle::open(tidy(plan.journal).parent_path()), leafOf(plan.journal),
                         journalSizeLimit(plan));
}

Journal::Stamp journalStamp(const UpdatePlan &plan)
{
    return Journal::stamp(FolderHandle::open(tidy(plan.journal).parent_path()), leafOf(plan.journal));
}

bool backupFile(FileStepContext &context, const std::string &name)
{
    const Place installed = placeOf(context.install, name, false);
    int type = 0;
    if (installed.folder.isOpen())
        type = installed.folder.entryType(installed.leaf);
    else if (isRefusal(installed.folder.error())) {
        context.result = stepFailed(StepResult::Failed, refusalMessage(installed.folder.path(), installed.folder.error()));
        return false;
    }
    if (type == S_IFLNK) {
        context.result = stepFailed(StepResult::Failed, refusalMessage(installed.folder.path() / installed.leaf));
        return false;
    }
    if (type == 0) {
        if (!context.journal.write("A", name)) {
            context.result = notRecorded(context.journal);
            return false;
        }
        return true;
    }
    const FileChange copied
        = retry(context.retries, applyTries,
                [&] { return replaceFile(context.install, context.backup, name, context.token); });
    if (copied.outcome != FileChange::Done) {
        context.result = stepFailed(StepResult::Failed, copied.outcome == FileChange::Refused
                                                            ? refusalMessage(copied.link, copied.error)
                                                            : "could not back up " + name);
        return false;
    }
    if (!context.journal.write("B", name)) {
        context.result = notRecorded(context.journal);
        return false;
    }
    return true;
}

namespace {

// Removes the temporary copies that a replacement of one of the names may
// have left in the program folder, whatever ended the step: only those named
// by the step's token.
void removePendingCopies(const FolderHandle &install, const std::vector<std::string> &names, const std::string &token)
{
    for (const std::string &name : names) {
        const Place target = placeOf(install, name, false);
        if (target.folder.isOpen())
            target.folder.removeFile(pendingName(target.leaf, token));
    }
}

// Removes the scratch copies that an earlier step left beside the plan's
// names and could not remove (a disk that failed its removal too), whose
// token only that step's journal held. Only the folders that hold one of the
// names are looked at, and in them only plain files spelt as a scratch copy
// of one of their names: the name, the installer's suffix, which no name of
// a release can hold, and a token of its form other than `keptToken` (an
// open journal's, whose roll-back puts its copies to use).
void removeLeftScratchCopies(const FolderHandle &install, const std::vector<const std::vector<std::string> *> &lists,
                             const std::string &keptToken)
{
    const std::string anyToken(scratchTokenLength, '0');
    std::map<std::string, std::set<std::string>> leavesByFolder;
    for (const std::vector<std::string> *list : lists) {
        for (const std::string &name : *list) {
            const std::size_t slash = name.rfind('/');
            const std::string leaf = slash == std::string::npos ? name : name.substr(slash + 1);
            // The part of the copy's name before its token, as pendingName
            // cuts a long leaf.
            const std::string copy = pendingName(leaf, anyToken);
            leavesByFolder[slash == std::string::npos ? std::string() : name.substr(0, slash)].insert(
                copy.substr(0, copy.size() - scratchTokenLength));
        }
    }
    for (const auto &[folderName, prefixes] : leavesByFolder) {
        const FolderHandle folder
            = folderName.empty() ? install.duplicate() : install.walk(FolderHandle::components(folderName), false);
        if (!folder.isOpen())
            continue;
        bool removed = false;
        for (const std::string &entry : folder.entries()) {
            if (entry.size() <= scratchTokenLength)
                continue;
            const std::string token = entry.substr(entry.size() - scratchTokenLength);
            if (!isScratchToken(token) || token == keptToken
                || !prefixes.count(entry.substr(0, entry.size() - scratchTokenLength))
                || folder.entryType(entry) != S_IFREG)
                continue;
            removed = folder.removeFile(entry) == 0 || removed;
        }
        if (removed)
            folder.sync();
    }
}

StepResult applyChangingFiles(FileStepContext &context, const FolderHandle &stage, const std::vector<std::string> &newNames,
                              const std::vector<std::string> &oldNames)
{
    Journal &journal = context.journal;
    StepResult &result = context.result;
    for (const std::string &name : newNames) {
        if (!makeMissingFolders(context.install, name, journal, result) || !backupFile(context, name))
            return result;
        const FileChange replaced
            = retry(context.retries, applyTries, [&] { return replaceFile(stage, context.install, name, context.token); });
        if (replaced.outcome != FileChange::Done) {
            return stepFailed(StepResult::Failed, replaced.outcome == FileChange::Refused
                                                      ? refusalMessage(replaced.link, replaced.error)
                                                      : "could not replace " + name);
        }
        if (!journal.write("R", name))
            return notRecorded(journal);
    }

    const std::set<std::string> newSet(newNames.begin(), newNames.end());
    for (const std::string &name : oldNames) {
        if (!newSet.count(name) && !removeOldFile(context, name))
            return result;
    }
    if (!journal.write("APPLIED"))
        return notRecorded(journal);
    return {StepResult::Done, {}};
}

} // namespace

StepResult applyFiles(const UpdatePlan &plan, const CheckedFolders *checked)
{
    const FolderHandle *planFolder = checked ? &checked->plan : nullptr;
    // Everything that can refuse the plan is looked at before the journal
    // begins: a refusal leaves no journal, so the job knows that nothing
    // changed.
    StepResult result;
    std::vector<std::string> newNames;
    std::vector<std::string> oldNames;
    if (!normalNames(plan.newFiles, true, newNames, result) || !normalNames(plan.oldFiles, false, oldNames, result))
        return result;
    if (!journalHoldsThePlan(newNames, oldNames, result))
        return result;
    const FolderHandle stage = openStepFolder(plan.stage, planFolder);
    if (!checkStagedFiles(stage, newNames, result))
        return result;
    holderOf(plan.backup, planFolder, true).makeFolder(leafOf(plan.backup));
    const FolderHandle backup = openStepFolder(plan.backup, planFolder);
    if (!backup.isOpen() && isRefusal(backup.error()))
        return stepFailed(StepResult::Failed, refusalMessage(backup.path(), backup.error()));
    const FolderHandle install = checked ? checked->install.duplicate() : FolderHandle::open(plan.install);
    if (!install.isOpen()) {
        return stepFailed(StepResult::Failed, "the Inkvane folder " + printableName(pathToUtf8(plan.install))
                                                  + " could not be opened (" + std::strerror(install.error()) + ")");
    }

    // A journal left open by an update that did not end records what its
    // recovery is to put back: a journal begun over it would lose that, and
    // the first backup copy its backups, for good. Its recovery comes first.
    const FolderHandle journalFolder = holderOf(plan.journal, planFolder, true);
    const Journal::Contents earlier = Journal::load(journalFolder, leafOf(plan.journal), journalSizeLimit(plan));
    if (journalMayRecordChanges(earlier) && !earlier.isClosed()) {
        if (earlier.readable)
            return stepFailed(StepResult::Failed, anotherUpdateUnfinished);
        return {StepResult::NotRecorded, notRecordedPrefix + std::strerror(earlier.error) + ")."};
    }
    removeLeftScratchCopies(install, {&newNames, &oldNames}, earlier.isClosed() ? std::string() : earlier.token);
    Journal journal(journalFolder, leafOf(plan.journal), Journal::Create);
    // The token is on the disk before the first scratch file that it names.
    const std::string token = scratchToken();
    if (!journal.isOpen() || !journal.write("BEGIN") || !journal.write("S", token))
        return notRecorded(journal);
    RetryBudget retries;
    FileStepContext context{plan, install, backup, result, journal, token, retries};
    const StepResult applied = applyChangingFiles(context, stage, newNames, oldNames);
    if (!applied)
        removePendingCopies(install, newNames, token);
    return applied;
}

StepResult rollbackFiles(const UpdatePlan &plan, const CheckedFolders *checked)
{
    const FolderHandle *planFolder = checked ? &checked->plan : nullptr;
    const FolderHandle journalFolder = holderOf(plan.journal, planFolder, false);
    const Journal::Contents journal = Journal::load(journalFolder, leafOf(plan.journal), journalSizeLimit(plan));
    if (journal.exists && !journal.readable)
        return stepFailed(StepResult::Incomplete, undonePrefix + "its journal could not be read.");
    const FolderHandle install = checked ? checked->install.duplicate() : FolderHandle::open(plan.install);
    // A backup folder that became a link is not opened: its files stay where
    // they are rather than being read through it, and are not put back.
    const FolderHandle backup = openStepFolder(plan.backup, planFolder);
    // The apply's token names the copies it may have left; a journal that
    // names none (its step made no copy) gets one for this roll-back's own.
    std::string token = journal.token;
    if (token.empty())
        token = scratchToken();
    std::vector<std::string> stillNew;
    std::vector<std::string> notBack;
    RetryBudget retries;
    // Each entry is undone once, last first, however often its line repeats.
    for (std::size_t index = journal.entryCount(); index-- > 0;) {
        const Journal::Contents::Entry entry = journal.entry(index);
        const std::string listed(entry.name);
        std::string name;
        if (!normalRelativeName(listed, name)) {
            // Nothing is undone under a name that could leave the folder;
            // what it stood for is not known to be as it was.
            stillNew.push_back(printableName(listed));
            continue;
        }
        if (entry.tag == 'B') {
            if (!restoreBackedUp(backup, install, name, token, retries)) {
                // A file that the update removed is not the new version:
                // it is missing.
                const Place target = placeOf(install, name, false);
                const bool missing = target.folder.isOpen() ? target.folder.entryType(target.leaf) == 0
                                                            : target.folder.error() == ENOENT;
                (missing ? notBack : stillNew).push_back(name);
            }
        } else if (entry.tag == 'A') {
            if (!restoreAdded(install, name, token, retries))
                stillNew.push_back(name);
        } else {
            removeMadeFolder(install, name);
        }
        if (entry.tag != 'M')
            removePendingCopies(install, {name}, token);
        restoreDone();
    }
    std::vector<std::string> listedNew;
    std::vector<std::string> listedOld;
    for (const auto &[names, normal] : {std::pair{&plan.newFiles, &listedNew}, std::pair{&plan.oldFiles, &listedOld}}) {
        for (const std::string &listed : *names) {
            std::string name;
            if (normalRelativeName(listed, name))
                normal->push_back(name);
        }
    }
    removePendingCopies(install, listedNew, token);
    removeLeftScratchCopies(install, {&listedNew, &listedOld}, std::string());
    if (!stillNew.empty() || !notBack.empty())
        return stepFailed(StepResult::Incomplete, undoneReason(stillNew, notBack));
    // Every file is back. A closing line that cannot be written leaves the
    // journal open; the job's "rolled-back", written only now, tells the
    // next start that there is nothing left to undo.
    Journal closing(journalFolder, leafOf(plan.journal), Journal::Append);
    if (!closing.write("ROLLEDBACK"))
        closing.write("ROLLEDBACK");
    return {StepResult::Done, {}};
}

namespace {

std::string listOfNames(const std::vector<std::string> &names)
{
    std::string list;
    const std::size_t shown = names.size() > 3 ? 3 : names.size();
    for (std::size_t i = 0; i < shown; ++i) {
        if (i > 0)
            list += i + 1 == shown && names.size() <= 3 ? " and " : ", ";
        list += names[i];
    }
    if (names.size() > 3)
        list += " and " + std::to_string(names.size() - 3) + " more";
    return list;
}

} // namespace

std::string stillNewReason(const std::vector<std::string> &names)
{
    return undoneReason(names, {});
}

std::string undoneReason(const std::vector<std::string> &stillNew, const std::vector<std::string> &notBack)
{
    std::string reason = undonePrefix;
    if (!stillNew.empty())
        reason += listOfNames(stillNew) + (stillNew.size() == 1 ? " is" : " are") + " still the new version";
    if (!stillNew.empty() && !notBack.empty())
        reason += "; ";
    if (!notBack.empty())
        reason += listOfNames(notBack) + " could not be put back";
    return reason + ".";
}

bool liesDirectlyIn(const fs::path &path, const FolderHandle &folder)
{
    std::error_code error;
    const fs::path absolute = tidy(fs::absolute(path, error));
    return !error && FolderHandle::isPlainName(absolute.filename().string())
        && folder.isFolderAt(absolute.parent_path());
}

bool appendToJournal(const UpdatePlan &plan, const std::string &tag)
{
    Journal journal(holderOf(plan.journal, nullptr, false), leafOf(plan.journal), Journal::Append);
    return journal.write(tag) || journal.write(tag);
}

namespace {

// Removes the journal when what it records passes `rule`; false when it
// should go and could not.
template<typename Rule>
bool removeJournalWhen(const UpdatePlan &plan, Rule rule)
{
    const FolderHandle folder = holderOf(plan.journal, nullptr, false);
    // Only what the rule needs outlives the reading.
    const bool passes = [&] {
        const Journal::Contents journal = Journal::load(folder, leafOf(plan.journal), journalSizeLimit(plan));
        return journal.readable && rule(journal);
    }();
    if (!passes)
        return true;
    const int removed = folder.removeFile(leafOf(plan.journal));
    return (removed == 0 || removed == ENOENT) && folder.sync() == 0;
}

bool withoutChanges(const Journal::Contents &journal)
{
    return !journal.recordsChanges() && !journal.isClosed();
}

} // namespace

void removeJournalWithoutChanges(const UpdatePlan &plan)
{
    {
        const Journal::Contents journal = loadJournal(plan);
        if (!journal.readable || !withoutChanges(journal))
            return;
    }
    // The journal goes last: a removal cut short leaves it, and the next
    // recovery ends the same way.
    holderOf(plan.backup, nullptr, false).removeTree(leafOf(plan.backup));
    removeJournalWhen(plan, withoutChanges);
}

bool removeEarlierJournal(const UpdatePlan &plan)
{
    return removeJournalWhen(plan, [](const Journal::Contents &journal) { return journal.isClosed(); });
}

int probeInstallFolder(const UpdatePlan &plan)
{
    const FolderHandle install = FolderHandle::open(plan.install);
    if (!install.isOpen())
        return install.error() ? install.error() : EBADF;
    return writeTestOfFolder(install.descriptor());
}

void removeBackupAndStage(const UpdatePlan &plan)
{
    holderOf(plan.backup, nullptr, false).removeTree(leafOf(plan.backup));
    holderOf(plan.stage, nullptr, false).removeTree(leafOf(plan.stage));
}

StepResult runFileStep(const Platform &platform, const UpdatePlan &plan, const std::string &planPath, bool apply)
{
    // A journal that records no change needs no administrator rights to be
    // closed: only the journal in the account's own folder is written.
    const int probe = probeInstallFolder(plan);
    if (probe == 0 || (!apply && !journalMayRecordChanges(loadJournal(plan))))
        return apply ? applyFiles(plan) : rollbackFiles(plan);
    // Only a folder that this account may not change is one for
    // administrator rights; any other failure is told as it is.
    if (probe != EACCES && probe != EPERM && probe != EROFS) {
        const std::string why = "Inkvane's folder could not be written to (" + std::string(std::strerror(probe)) + ")";
        return apply ? stepFailed(StepResult::Failed, why) : stepFailed(StepResult::Incomplete, undonePrefix + why + ".");
    }
    if (!platform.runElevated) {
        return apply ? stepFailed(StepResult::NotAllowed, "the Inkvane folder cannot be written to by this account")
                     : stepFailed(StepResult::NotAllowed, undoneWithoutRights);
    }
    // The program run with administrator rights is the registered program
    // folder's own installer, never this copy in the account's folder.
    const fs::path registered = registeredInstallLocation();
    const fs::path folder = registered.empty() ? plan.install : registered;
    const std::string program = protectedProgram(folder, installerFileName);
    if (program.empty()) {
        const std::string why = "the installer in " + printableName(pathToUtf8(folder))
            + " is not protected, so it was not run with administrator rights";
        return stepFailed(StepResult::NotProtected, apply ? why : undonePrefix + why + ".");
    }
    std::string errors;
    const int code = platform.runElevated(program, apply ? "--apply-files" : "--rollback-files", planPath, errors);
    if (code == 0)
        return {StepResult::Done, {}};
    // The elevation tool's own codes for a prompt dismissed or refused: the
    // program was not run.
    if (code == 126 || code == 127) {
        return stepFailed(StepResult::NotAllowed,
                          apply ? "Administrator rights were not given, so nothing was changed." : undoneWithoutRights);
    }
    if (apply) {
        // What the copy changed, if anything, its journal tells the job.
        const std::string reason = lastErrorLine(errors);
        if (reason.rfind(notRecordedPrefix, 0) == 0)
            return stepFailed(StepResult::NotRecorded, reason);
        return stepFailed(StepResult::Failed, reason.empty() ? "the file step was not allowed or failed" : reason);
    }
    return stepFailed(StepResult::Incomplete, fromElevatedCopy(errors));
}

} // namespace updater
