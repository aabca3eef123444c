#pragma once

// The sizes that the installer reads the updates folder's files within.
// Header-only and free of Qt and of the file system: the program includes it
// too and reads the same files with the same bounds, so the two can never
// disagree on which file is readable.

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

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

#ifdef PATH_MAX
constexpr std::size_t systemPathLimit = PATH_MAX;
#else
constexpr std::size_t systemPathLimit = 4096;
#endif
// The longest relative name that a journal line holds: no path of the system
// is longer. A plan that lists a longer one is refused before its journal
// begins.
constexpr std::size_t longestJournalName = systemPathLimit - 1;
// No real release comes near this (one of 100,000 files of 200-byte names
// gives a journal of about 41 MB). A plan whose journal could grow past it
// is refused before its journal begins, and no journal is read past it.
constexpr std::size_t journalSizeTop = std::size_t(256) << 20;
// The length of the token that names a step's scratch files in the journal.
constexpr std::size_t scratchTokenLength = 16;
// What a file step writes besides the lines of its names: "BEGIN", the
// scratch token's line and "APPLIED".
constexpr std::size_t journalFixedSize = (sizeof("BEGIN\n") - 1) + (2 + scratchTokenLength + 1) + (sizeof("APPLIED\n") - 1);
// What is written after the file step: one closing line, "END" or
// "ROLLEDBACK" (the longer), by the job, a roll-back or the program's start.
constexpr std::size_t journalClosingRoom = sizeof("ROLLEDBACK\n") - 1;

// The bound of the journal that a plan's file step may write, from the
// plan's listed names (each trimmed as the plan reader trims it, in its one
// form: "." and empty parts dropped, at most longestJournalName bytes): a
// line for each folder on the way to a new name, counted once however many
// names it holds, two lines for each new name and for each old one that is
// not also new, each as long as its name with its tag, a space and a line
// end, and the step's fixed lines. The names are looked at only when the
// bound is read; they must live until then.
class JournalBound
{
public:
    void addNew(std::string_view name)
    {
        m_new.push_back(name);
        m_counted = false;
    }
    void addOld(std::string_view name)
    {
        m_old.push_back(name);
        m_counted = false;
    }

    // The largest journal that the step can leave open; once past
    // journalSizeTop the count stops and the plan is one to refuse.
    std::uintmax_t openSize() const
    {
        if (!m_counted)
            m_openSize = count();
        m_counted = true;
        return m_openSize;
    }
    bool pastTop() const { return openSize() > journalSizeTop; }
    // The size a reader takes the journal to: what the step can leave open,
    // never less than earlier installers' bound nor more than the top, and
    // one closing line, so that a journal at its bound is still read once a
    // roll-back has closed it.
    std::size_t limit() const
    {
        const std::uintmax_t open = std::min<std::uintmax_t>(
            std::max<std::uintmax_t>(openSize(), earlierJournalSizeLimit), journalSizeTop);
        return std::size_t(open) + journalClosingRoom;
    }

    // The name in its one form, cut at `longest` bytes; `made` keeps a form
    // that differs from the name.
    static std::string_view oneForm(std::string_view name, std::deque<std::string> &made,
                                    std::size_t longest = longestJournalName);

private:
    std::uintmax_t count() const;

    std::vector<std::string_view> m_new;
    std::vector<std::string_view> m_old;
    mutable std::uintmax_t m_openSize = 0;
    mutable bool m_counted = false;
};

inline std::string_view JournalBound::oneForm(std::string_view name, std::deque<std::string> &made, std::size_t longest)
{
    // A name is in its form when no part is empty or "."; past the cut only
    // a part that begins before it can change the form's first bytes.
    const std::string_view head = name.substr(0, std::min(name.size(), longest + 2));
    const bool normal = !head.empty() && head.front() != '/' && head.find("//") == std::string_view::npos
        && head.find("/./") == std::string_view::npos && head.substr(0, 2) != "./" && head != "."
        && (head.size() < name.size() || (head.back() != '/' && (head.size() < 2 || head.substr(head.size() - 2) != "/.")));
    if (normal)
        return name.substr(0, std::min(name.size(), longest));
    std::string form;
    for (std::size_t start = 0; start <= name.size() && form.size() < longest;) {
        const std::size_t end = std::min(name.find('/', start), name.size());
        const std::string_view part = name.substr(start, end - start);
        if (!part.empty() && part != ".") {
            if (!form.empty())
                form += '/';
            form.append(part.substr(0, longest));
        }
        start = end + 1;
    }
    form.resize(std::min(form.size(), longest));
    made.push_back(std::move(form));
    return made.back();
}

inline std::uintmax_t JournalBound::count() const
{
    const auto lineOf = [](std::string_view form) { return std::uintmax_t(form.size()) + 3; };
    std::deque<std::string> made;
    std::vector<std::string_view> forms;
    forms.reserve(m_new.size());
    std::uintmax_t size = journalFixedSize;
    for (const std::string_view name : m_new) {
        forms.push_back(oneForm(name, made));
        size += 2 * lineOf(forms.back());
    }
    // In byte order, the folders that a name shares with any name before it
    // are those it shares with the one right before it: each folder is
    // counted once, at the first name below it.
    std::sort(forms.begin(), forms.end());
    std::string_view previous;
    for (const std::string_view form : forms) {
        if (size > journalSizeTop)
            return size;
        const std::size_t common = std::size_t(
            std::mismatch(form.begin(), form.end(), previous.begin(), previous.end()).first - form.begin());
        for (std::size_t slash = form.find('/', common); slash != std::string_view::npos; slash = form.find('/', slash + 1))
            size += lineOf(form.substr(0, slash));
        previous = form;
    }
    for (const std::string_view name : m_old) {
        const std::string_view form = oneForm(name, made);
        if (!std::binary_search(forms.begin(), forms.end(), form))
            size += 2 * lineOf(form);
    }
    return size;
}

} // namespace updater
