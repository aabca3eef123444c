// The installer's crash points, built only into the tests' copy of it: the
// process kills itself at a point the test names in its environment, as a
// power cut or a killed task would stop it.
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

namespace {

int crashNumber(const char *name)
{
    const char *value = std::getenv(name);
    return value ? std::atoi(value) : 0;
}

void crashAfter(const char *name, int &count)
{
    const int after = crashNumber(name);
    if (after > 0 && ++count == after)
        std::raise(SIGKILL);
}

int journalLinesWritten = 0;
int restoresDone = 0;
int fileOperationsDone = 0;

} // namespace

void inkvaneUpdaterJournalHook()
{
    crashAfter("INKVANE_CRASH_AFTER_JOURNAL_LINE", journalLinesWritten);
}

void inkvaneUpdaterRestoreHook()
{
    crashAfter("INKVANE_CRASH_AFTER_RESTORE", restoresDone);
}

// Counts every change to a file or folder: made, written, renamed, removed.
void inkvaneUpdaterFileOperationHook()
{
    crashAfter("INKVANE_CRASH_AFTER_FILE_OPERATION", fileOperationsDone);
}

// Stops while the temporary copy of the named file is only half written.
void inkvaneUpdaterPendingCopyHook(const std::filesystem::path &pending, const std::filesystem::path &target)
{
    const char *name = std::getenv("INKVANE_CRASH_IN_COPY_OF");
    if (!name || target.filename() != name)
        return;
    std::error_code error;
    const auto size = std::filesystem::file_size(pending, error);
    if (!error)
        std::filesystem::resize_file(pending, size / 2, error);
    std::raise(SIGKILL);
}
