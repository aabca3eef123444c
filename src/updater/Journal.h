#pragma once

#include "updater/FolderHandle.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace updater {

// The file step's journal: one line per change, each on the disk before the
// next change is made. The file is opened by name inside its folder and
// never through a link.
class Journal
{
public:
    enum Mode { Create, Append };

    // What a reading found: a missing journal holds no lines; one that exists
    // but could not be read (past its bound, a second name in an elevated
    // step, a state that cannot be read) is told apart, as nothing can be
    // said about what it recorded. A folder, a link or a pipe at the name is
    // no journal: no step could have written one there.
    //
    // A reading keeps what the lines mean, not the lines: the journal's text
    // and one offset for each entry that a roll-back undoes, each (tag, name)
    // once, so that a journal of any lines costs at most its size twice,
    // and a name repeated any number of times is undone once.
    struct Contents
    {
        // An entry that a roll-back undoes: "B", "A" or "M" and its name.
        struct Entry
        {
            char tag = 0;
            std::string_view name;
        };

        bool exists = false;
        bool readable = false;
        // The error number that the reading met, 0 when it read the journal.
        int error = 0;
        // A line that is not blank.
        bool hasLines = false;
        // The last of "END" and "ROLLEDBACK", empty when it holds neither.
        std::string end;
        // The token of the first "S" line, empty when there is none.
        std::string token;

        bool isClosed() const { return !end.empty(); }
        bool recordsChanges() const { return !m_entries.empty(); }
        // The entries in the order of their last line in the journal.
        std::size_t entryCount() const { return m_entries.size(); }
        Entry entry(std::size_t index) const;

    private:
        friend class Journal;
        void keepLinesOf(std::string &&text);

        std::string m_text;
        std::vector<std::uint32_t> m_entries;
    };

    // The journal's entry as the system tells it, so that a job knows whether
    // its step began the journal there: making or emptying a journal and
    // writing to it change its entry.
    struct Stamp
    {
        bool known = false;
        mode_t mode = 0;
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = 0;
        timespec modified{};
        timespec changed{};

        bool operator==(const Stamp &other) const;
        bool operator!=(const Stamp &other) const { return !(*this == other); }
    };

    Journal(const FolderHandle &folder, const std::string &name, Mode mode);
    Journal(const Journal &) = delete;
    Journal &operator=(const Journal &) = delete;
    ~Journal();

    bool isOpen() const { return m_fd >= 0; }
    // The error number of the failed opening or of the last failed line.
    int error() const { return m_error; }
    // The tag, then a space and the name when there is one, on a line of its
    // own (a last line cut short goes first, JournalTail.h). True once the
    // whole line is on the disk; on a failure the journal keeps only the
    // lines before it.
    bool write(const std::string &tag, const std::string &name = std::string());

    // The lines, trimmed, empty ones dropped, a last line cut short left out
    // (JournalTail.h); a journal past `limit` bytes
    // (journalSizeLimit) is unreadable, and is refused before it is read,
    // and so is one still open within the closing line's room at its end.
    static Contents load(const FolderHandle &folder, const std::string &name, std::size_t limit);
    static Stamp stamp(const FolderHandle &folder, const std::string &name);

private:
    int m_fd = -1;
    int m_error = 0;
    bool m_appends = false;
};

// True unless the journal is known to record no change (an entry that a
// roll-back undoes: a file backed up or added, or a folder made): a journal
// that cannot be read may record any. A job that did not begin the journal
// it finds (it could not make its own) knows that it changed nothing.
bool journalMayRecordChanges(const Journal::Contents &journal, bool begunByThisStep = true);

} // namespace updater
