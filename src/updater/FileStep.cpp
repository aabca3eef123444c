#include "updater/FileStep.h"

#include "updater/CrashPoints.h"
#include "updater/Journal.h"

#include <cerrno>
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
constexpr int retryPauseMs = 250;
const std::string probeName = ".inkvane-write-test";
const std::string pendingSuffix = ".inkvane-new";

void retryPause()
{
    timespec wanted{0, long(retryPauseMs) * 1000000L};
    timespec left{};
    while (nanosleep(&wanted, &left) != 0 && errno == EINTR)
        wanted = left;
}

FileChange done()
{
    return {FileChange::Done, {}};
}

FileChange failed()
{
    return {FileChange::Failed, {}};
}

FileChange refused(const fs::path &link)
{
    return {FileChange::Refused, link};
}

// A folder that could not be reached: refused when a link stood on the way.
FileChange unreachable(const FolderHandle &folder)
{
    return folder.error() == ELOOP ? refused(folder.path()) : failed();
}

std::string refusalMessage(const fs::path &link)
{
    return "refused to follow the link " + pathToUtf8(link);
}

// A failed try is followed by a pause; a refused one ends the tries at once.
template<typename Try>
FileChange retry(int tries, Try attempt)
{
    FileChange last;
    for (int i = 0; i < tries; ++i) {
        last = attempt();
        if (last.outcome != FileChange::Failed)
            return last;
        if (i + 1 < tries)
            retryPause();
    }
    return last;
}

// The folder that holds a relative name, reached without links, and the
// name's last component. A name that ends in "/" or has no component names
// no file: its folder stays closed.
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
// permission bits but none of the set-id ones: an elevated copy must not hand
// out the rights of its account.
bool copyInto(int in, const FolderHandle &folder, const std::string &name)
{
    struct stat status{};
    if (::fstat(in, &status) != 0)
        return false;
    const int out = folder.openFile(name, O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (out < 0)
        return false;
    std::vector<char> buffer(1 << 20);
    bool ok = true;
    while (ok) {
        const ssize_t got = ::read(in, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            ok = got == 0;
            break;
        }
        ssize_t written = 0;
        while (ok && written < got) {
            const ssize_t now = ::write(out, buffer.data() + written, std::size_t(got - written));
            if (now < 0 && errno == EINTR)
                continue;
            ok = now > 0;
            written += ok ? now : 0;
        }
    }
    ok = ::fchmod(out, status.st_mode & 0777) == 0 && ok;
    ok = ::close(out) == 0 && ok;
    if (ok)
        fileOperationDone();
    return ok;
}

// A target that a rename could not replace goes first, as a file or as an
// empty folder.
int removeEntry(const FolderHandle &folder, const std::string &name)
{
    const int result = folder.removeFile(name);
    return result == EISDIR ? folder.removeFolder(name) : result;
}

// The names of `new` once each, in plan order: a name listed twice must not
// be backed up a second time over its first (old) backup.
std::vector<std::string> uniqueNames(const std::vector<std::string> &names)
{
    std::vector<std::string> result;
    std::set<std::string> seen;
    for (const std::string &name : names) {
        if (seen.insert(name).second)
            result.push_back(name);
    }
    return result;
}

// Writes an "M" line for every folder missing on the way to the name's
// folder, outermost first, and makes it. False only when a link stands on
// the way; other failures are left to the copy, which reports them.
bool makeMissingFolders(const FolderHandle &install, const std::string &name, Journal &journal, std::string &message)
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
            journal.write("M", relative);
            folder.makeFolder(part);
            next = folder.child(part);
        }
        if (!next.isOpen()) {
            if (next.error() != ELOOP)
                return true;
            message = refusalMessage(next.path());
            return false;
        }
        folder = std::move(next);
    }
    return true;
}

// Every staged file must be a regular file reached without links. The copy
// opens it the same way again, so a link planted after this look is refused
// there too.
bool checkStagedFiles(const FolderHandle &stage, const UpdatePlan &plan, std::string &message)
{
    if (!stage.isOpen() && stage.error() == ELOOP) {
        message = refusalMessage(stage.path());
        return false;
    }
    for (const std::string &name : plan.newFiles) {
        const Place staged = placeOf(stage, name, false);
        int type = 0;
        if (staged.folder.isOpen())
            type = staged.folder.entryType(staged.leaf);
        else if (staged.folder.error() == ELOOP) {
            message = refusalMessage(staged.folder.path());
            return false;
        }
        if (type == S_IFLNK) {
            message = refusalMessage(staged.folder.path() / staged.leaf);
            return false;
        }
        if (type != S_IFREG) {
            message = "a new file is missing from the download: " + name;
            return false;
        }
    }
    return true;
}

bool removeOldFile(FileStepContext &context, const std::string &name)
{
    const Place installed = placeOf(context.install, name, false);
    if (!installed.folder.isOpen() && installed.folder.error() == ELOOP) {
        context.message = refusalMessage(installed.folder.path());
        return false;
    }
    if (!installed.folder.isOpen() || installed.folder.entryType(installed.leaf) == 0)
        return true;
    if (!backupFile(context, name))
        return false;
    const FileChange removed = retry(applyTries, [&] {
        const int result = installed.folder.removeFile(installed.leaf);
        return result == 0 || result == ENOENT ? done() : failed();
    });
    if (removed.outcome != FileChange::Done) {
        context.message = "could not remove " + name;
        return false;
    }
    context.journal.write("D", name);
    return true;
}

void restoreAdded(const FolderHandle &install, const std::string &name)
{
    const Place target = placeOf(install, name, false);
    if (!target.folder.isOpen())
        return;
    for (int i = 0; i < rollbackTries; ++i) {
        int error = 0;
        if (target.folder.entryType(target.leaf, &error) == 0)
            break;
        const int result = removeEntry(target.folder, target.leaf);
        if (result == 0 || result == ENOENT)
            break;
        retryPause();
    }
    target.folder.removeFile(target.leaf + pendingSuffix);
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
    }
}

} // namespace

bool isSafeRelativePath(const std::string &name)
{
    if (name.empty())
        return false;
    if (name[0] == '/' || name[0] == '\\')
        return false;
    if (name.size() > 1 && name[1] == ':')
        return false;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = name.find('/', start);
        const std::string part = name.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (part == ".." || part.find('\\') != std::string::npos || part.find('\n') != std::string::npos)
            return false;
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return true;
}

FileChange replaceFile(const FolderHandle &from, const FolderHandle &to, const std::string &name)
{
    const Place source = placeOf(from, name, false);
    if (!source.folder.isOpen())
        return unreachable(source.folder);
    const int in = source.folder.openFile(source.leaf, O_RDONLY);
    if (in < 0)
        return errno == ELOOP ? refused(source.folder.path() / source.leaf) : failed();
    const Place target = placeOf(to, name, true);
    if (!target.folder.isOpen()) {
        ::close(in);
        return unreachable(target.folder);
    }
    const std::string pending = target.leaf + pendingSuffix;
    target.folder.removeFile(pending);
    const bool copied = copyInto(in, target.folder, pending);
    ::close(in);
    if (!copied) {
        target.folder.removeFile(pending);
        return failed();
    }
    pendingCopyWritten(target.folder.path() / pending, target.folder.path() / target.leaf);
    if (target.folder.rename(pending, target.leaf) != 0) {
        removeEntry(target.folder, target.leaf);
        if (target.folder.rename(pending, target.leaf) != 0) {
            target.folder.removeFile(pending);
            return failed();
        }
    }
    return done();
}

std::vector<std::string> readJournal(const fs::path &journalPath)
{
    return Journal::read(FolderHandle::open(tidy(journalPath).parent_path()), leafOf(journalPath));
}

bool backupFile(FileStepContext &context, const std::string &name)
{
    const Place installed = placeOf(context.install, name, false);
    int type = 0;
    if (installed.folder.isOpen())
        type = installed.folder.entryType(installed.leaf);
    else if (installed.folder.error() == ELOOP) {
        context.message = refusalMessage(installed.folder.path());
        return false;
    }
    if (type == S_IFLNK) {
        context.message = refusalMessage(installed.folder.path() / installed.leaf);
        return false;
    }
    if (type == 0) {
        context.journal.write("A", name);
        return true;
    }
    const FileChange copied = retry(applyTries, [&] { return replaceFile(context.install, context.backup, name); });
    if (copied.outcome != FileChange::Done) {
        context.message = copied.outcome == FileChange::Refused ? refusalMessage(copied.link) : "could not back up " + name;
        return false;
    }
    context.journal.write("B", name);
    return true;
}

bool applyFiles(const UpdatePlan &plan, std::string &message, const CheckedFolders *checked)
{
    const FolderHandle *planFolder = checked ? &checked->plan : nullptr;
    holderOf(plan.backup, planFolder, true).makeFolder(leafOf(plan.backup));
    Journal journal(holderOf(plan.journal, planFolder, true), leafOf(plan.journal), Journal::Create);
    if (!journal.isOpen()) {
        message = "cannot write the journal";
        return false;
    }
    journal.write("BEGIN");

    for (const std::vector<std::string> *list : {&plan.newFiles, &plan.oldFiles}) {
        for (const std::string &name : *list) {
            if (!isSafeRelativePath(name)) {
                message = "unsafe file name in the plan: " + name;
                return false;
            }
        }
    }
    const FolderHandle stage = openStepFolder(plan.stage, planFolder);
    if (!checkStagedFiles(stage, plan, message))
        return false;
    const FolderHandle backup = openStepFolder(plan.backup, planFolder);
    if (!backup.isOpen() && backup.error() == ELOOP) {
        message = refusalMessage(backup.path());
        return false;
    }
    const FolderHandle install = checked ? checked->install.duplicate() : FolderHandle::open(plan.install);

    FileStepContext context{plan, install, backup, message, journal};
    for (const std::string &name : uniqueNames(plan.newFiles)) {
        if (!makeMissingFolders(install, name, journal, message) || !backupFile(context, name))
            return false;
        const FileChange replaced = retry(applyTries, [&] { return replaceFile(stage, install, name); });
        if (replaced.outcome != FileChange::Done) {
            message = replaced.outcome == FileChange::Refused ? refusalMessage(replaced.link) : "could not replace " + name;
            return false;
        }
        journal.write("R", name);
    }

    const std::set<std::string> newSet(plan.newFiles.begin(), plan.newFiles.end());
    for (const std::string &name : uniqueNames(plan.oldFiles)) {
        if (!newSet.count(name) && !removeOldFile(context, name))
            return false;
    }
    journal.write("APPLIED");
    return true;
}

void rollbackFiles(const UpdatePlan &plan, const CheckedFolders *checked)
{
    const FolderHandle *planFolder = checked ? &checked->plan : nullptr;
    const FolderHandle journalFolder = holderOf(plan.journal, planFolder, false);
    const std::vector<std::string> lines = Journal::read(journalFolder, leafOf(plan.journal));
    const FolderHandle install = checked ? checked->install.duplicate() : FolderHandle::open(plan.install);
    // A backup folder that became a link is not opened: its files stay where
    // they are rather than being read through it.
    const FolderHandle backup = openStepFolder(plan.backup, planFolder);
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
        const std::string &line = *it;
        if (line.size() <= 2 || line[1] != ' ')
            continue;
        const char tag = line[0];
        const std::string name = line.substr(2);
        if (!isSafeRelativePath(name))
            continue;
        if (tag == 'B')
            retry(rollbackTries, [&] { return replaceFile(backup, install, name); });
        else if (tag == 'A')
            restoreAdded(install, name);
        else if (tag == 'M')
            removeMadeFolder(install, name);
        if (tag == 'B' || tag == 'A' || tag == 'M')
            restoreDone();
    }
    for (const std::string &name : plan.newFiles) {
        if (!isSafeRelativePath(name))
            continue;
        const Place target = placeOf(install, name, false);
        target.folder.removeFile(target.leaf + pendingSuffix);
    }
    Journal(journalFolder, leafOf(plan.journal), Journal::Append).write("ROLLEDBACK");
}

bool liesDirectlyIn(const fs::path &path, const FolderHandle &folder)
{
    std::error_code error;
    const fs::path absolute = tidy(fs::absolute(path, error));
    const std::string leaf = absolute.filename().string();
    return !error && !leaf.empty() && leaf != "." && leaf != ".." && folder.isFolderAt(absolute.parent_path());
}

void appendToJournal(const UpdatePlan &plan, const std::string &tag)
{
    Journal(holderOf(plan.journal, nullptr, false), leafOf(plan.journal), Journal::Append).write(tag);
}

bool installFolderWritable(const UpdatePlan &plan)
{
    const FolderHandle install = FolderHandle::open(plan.install);
    if (!install.isOpen())
        return false;
    install.removeFile(probeName);
    const int fd = install.openFile(probeName, O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd < 0)
        return false;
    ::close(fd);
    install.removeFile(probeName);
    return true;
}

void removeWriteProbe(const UpdatePlan &plan)
{
    FolderHandle::open(plan.install).removeFile(probeName);
}

void removeBackupAndStage(const UpdatePlan &plan)
{
    holderOf(plan.backup, nullptr, false).removeTree(leafOf(plan.backup));
    holderOf(plan.stage, nullptr, false).removeTree(leafOf(plan.stage));
}

bool runFileStep(const Platform &platform, const UpdatePlan &plan, const std::string &planPath, bool apply,
                 std::string &message)
{
    if (installFolderWritable(plan)) {
        if (apply)
            return applyFiles(plan, message);
        rollbackFiles(plan);
        return true;
    }
    if (platform.runElevated) {
        const int code = platform.runElevated(apply ? "--apply-files" : "--rollback-files", planPath);
        if (code != 0) {
            message = "the file step was not allowed or failed";
            return false;
        }
        return true;
    }
    message = "the Inkvane folder cannot be written to by this account";
    return false;
}

} // namespace updater
