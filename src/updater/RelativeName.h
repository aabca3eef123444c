#pragma once

#include <string>

namespace updater {

// Brings a relative name from a plan or a journal to the one form that every
// use and comparison sees: "." parts and empty parts dropped, "/" between the
// parts. False for a name that could leave the folder it is relative to or
// that names nothing: a byte below 32 (NUL included), a ".." part, a leading
// "/" or backslash, a backslash anywhere, a drive letter, no part left, or a
// form longer than any path (longestJournalName), which no journal line
// holds.
bool normalRelativeName(const std::string &name, std::string &normal);

// The name with every byte below 32 shown as "?", for messages and the lines
// of the result file.
std::string printableName(const std::string &name);
// The same, cut at a whole character past the longest a path can be, and
// "…" after it: a plan may list a name as long as the plan, and the result
// file that tells it is read within a small bound.
std::string shownName(const std::string &name);

} // namespace updater
