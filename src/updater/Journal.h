#pragma once

#include "updater/FolderHandle.h"

#include <string>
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
    // but could not be read (too large, not a plain file) is told apart, as
    // nothing can be said about what it recorded.
    struct Contents
    {
        bool exists = false;
        bool readable = false;
        std::vector<std::string> lines;
    };

    // A journal beyond this size is not one the installer wrote.
    static constexpr std::size_t sizeLimit = 1024 * 1024;

    Journal(const FolderHandle &folder, const std::string &name, Mode mode);
    Journal(const Journal &) = delete;
    Journal &operator=(const Journal &) = delete;
    ~Journal();

    bool isOpen() const { return m_fd >= 0; }
    // The error number of the failed opening or of the last failed line.
    int error() const { return m_error; }
    // The tag, then a space and the name when there is one. True once the
    // whole line is on the disk; on a failure the journal keeps only the
    // lines before it.
    bool write(const std::string &tag, const std::string &name = std::string());

    // The lines, trimmed, empty ones dropped.
    static Contents load(const FolderHandle &folder, const std::string &name);
    // The lines alone; none for a missing or unreadable journal.
    static std::vector<std::string> read(const FolderHandle &folder, const std::string &name);

private:
    int m_fd = -1;
    int m_error = 0;
};

// True when the lines hold an entry that a roll-back undoes: a file backed
// up or added, or a folder made. Without one, nothing in the program folder
// was changed.
bool journalRecordsChanges(const std::vector<std::string> &lines);
// True when the lines hold "END" or "ROLLEDBACK": the update they record is
// over, and nothing in them is left to undo.
bool journalIsClosed(const std::vector<std::string> &lines);

} // namespace updater
