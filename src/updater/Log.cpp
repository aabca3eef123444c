/*
 * Opens the log in the constructor and then writes each message straight to its descriptor, with
 * no buffer to flush. Any failure on the way ends in silence, so logging can't stop a job.
 */
#include "updater/Log.h"

#include "updater/FolderHandle.h"

#include <cerrno>
#include <ctime>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

namespace updater {

Log::Log(const std::filesystem::path &path)
{
    // A path such as "logs/" has no file name and leaves the descriptor at -1.
    if (path.empty() || !path.has_filename())
        return;
    // A folder that can't be made isn't reported here.
    std::error_code ignored;
    if (path.has_parent_path())
        std::filesystem::create_directories(path.parent_path(), ignored);
    m_fd = FolderHandle::open(path.parent_path())
               .openFile(path.filename().string(), O_WRONLY | O_CREAT | O_APPEND, 0644);
}

Log::~Log()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

void Log::line(const std::string &message) const
{
    if (m_fd < 0)
        return;
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
    const std::string text = std::string(stamp) + "  " + message + '\n';
    // Not through the write seam: a log line that is lost changes nothing.
    std::size_t done = 0;
    // A write may take only part of the text, so the next one continues at `done`.
    while (done < text.size()) {
        const ssize_t written = ::write(m_fd, text.data() + done, text.size() - done);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        done += std::size_t(written);
    }
}

} // namespace updater
