#include "updater/Journal.h"

#include "updater/CrashPoints.h"
#include "updater/JournalBound.h"
#include "updater/ScratchName.h"
#include "updater/UpdatePlan.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace updater {

Journal::Journal(const FolderHandle &folder, const std::string &name, Mode mode)
    : m_fd(folder.openFile(name, O_WRONLY | O_CREAT | (mode == Create ? O_TRUNC : O_APPEND)))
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
    const std::string line = name.empty() ? tag + '\n' : tag + ' ' + name + '\n';
    struct stat before{};
    if (::fstat(m_fd, &before) != 0) {
        m_error = errno;
        return false;
    }
    int error = injectedJournalLineFailure(tag.c_str());
    if (error == 0)
        error = FolderHandle::writeAll(m_fd, line.data(), line.size());
    if (error == 0 && ::fsync(m_fd) != 0)
        error = errno;
    if (error != 0) {
        // A part of a line would read as an entry of its own.
        if (::ftruncate(m_fd, before.st_size) == 0)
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
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = trim(text.substr(start, end - start));
        if (!line.empty())
            contents.lines.push_back(line);
        start = end + 1;
    }
    // The room past the open bound holds a closing line alone: a journal
    // still open there is longer than any step leaves one, and a roll-back
    // that closed it would put it past its bound for every later reading.
    contents.readable = text.size() + journalClosingRoom <= limit || journalIsClosed(contents.lines);
    if (!contents.readable)
        contents.lines.clear();
    return contents;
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

bool journalRecordsChanges(const std::vector<std::string> &lines)
{
    for (const std::string &line : lines) {
        if (line.size() > 2 && line[1] == ' ' && (line[0] == 'B' || line[0] == 'A' || line[0] == 'M'))
            return true;
    }
    return false;
}

bool journalMayRecordChanges(const Journal::Contents &journal, bool begunByThisStep)
{
    if (!begunByThisStep)
        return false;
    return (journal.exists && !journal.readable) || journalRecordsChanges(journal.lines);
}

std::string journalScratchToken(const std::vector<std::string> &lines)
{
    for (const std::string &line : lines) {
        if (line.size() > 2 && line[0] == 'S' && line[1] == ' ' && isScratchToken(std::string_view(line).substr(2)))
            return line.substr(2);
    }
    return {};
}

bool journalIsClosed(const std::vector<std::string> &lines)
{
    for (const std::string &line : lines) {
        if (line == "END" || line == "ROLLEDBACK")
            return true;
    }
    return false;
}

} // namespace updater
