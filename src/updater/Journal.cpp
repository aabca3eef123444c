#include "updater/Journal.h"

#include "updater/CrashPoints.h"
#include "updater/FolderHandle.h"
#include "updater/UpdatePlan.h"

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace updater {

Journal::Journal(const FolderHandle &folder, const std::string &name, Mode mode)
    : m_fd(folder.openFile(name, O_WRONLY | O_CREAT | (mode == Create ? O_TRUNC : O_APPEND)))
{
}

Journal::~Journal()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

void Journal::write(const std::string &tag, const std::string &name)
{
    if (m_fd < 0)
        return;
    const std::string line = name.empty() ? tag + '\n' : tag + ' ' + name + '\n';
    std::size_t done = 0;
    while (done < line.size()) {
        const ssize_t written = ::write(m_fd, line.data() + done, line.size() - done);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            break;
        done += std::size_t(written);
    }
    fileOperationDone();
    journalLineWritten();
}

std::vector<std::string> Journal::read(const FolderHandle &folder, const std::string &name)
{
    std::vector<std::string> lines;
    std::string text;
    if (!folder.readFile(name, text))
        return lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = trim(text.substr(start, end - start));
        if (!line.empty())
            lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

} // namespace updater
