#pragma once

#include <filesystem>
#include <string>

namespace updater {

// The installer's log, opened for appending by name inside its folder, never
// through a link, and closed on exec, so that no program the installer
// starts holds it. Lines are skipped when it could not be opened.
class Log
{
public:
    explicit Log(const std::filesystem::path &path);
    Log(const Log &) = delete;
    Log &operator=(const Log &) = delete;
    ~Log();

    bool isOpen() const { return m_fd >= 0; }
    // One line stamped with the local time, handed to the system at once.
    void line(const std::string &message) const;

private:
    int m_fd = -1;
};

} // namespace updater
