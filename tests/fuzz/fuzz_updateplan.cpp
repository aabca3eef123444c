// Any bytes as the installer's plan and journal: the whole-plan reader, the
// head reader that a job falls back on, the journal bound the plan gives
// (never below the journal that the plan's step can write), the bounded
// journal reader against a plain reading of its lines, the closing line
// that the writer appends after whatever the journal ends with (the reader
// then finds it closed, its entries as they were), and the name form that
// every listed and journalled name is brought to.
#include "updater/FolderHandle.h"
#include "updater/Journal.h"
#include "updater/JournalBound.h"
#include "updater/RelativeName.h"
#include "updater/ScratchName.h"
#include "updater/UpdatePlan.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

bool writeWhole(const std::string &path, const char *data, std::size_t size)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    bool ok = true;
    std::size_t done = 0;
    while (ok && done < size) {
        const ssize_t written = ::write(fd, data + done, size - done);
        ok = written > 0;
        done += ok ? std::size_t(written) : 0;
    }
    return ::close(fd) == 0 && ok;
}

const std::string &scratchFolder()
{
    static const std::string folder = [] {
        char pattern[] = "/tmp/fuzz_updateplan.XXXXXX";
        const char *made = ::mkdtemp(pattern);
        if (!made)
            std::abort();
        return std::string(made);
    }();
    return folder;
}

void checkNames(const std::vector<std::string> &names)
{
    for (const std::string &name : names) {
        std::string normal;
        if (!updater::normalRelativeName(name, normal))
            continue;
        // The one form is its own form, and never one that leaves the folder.
        std::string again;
        if (!updater::normalRelativeName(normal, again) || again != normal || normal.empty() || normal[0] == '/'
            || normal.find('\\') != std::string::npos)
            std::abort();
        updater::printableName(name);
    }
}

// The journal that the plan's step writes when every folder on the way to a
// new name is missing and every old name is there: the most it can write.
// Zero when the step would refuse a name.
std::uintmax_t largestJournal(const updater::UpdatePlan &plan)
{
    std::uintmax_t size = updater::journalFixedSize;
    std::set<std::string> folders;
    std::set<std::string> newNames;
    for (const std::string &name : plan.newFiles) {
        std::string form;
        if (!updater::normalRelativeName(name, form) || form.size() > updater::longestJournalName)
            return 0;
        // The bound's own form of a name is the installer's.
        std::deque<std::string> made;
        if (updater::JournalBound::oneForm(name, made) != form)
            std::abort();
        if (!newNames.insert(form).second)
            continue;
        for (std::size_t slash = form.find('/'); slash != std::string::npos; slash = form.find('/', slash + 1)) {
            if (folders.insert(form.substr(0, slash)).second)
                size += slash + 3;
        }
        size += 2 * (form.size() + 3);
    }
    std::set<std::string> oldNames;
    for (const std::string &name : plan.oldFiles) {
        std::string form;
        if (!updater::normalRelativeName(name, form) || form.size() > updater::longestJournalName)
            return 0;
        if (!newNames.count(form) && oldNames.insert(form).second)
            size += 2 * (form.size() + 3);
    }
    return size;
}

// True when `value` stands in the text as a whole value: a line end, a blank
// or the text's end follows it. A reader that kept a line cut off at its
// bound would give a value that stops inside a longer one.
bool standsWhole(const std::string &text, const std::string &value)
{
    for (std::size_t at = text.find(value); at != std::string::npos; at = text.find(value, at + 1)) {
        const std::size_t after = at + value.size();
        if (after == text.size() || std::string(" \t\r\n").find(text[after]) != std::string::npos)
            return true;
    }
    return false;
}

} // namespace

// The first two bytes split the rest: that many bytes are the plan, what
// follows is the journal. The third puts that many lines of 257 bytes of
// comment before the plan, so that its lines may cross the head reader's
// bound (255 of them end a byte short of it).
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 3)
        return 0;
    const std::size_t planSize = std::min<std::size_t>(size - 3, std::size_t(data[0]) | std::size_t(data[1]) << 8);
    std::string plan(std::size_t(data[2]) * 257, '#');
    for (std::size_t line = 256; line < plan.size(); line += 257)
        plan[line] = '\n';
    plan.append(reinterpret_cast<const char *>(data + 3), planSize);
    const char *journal = reinterpret_cast<const char *>(data + 3) + planSize;
    const std::size_t journalSize = size - 3 - planSize;

    const std::string folder = scratchFolder();
    const std::string planPath = folder + "/plan.txt";
    if (!writeWhole(planPath, plan.data(), plan.size()) || !writeWhole(folder + "/journal.txt", journal, journalSize))
        return 0;

    updater::UpdatePlan read;
    std::string message;
    const bool whole = updater::readPlan(planPath, read, message);
    if (whole && (read.install.empty() || read.stage.empty() || read.backup.empty() || read.journal.empty()
                  || read.exe.empty()))
        std::abort();
    if (!whole && message.empty())
        std::abort();
    updater::UpdatePlan head;
    const bool headRead = updater::readPlanHead(planPath, head);
    if (headRead) {
        for (const std::string *value : {&head.exe, &head.from, &head.to}) {
            if (!value->empty() && !standsWhole(plan, *value))
                std::abort();
        }
    }
    // A plan within the head's bound: both readers see the same keys.
    if (whole && plan.size() < updater::planHeadLimit && (!headRead || head.install != read.install || head.exe != read.exe || head.pid != read.pid
                  || head.from != read.from || head.to != read.to || !head.newFiles.empty()))
        std::abort();
    checkNames(read.newFiles);
    checkNames(read.oldFiles);

    const std::size_t limit = updater::journalSizeLimit(read);
    if (limit < updater::earlierJournalSizeLimit + updater::journalClosingRoom
        || limit > updater::journalSizeTop + updater::journalClosingRoom)
        std::abort();
    const updater::JournalBound bound = updater::journalBound(read);
    if (!bound.pastTop() && largestJournal(read) > bound.openSize())
        std::abort();
    const updater::FolderHandle handle = updater::FolderHandle::open(folder);
    const updater::Journal::Contents contents = updater::Journal::load(handle, "journal.txt", limit);
    if (!contents.exists || !contents.readable)
        std::abort();
    // What the journal's lines mean, read the plain way: the reader keeps
    // the same, each entry once at its last line.
    std::vector<std::string> lines;
    const std::string text(journal, journalSize);
    for (std::size_t start = 0; start <= text.size();) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        const std::string line = updater::trim(text.substr(start, end - start));
        // A last line without its line end was cut short; a closing one
        // counts all the same.
        if (!line.empty() && (end < text.size() || line == "END" || line == "ROLLEDBACK"))
            lines.push_back(line);
        start = end + 1;
    }
    std::string end;
    std::string token;
    std::map<std::string, std::size_t> lastOf;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string &line = lines[i];
        if (line == "END" || line == "ROLLEDBACK")
            end = line;
        if (token.empty() && line.size() > 2 && line[0] == 'S' && line[1] == ' '
            && updater::isScratchToken(std::string_view(line).substr(2)))
            token = line.substr(2);
        if (line.size() > 2 && line[1] == ' ' && (line[0] == 'B' || line[0] == 'A' || line[0] == 'M'))
            lastOf[line] = i;
    }
    std::vector<std::string> entries;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const auto found = lastOf.find(lines[i]);
        if (found != lastOf.end() && found->second == i)
            entries.push_back(lines[i]);
    }
    if (contents.hasLines != !lines.empty() || contents.end != end || contents.token != token
        || contents.entryCount() != entries.size() || contents.isClosed() != !end.empty())
        std::abort();
    std::vector<std::string> names;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const updater::Journal::Contents::Entry entry = contents.entry(i);
        if (std::string(1, entry.tag) + ' ' + std::string(entry.name) != entries[i])
            std::abort();
        names.emplace_back(entry.name);
    }
    checkNames(names);
    if (updater::journalMayRecordChanges(contents) != !entries.empty())
        std::abort();

    // The closing line stands on a line of its own, whatever the last line
    // was: the journal reads as closed, and what it recorded stays.
    {
        updater::Journal closing(handle, "journal.txt", updater::Journal::Append);
        if (!closing.write("ROLLEDBACK"))
            std::abort();
    }
    const updater::Journal::Contents closed = updater::Journal::load(handle, "journal.txt", limit);
    if (!closed.readable || closed.end != "ROLLEDBACK" || closed.token != contents.token
        || closed.entryCount() != contents.entryCount())
        std::abort();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (closed.entry(i).tag != contents.entry(i).tag || closed.entry(i).name != contents.entry(i).name)
            std::abort();
    }
    return 0;
}
