// The installer's crash points, built only into the tests' copy of it: the
// process kills itself at a point the test names in its environment, as a
// power cut or a killed task would stop it, or fails chosen writes as a full
// disk would.
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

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
int writesTried = 0;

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

// Counts every write to the journal, the result file and the copied files:
// INKVANE_FAIL_WRITE=N fails the N-th with ENOSPC, INKVANE_FAIL_WRITES_FROM=N
// the N-th and every one after it, as a disk that stays full. The file that
// INKVANE_FAIL_REPORT names is made when a write was failed, so that a test
// knows its number was reached.
int inkvaneUpdaterWriteFailureHook()
{
    ++writesTried;
    const int once = crashNumber("INKVANE_FAIL_WRITE");
    const int from = crashNumber("INKVANE_FAIL_WRITES_FROM");
    if (!(once > 0 && writesTried == once) && !(from > 0 && writesTried >= from))
        return 0;
    if (const char *report = std::getenv("INKVANE_FAIL_REPORT")) {
        const int fd = ::open(report, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd >= 0)
            ::close(fd);
    }
    return ENOSPC;
}

// INKVANE_RETRY_PAUSE_MS shortens the pause between two tries of a change,
// so that tables of failed writes run in little time.
int inkvaneUpdaterRetryPauseHook(int ms)
{
    const char *value = std::getenv("INKVANE_RETRY_PAUSE_MS");
    return value ? std::atoi(value) : ms;
}

// INKVANE_FAIL_JOURNAL_LINE=TAG fails every write of the journal lines with
// that tag with EIO, as a disk whose writes of that moment are lost.
int inkvaneUpdaterJournalLineFailureHook(const char *tag)
{
    const char *failing = std::getenv("INKVANE_FAIL_JOURNAL_LINE");
    return failing && std::strcmp(failing, tag) == 0 ? EIO : 0;
}

// INKVANE_SCRATCH_TOKEN names the scratch files of a step (16 hex digits),
// so that a test can put something where a copy is to be made.
const char *inkvaneUpdaterScratchTokenHook()
{
    return std::getenv("INKVANE_SCRATCH_TOKEN");
}
