#pragma once

#include <string>
#include <vector>

namespace updater {

class FolderHandle;

// The file step's journal: one line per change, each handed to the system
// before the next change is made. The file is opened by name inside its
// folder and never through a link.
class Journal
{
public:
    enum Mode { Create, Append };

    Journal(const FolderHandle &folder, const std::string &name, Mode mode);
    Journal(const Journal &) = delete;
    Journal &operator=(const Journal &) = delete;
    ~Journal();

    bool isOpen() const { return m_fd >= 0; }
    // The tag, then a space and the name when there is one.
    void write(const std::string &tag, const std::string &name = std::string());

    // The lines, trimmed, empty ones dropped; none for a missing or
    // unreadable journal.
    static std::vector<std::string> read(const FolderHandle &folder, const std::string &name);

private:
    int m_fd = -1;
};

} // namespace updater
