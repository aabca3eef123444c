#pragma once

#include <filesystem>

// The tests' copy of the installer stops itself at these points, as a power
// cut or a killed task would, and fails chosen writes as a full disk would;
// the shipped installer has none of them.
#ifdef INKVANE_UPDATER_JOURNAL_HOOK
void inkvaneUpdaterJournalHook();
void inkvaneUpdaterRestoreHook();
void inkvaneUpdaterPendingCopyHook(const std::filesystem::path &pending, const std::filesystem::path &target);
void inkvaneUpdaterFileOperationHook();
int inkvaneUpdaterWriteFailureHook();
int inkvaneUpdaterRetryPauseHook(int ms);
int inkvaneUpdaterJournalLineFailureHook(const char *tag);
const char *inkvaneUpdaterScratchTokenHook();
#endif

#include <string>

namespace updater {

// After every journal line.
inline void journalLineWritten()
{
#ifdef INKVANE_UPDATER_JOURNAL_HOOK
    inkvaneUpdaterJournalHook();
#endif
}

// After every file put back, added file removed or created folder removed by
// a roll-back.
inline void restoreDone()
{
#ifdef INKVANE_UPDATER_JOURNAL_HOOK
    inkvaneUpdaterRestoreHook();
#endif
}

// While the temporary copy of a file is whole but not yet in place.
inline void pendingCopyWritten([[maybe_unused]] const std::filesystem::path &pending,
                               [[maybe_unused]] const std::filesystem::path &target)
{
#ifdef INKVANE_UPDATER_JOURNAL_HOOK
    inkvaneUpdaterPendingCopyHook(pending, target);
#endif
}

// After every change to a file or folder: made, written, renamed or removed.
inline void fileOperationDone()
{
#ifdef INKVANE_UPDATER_JOURNAL_HOOK
    inkvaneUpdaterFileOperationHook();
#endif
}

// Before every write to the journal, the result file or a copied file: the
// error number that the write is to fail with, 0 to let it through.
inline int injectedWriteFailure()
{
#ifdef INKVANE_UPDATER_JOURNAL_HOOK
    return inkvaneUpdaterWriteFailureHook();
#else
    return 0;
#endif
}

// Before every journal line: the error number that its write is to fail
// with, 0 to let it through.
inline int injectedJournalLineFailure([[maybe_unused]] const char *tag)
{
#ifdef INKVANE_UPDATER_JOURNAL_HOOK
    return inkvaneUpdaterJournalLineFailureHook(tag);
#else
    return 0;
#endif
}

// The pause between two tries of a change that failed.
inline int retryPauseMs(int ms)
{
#ifdef INKVANE_UPDATER_JOURNAL_HOOK
    return inkvaneUpdaterRetryPauseHook(ms);
#else
    return ms;
#endif
}

// The token that names a step's scratch files when a test chose one, so that
// it can stand something where a copy is to be made; empty otherwise.
inline std::string givenScratchToken()
{
#ifdef INKVANE_UPDATER_JOURNAL_HOOK
    const char *token = inkvaneUpdaterScratchTokenHook();
    return token ? token : "";
#else
    return {};
#endif
}

} // namespace updater
