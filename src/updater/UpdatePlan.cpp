/*
 * Reads the plan, a text of "key=value" lines, into an UpdatePlan, and writes and reads the result
 * file in the same line form. The full and the head reading share one line parser; they differ in
 * how much text they take and in whether the file lists are filled. Both work on a copy and move
 * it over the caller's plan only once the required keys are there.
 */
#include "updater/UpdatePlan.h"

#include "updater/FolderHandle.h"
#include "updater/RelativeName.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string_view>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace updater {

namespace {

// Text without a number gives 0 and "12x" gives 12. Values outside int are clamped, not wrapped:
// 3000000000 becomes 2147483647.
int leadingInteger(const std::string &text)
{
    // strtol stops at the first character that is not part of the number.
    const long value = std::strtol(text.c_str(), nullptr, 10);
    if (value > 2147483647L)
        return 2147483647;
    if (value < -2147483647L - 1)
        return -2147483647 - 1;
    return int(value);
}

// The view points into the caller's text and is valid only as long as that text is; blank text
// gives an empty view.
std::string_view trimmed(std::string_view text)
{
    const char *blanks = " \t\r\n";
    const std::size_t first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos)
        return {};
    const std::size_t last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

// One "key=value" line of a plan into the record; false for a line that is
// none (blank, a comment, no "="). Only the value is copied: a plan's lines
// may be as long as the plan.
bool readPlanLine(std::string_view line, UpdatePlan &read, bool withLists)
{
    line = trimmed(line);
    if (line.empty() || line[0] == '#')
        return false;
    // Only the first "=" splits, so "exe=a=b" gives the value "a=b".
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos)
        return false;
    const std::string_view key = trimmed(line.substr(0, equals));
    std::string value(trimmed(line.substr(equals + 1)));
    if (key == "install")
        read.install = pathFromUtf8(value);
    else if (key == "stage")
        read.stage = pathFromUtf8(value);
    else if (key == "backup")
        read.backup = pathFromUtf8(value);
    else if (key == "journal")
        read.journal = pathFromUtf8(value);
    else if (key == "result")
        read.result = pathFromUtf8(value);
    else if (key == "marker")
        read.marker = pathFromUtf8(value);
    else if (key == "log")
        read.log = pathFromUtf8(value);
    else if (key == "exe")
        read.exe = std::move(value);
    else if (key == "from")
        read.from = std::move(value);
    else if (key == "to")
        read.to = std::move(value);
    else if (key == "pid")
        read.pid = leadingInteger(value);
    else if (key == "exitWait")
        read.exitWait = leadingInteger(value);
    else if (key == "markerWait")
        read.markerWait = leadingInteger(value);
    else if (key == "new" && withLists)
        read.newFiles.push_back(std::move(value));
    else if (key == "old" && withLists)
        read.oldFiles.push_back(std::move(value));
    // An unknown key is passed over without an error. A repeated single key keeps its last value,
    // while "new" and "old" lines add up.
    return true;
}

// Calls `take` with every line of the text; with `wholeLinesOnly` a last line
// without its line end (cut off by a bound) is left out.
template<typename Take>
void forEachLine(std::string_view text, bool wholeLinesOnly, Take take)
{
    // A line feed at the very end adds no empty line after it, as start then equals the size and
    // the loop stops.
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos && wholeLinesOnly)
            return;
        take(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos)
            return;
        start = end + 1;
    }
}

bool readPlanFrom(const std::string &text, UpdatePlan &plan, std::string &message)
{
    // Starting from the caller's plan keeps its values for keys that the text lacks, such as the
    // default waits of 60 and 45.
    UpdatePlan read = plan;
    forEachLine(text, false, [&](std::string_view line) { readPlanLine(line, read, true); });
    // Only these five keys are required; without a result path, for one, writeResult writes
    // nothing and reports success.
    if (read.install.empty() || read.stage.empty() || read.backup.empty() || read.journal.empty() || read.exe.empty()) {
        message = "the plan file is incomplete";
        return false;
    }
    plan = std::move(read);
    return true;
}

} // namespace

std::string trim(const std::string &text)
{
    return std::string(trimmed(text));
}

std::filesystem::path pathFromUtf8(const std::string &text)
{
    // The file system takes UTF-8 bytes as they stand on this platform.
    return std::filesystem::path(text);
}

std::string pathToUtf8(const std::filesystem::path &path)
{
    return path.generic_string();
}

bool readPlan(const std::filesystem::path &planPath, UpdatePlan &plan, std::string &message)
{
    std::string text;
    if (!FolderHandle::readFileAt(planPath, text, planSizeLimit)) {
        message = "cannot open the plan file";
        return false;
    }
    return readPlanFrom(text, plan, message);
}

bool readPlan(const FolderHandle &folder, const std::string &name, UpdatePlan &plan, std::string &message)
{
    std::string text;
    if (!folder.readFile(name, text, planSizeLimit)) {
        message = "cannot open the plan file";
        return false;
    }
    return readPlanFrom(text, plan, message);
}

bool readPlanHead(const std::filesystem::path &planPath, UpdatePlan &plan)
{
    // O_NONBLOCK keeps the open from waiting on a named pipe without a writer; the test for a
    // regular file then refuses the pipe.
    const int fd = ::open(planPath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat status{};
    std::string text;
    bool ok = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
    if (ok) {
        text.resize(planHeadLimit);
        std::size_t have = 0;
        // One pread may give fewer bytes than asked for, so it repeats until the buffer is full or
        // nothing more comes. A read error ends the loop too, and the bytes read so far are still
        // parsed.
        while (have < text.size()) {
            const ssize_t got = ::pread(fd, &text[have], text.size() - have, off_t(have));
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                break;
            have += std::size_t(got);
        }
        text.resize(have);
    }
    ::close(fd);
    if (!ok)
        return false;
    UpdatePlan read = plan;
    // A full buffer may end in the middle of a line, and half an install path would name another
    // folder, so an unfinished last line is then dropped. A shorter text keeps its last line even
    // without a line feed.
    forEachLine(text, text.size() == planHeadLimit, [&](std::string_view line) { readPlanLine(line, read, false); });
    if (read.install.empty() || read.exe.empty())
        return false;
    plan = std::move(read);
    return true;
}

JournalBound journalBound(const UpdatePlan &plan)
{
    // Counts the names the plan holds now, so both lists must be filled before; readPlanHead adds
    // none.
    JournalBound bound;
    for (const std::string &name : plan.newFiles)
        bound.addNew(name);
    for (const std::string &name : plan.oldFiles)
        bound.addOld(name);
    return bound;
}

std::size_t journalSizeLimit(const UpdatePlan &plan)
{
    return journalBound(plan).limit();
}

bool writeResult(const UpdatePlan &plan, const std::string &status, const std::string &reason, int *error)
{
    if (plan.result.empty())
        return true;
    std::error_code ignored;
    if (plan.result.has_parent_path())
        std::filesystem::create_directories(plan.result.parent_path(), ignored);
    const FolderHandle folder = FolderHandle::open(plan.result.parent_path());
    const std::string name = plan.result.filename().string();
    // The file is read line by line: a reason holds no line end of its own.
    const std::string text = "status=" + status + "\nfrom=" + printableName(plan.from) + "\nto="
        + printableName(plan.to) + "\nreason=" + printableName(reason) + "\n";
    // Holds the failure of the latest try, so `error` gets that of the second; on success `error`
    // is left untouched.
    int failure = 0;
    for (int attempt = 0; attempt < 2; ++attempt) {
        failure = folder.replaceWholeFile(name, text);
        if (failure == 0)
            return true;
    }
    if (error)
        *error = failure;
    return false;
}

std::string readResultValue(const UpdatePlan &plan, const std::string &key)
{
    std::string text;
    if (plan.result.empty() || !FolderHandle::readFileAt(plan.result, text, resultSizeLimit))
        return {};
    const std::string prefix = key + '=';
    std::string value;
    bool found = false;
    forEachLine(text, false, [&](std::string_view piece) {
        const std::string_view line = trimmed(piece);
        // A search backwards from position 0 can match only at the line's start, so
        // "reason=status=x" does not answer for "status". Unlike in a plan, a blank before "="
        // prevents the match.
        if (!found && line.rfind(prefix, 0) == 0) {
            value = std::string(line.substr(prefix.size()));
            found = true;
        }
    });
    return value;
}

std::string readResultStatus(const UpdatePlan &plan)
{
    return readResultValue(plan, "status");
}

bool resultFileExists(const UpdatePlan &plan)
{
    std::error_code error;
    // Looks at a link itself, so one whose target is gone still counts.
    return !plan.result.empty() && std::filesystem::exists(std::filesystem::symlink_status(plan.result, error));
}

} // namespace updater
