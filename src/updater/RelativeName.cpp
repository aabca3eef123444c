/*
 * Turns relative names into one comparable form, and makes names fit to print. The first job
 * refuses a name that breaks its rules, while the printing functions take any name and replace or
 * cut what does not fit. Both measure against longestJournalName, counted in bytes.
 */
#include "updater/RelativeName.h"

#include "updater/JournalBound.h"

namespace updater {

namespace {

bool hasDriveLetter(const std::string &name)
{
    return name.size() > 1 && name[1] == ':';
}

} // namespace

bool normalRelativeName(const std::string &name, std::string &normal)
{
    if (name.empty() || name[0] == '/' || name[0] == '\\' || hasDriveLetter(name))
        return false;
    for (const char c : name) {
        if (static_cast<unsigned char>(c) < 32 || c == '\\')
            return false;
    }
    std::string joined;
    std::size_t start = 0;
    // A trailing slash leaves start equal to the size and gives one last empty part, so "a//./b/"
    // becomes "a/b".
    while (start <= name.size()) {
        const std::size_t end = name.find('/', start);
        if ((end == std::string::npos ? name.size() : end) - start > longestJournalName)
            return false;
        const std::string part = name.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (part == "..")
            return false;
        if (!part.empty() && part != ".")
            joined += joined.empty() ? part : "/" + part;
        if (joined.size() > longestJournalName)
            return false;
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    // "./C:x" must not become a drive letter once its first part is gone.
    if (joined.empty() || hasDriveLetter(joined))
        return false;
    // Set only on success: a refused name leaves the caller's string as it was.
    normal = joined;
    return true;
}

std::string printableName(const std::string &name)
{
    std::string shown = name;
    for (char &c : shown) {
        if (static_cast<unsigned char>(c) < 32)
            c = '?';
    }
    return shown;
}

std::string shownName(const std::string &name)
{
    if (name.size() <= longestJournalName)
        return printableName(name);
    std::size_t kept = longestJournalName;
    // name[kept] is the first byte cut off; while it is a UTF-8 continuation byte (10xxxxxx), the
    // cut moves back to the character's start.
    while (kept > 0 && (static_cast<unsigned char>(name[kept]) & 0xC0) == 0x80)
        --kept;
    return printableName(name.substr(0, kept)) + "\u2026";
}

} // namespace updater
