#pragma once

// The journal's last line, as the installer and the program both read it
// and append to it. Header-only and free of Qt: the program includes it too,
// so that the two never disagree on where a line ends.
//
// Every line of a journal is written whole, its line feed with it, and is
// on the disk before the change it records is made. A last line without its
// line feed is one whose writing was cut short (a power cut, a crafted
// file): no change it would record was made, and no reader takes it. Only a
// closing line counts without it, since what it closes was done.

#include <cerrno>
#include <cstddef>
#include <string>
#include <string_view>

#include <sys/types.h>
#include <unistd.h>

namespace updater {

// "END" or "ROLLEDBACK", with the blanks that every reader trims.
inline bool isClosingLine(std::string_view line)
{
    const std::string_view blanks(" \t\r\n");
    const std::size_t first = line.find_first_not_of(blanks);
    if (first == std::string_view::npos)
        return false;
    line = line.substr(first, line.find_last_not_of(blanks) - first + 1);
    return line == "END" || line == "ROLLEDBACK";
}

// Readies the journal open as `fd` (for reading and appending), `size`
// bytes long, for a line appended at its end, so that the line begins a line
// of its own: a last line cut short is cut away (`size` becomes the length
// of what is left), and a closing line that lacks its line feed keeps its
// place and gets one, which `lead` holds for the caller to write before its
// line. 0 or the error number.
inline int prepareToAppendLine(int fd, off_t &size, std::string &lead)
{
    lead.clear();
    if (size <= 0)
        return 0;
    const auto readAt = [fd](char *into, std::size_t length, off_t at) {
        std::size_t got = 0;
        while (got < length) {
            const ssize_t more = ::pread(fd, into + got, length - got, at + off_t(got));
            if (more < 0 && errno == EINTR)
                continue;
            if (more <= 0)
                return more < 0 ? errno : EIO;
            got += std::size_t(more);
        }
        return 0;
    };
    char last = 0;
    if (const int error = readAt(&last, 1, size - 1))
        return error;
    if (last == '\n')
        return 0;
    // Back to the line feed before the unfinished line, a piece at a time.
    off_t lineStart = 0;
    char piece[4096];
    for (off_t end = size; end > 0 && lineStart == 0;) {
        const off_t begin = end > off_t(sizeof piece) ? end - off_t(sizeof piece) : 0;
        if (const int error = readAt(piece, std::size_t(end - begin), begin))
            return error;
        for (off_t at = end - begin; at-- > 0;) {
            if (piece[at] == '\n') {
                lineStart = begin + at + 1;
                break;
            }
        }
        end = begin;
    }
    constexpr off_t longestClosing = 64;
    if (size - lineStart <= longestClosing) {
        char tail[longestClosing];
        if (const int error = readAt(tail, std::size_t(size - lineStart), lineStart))
            return error;
        if (isClosingLine(std::string_view(tail, std::size_t(size - lineStart)))) {
            lead = "\n";
            return 0;
        }
    }
    if (::ftruncate(fd, lineStart) != 0)
        return errno;
    size = lineStart;
    return 0;
}

} // namespace updater
