#pragma once

// The sizes that the installer reads the updates folder's files within.
// Header-only and free of Qt and of the file system: the program includes it
// too and reads the same files with the same bounds, so the two can never
// disagree on which file is readable.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string_view>

namespace updater {

// A plan beyond this size is not one the application wrote; it is refused
// as unreadable. It holds a release of 100,000 files of 200-byte names that
// each replace an installed file (a "new" and an "old" line each, 41 MB),
// with room to spare.
constexpr std::size_t planSizeLimit = std::size_t(64) << 20;
// The application writes the keys that end a job (install, result, log, exe,
// pid, from, to) before the file lists, so they are found here even in a
// plan past its bound.
constexpr std::size_t planHeadLimit = 64 * 1024;
// A result file holds a few short lines.
constexpr std::size_t resultSizeLimit = 64 * 1024;
// The journal bound of earlier installers; no journal bound is below it.
constexpr std::size_t earlierJournalSizeLimit = 1024 * 1024;

// The bound of the journal that a plan's file step may write, from the
// plan's listed names (each trimmed as the plan reader trims it): at most two
// lines for every name and one for every folder on the way to a new one, each
// no longer than the longest name with its tag, a space and a line end, and a
// few closing lines; never less than the bound of earlier installers.
class JournalBound
{
public:
    void addNew(std::string_view name)
    {
        add(name);
        m_lines += std::uintmax_t(std::count(name.begin(), name.end(), '/'));
    }
    void addOld(std::string_view name) { add(name); }

    std::size_t limit() const
    {
        const std::uintmax_t limit = m_lines * (m_longest + 3);
        return std::size_t(
            std::min<std::uintmax_t>(std::max<std::uintmax_t>(limit, earlierJournalSizeLimit),
                                     std::numeric_limits<std::size_t>::max()));
    }

private:
    void add(std::string_view name)
    {
        m_lines += 2;
        m_longest = std::max<std::uintmax_t>(m_longest, name.size());
    }

    std::uintmax_t m_lines = 16;
    std::uintmax_t m_longest = 16;
};

} // namespace updater
