#include "updater/Journal.h"

#include "updater/CrashPoints.h"
#include "updater/JournalBound.h"
#include "updater/JournalTail.h"
#include "updater/ScratchName.h"
#include "updater/UpdatePlan.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace updater {

// Appending reads the journal's last line too (prepareToAppendLine); a new
// journal holds the lines of its writer alone.
Journal::Journal(const FolderHandle &folder, const std::string &name, Mode mode)
    : m_fd(folder.openFile(name, mode == Create ? O_WRONLY | O_CREAT | O_TRUNC : O_RDWR | O_CREAT | O_APPEND))
    , m_appends(mode == Append)
{
    if (m_fd < 0) {
        m_error = errno;
        return;
    }
    // An elevated step writes the journal in the account's own folder, and
    // the job that follows appends to it as that account.
    folder.handOver(m_fd);
    if (mode == Create) {
        // The new, empty journal exists on the disk before its first line.
        m_error = ::fsync(m_fd) == 0 ? folder.sync() : errno;
        if (m_error != 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
}

Journal::~Journal()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool Journal::write(const std::string &tag, const std::string &name)
{
    if (m_fd < 0) {
        m_error = m_error ? m_error : EBADF;
        return false;
    }
    struct stat before{};
    if (::fstat(m_fd, &before) != 0) {
        m_error = errno;
        return false;
    }
    // Appended after a line cut short, the line would be read as its end.
    off_t size = before.st_size;
    std::string line;
    int error = m_appends ? prepareToAppendLine(m_fd, size, line) : 0;
    if (size != before.st_size)
        fileOperationDone();
    line += name.empty() ? tag + '\n' : tag + ' ' + name + '\n';
    if (error == 0)
        error = injectedJournalLineFailure(tag.c_str());
    if (error == 0)
        error = FolderHandle::writeAll(m_fd, line.data(), line.size());
    if (error == 0 && ::fsync(m_fd) != 0)
        error = errno;
    if (error != 0) {
        // A part of a line would read as an entry of its own.
        if (::ftruncate(m_fd, size) == 0)
            ::fsync(m_fd);
        m_error = error;
        return false;
    }
    fileOperationDone();
    journalLineWritten();
    return true;
}

Journal::Contents Journal::load(const FolderHandle &folder, const std::string &name, std::size_t limit)
{
    Contents contents;
    if (!folder.isOpen())
        return contents;
    if (!FolderHandle::isPlainName(name)) {
        contents.exists = true;
        contents.error = EINVAL;
        return contents;
    }
    // What the journal is, is told by the descriptor that is read, not by a
    // look before it: a name turned into a link or a pipe after a look
    // would be read as a journal, or a journal taken for none.
    std::string text;
    if (!folder.readFile(name, text, limit)) {
        contents.error = errno;
        // Nothing there, or a folder, a link, a pipe or a socket, which no
        // step could have written.
        const bool noFile = contents.error == ENOENT || contents.error == ELOOP || contents.error == EISDIR
            || contents.error == EINVAL || contents.error == ENXIO;
        contents.exists = !noFile;
        return contents;
    }
    contents.exists = true;
    const std::size_t size = text.size();
    contents.keepLinesOf(std::move(text));
    // The room past the open bound holds a closing line alone: a journal
    // still open there is longer than any step leaves one, and a roll-back
    // that closed it would put it past its bound for every later reading.
    contents.readable = size + journalClosingRoom <= limit || contents.isClosed();
    if (!contents.readable) {
        Contents unreadable;
        unreadable.exists = true;
        return unreadable;
    }
    return contents;
}

namespace {

// The line that begins at `start`, trimmed at its end (its start is trimmed
// already).
std::string_view lineAt(const std::string &text, std::size_t start)
{
    const char *begin = text.data() + start;
    const void *newline = std::memchr(begin, '\n', text.size() - start);
    std::size_t length = newline ? std::size_t(static_cast<const char *>(newline) - begin) : text.size() - start;
    while (length > 0 && (begin[length - 1] == ' ' || begin[length - 1] == '\t' || begin[length - 1] == '\r'))
        --length;
    return {begin, length};
}

bool isUndoEntry(std::string_view line)
{
    return line.size() > 2 && line[1] == ' ' && (line[0] == 'B' || line[0] == 'A' || line[0] == 'M');
}

// Calls `take` with the offset of every line that is not blank, trimmed at
// both ends; a last line cut short is none.
template<typename Take>
void forEachLine(const std::string &text, Take take)
{
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        std::size_t first = start;
        while (first < end && (text[first] == ' ' || text[first] == '\t' || text[first] == '\r'))
            ++first;
        if (first < end) {
            const std::string_view line = lineAt(text, first);
            // A last line without its line end was cut short (JournalTail.h).
            if (!line.empty() && (end < text.size() || isClosingLine(line)))
                take(first, line);
        }
        start = end + 1;
    }
}

} // namespace

// No journal read is past the top, so an offset into one fits 32 bits.
static_assert(journalSizeTop + journalClosingRoom < std::size_t(~std::uint32_t(0)));

void Journal::Contents::keepLinesOf(std::string &&text)
{
    m_text = std::move(text);
    m_entries.clear();
    // The first pass counts the entries, so that their offsets take one
    // piece of memory of their size (at most the journal's, as an entry's
    // line is four bytes or more with its line end).
    std::size_t count = 0;
    forEachLine(m_text, [&](std::size_t, std::string_view line) {
        hasLines = true;
        if (line == "END" || line == "ROLLEDBACK")
            end = std::string(line);
        else if (token.empty() && line.size() > 2 && line[0] == 'S' && line[1] == ' '
                 && isScratchToken(line.substr(2)))
            token = std::string(line.substr(2));
        else if (isUndoEntry(line))
            ++count;
    });
    m_entries.reserve(count);
    // A repeat of a line seen lately takes the place of its earlier one at
    // once, so that a few names repeated in any order cost what they are;
    // the sort below takes the rest.
    constexpr std::size_t recentSlots = std::size_t(1) << 18;
    constexpr std::uint32_t none = ~std::uint32_t(0);
    std::vector<std::uint32_t> recent(std::min(recentSlots, count), none);
    forEachLine(m_text, [&](std::size_t offset, std::string_view line) {
        if (!isUndoEntry(line))
            return;
        std::uint64_t hash = 14695981039346656037ULL;
        for (const char c : line)
            hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
        std::uint32_t *slot = recent.empty() ? nullptr : &recent[hash % recent.size()];
        if (slot && *slot != none && lineAt(m_text, m_entries[*slot]) == line) {
            m_entries[*slot] = std::uint32_t(offset);
            return;
        }
        if (slot)
            *slot = std::uint32_t(m_entries.size());
        m_entries.push_back(std::uint32_t(offset));
    });
    recent = {};
    // Each (tag, name) once, at its last line: undoing it again there would
    // do what its first undoing did.
    if (m_entries.size() > 1) {
        const auto byLine = [this](std::uint32_t a, std::uint32_t b) {
            const std::string_view one = lineAt(m_text, a);
            const std::string_view other = lineAt(m_text, b);
            return one != other ? one < other : a < b;
        };
        std::sort(m_entries.begin(), m_entries.end(), byLine);
        std::size_t kept = 0;
        for (std::size_t i = 0; i < m_entries.size(); ++i) {
            if (i + 1 < m_entries.size() && lineAt(m_text, m_entries[i]) == lineAt(m_text, m_entries[i + 1]))
                continue;
            m_entries[kept++] = m_entries[i];
        }
        m_entries.resize(kept);
        std::sort(m_entries.begin(), m_entries.end());
    }
}

Journal::Contents::Entry Journal::Contents::entry(std::size_t index) const
{
    const std::string_view line = lineAt(m_text, m_entries[index]);
    return {line[0], line.substr(2)};
}

bool Journal::Stamp::operator==(const Stamp &other) const
{
    const auto same = [](const timespec &a, const timespec &b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; };
    return known == other.known && mode == other.mode && device == other.device && inode == other.inode
        && size == other.size && same(modified, other.modified) && same(changed, other.changed);
}

Journal::Stamp Journal::stamp(const FolderHandle &folder, const std::string &name)
{
    Stamp stamp;
    struct stat status{};
    if (folder.entryStatus(name, status) != 0)
        return stamp;
    stamp.known = true;
    stamp.mode = status.st_mode;
    stamp.device = status.st_dev;
    stamp.inode = status.st_ino;
    stamp.size = status.st_size;
    stamp.modified = status.st_mtim;
    stamp.changed = status.st_ctim;
    return stamp;
}

bool journalMayRecordChanges(const Journal::Contents &journal, bool begunByThisStep)
{
    if (!begunByThisStep)
        return false;
    return (journal.exists && !journal.readable) || journal.recordsChanges();
}

} // namespace updater
