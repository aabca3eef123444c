#pragma once

// The installer's scratch files in the program folder, which hold files of
// the old program under any name a file can have: the installer removes only
// a file it made, by the exact name it made, and makes none under a name it
// could not tell again. Header-only: the program's write test is this one.

#include "updater/JournalBound.h"

#include <cerrno>
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

namespace updater {

// A new token of scratchTokenLength lowercase hex digits, which the step
// writes to its journal before it makes the first scratch file named by it.
inline std::string newScratchToken()
{
    unsigned char bytes[scratchTokenLength / 2] = {};
    std::size_t have = 0;
    while (have < sizeof bytes) {
        const ssize_t got = ::getrandom(bytes + have, sizeof bytes - have, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        have += std::size_t(got);
    }
    if (have < sizeof bytes) {
        // A system without a source of randomness still gets a name that
        // differs from one run to the next.
        timespec now{};
        ::clock_gettime(CLOCK_REALTIME, &now);
        std::uint64_t mixed = std::uint64_t(now.tv_nsec) ^ (std::uint64_t(now.tv_sec) << 20) ^ std::uint64_t(::getpid());
        for (unsigned char &byte : bytes) {
            mixed = mixed * 6364136223846793005ULL + 1442695040888963407ULL;
            byte = static_cast<unsigned char>(mixed >> 56);
        }
    }
    static const char digits[] = "0123456789abcdef";
    std::string token;
    for (const unsigned char byte : bytes) {
        token += digits[byte >> 4];
        token += digits[byte & 15];
    }
    return token;
}

inline bool isScratchToken(std::string_view text)
{
    if (text.size() != scratchTokenLength)
        return false;
    for (const char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

// 0 when this process can make a file in the folder open as `folder`, else
// the error number of the try. The test file has no name, so nothing of it
// stays whatever stops the test, and no entry of the folder is opened or
// removed. A file system without such files gets a file of a new name of
// its own, made only where nothing stands and removed at once.
inline int writeTestOfFolder(int folder)
{
    int fd = ::openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ::close(fd);
        return 0;
    }
    if (errno != EOPNOTSUPP && errno != EISDIR)
        return errno;
    for (int attempt = 0; attempt < 4; ++attempt) {
        const std::string name = "\\.inkvane-write-test-" + newScratchToken();
        fd = ::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::close(fd);
            ::unlinkat(folder, name.c_str(), 0);
            return 0;
        }
        if (errno != EEXIST)
            return errno;
    }
    return EEXIST;
}

} // namespace updater
