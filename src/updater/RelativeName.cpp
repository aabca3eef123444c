#include "updater/RelativeName.h"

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
    while (start <= name.size()) {
        const std::size_t end = name.find('/', start);
        const std::string part = name.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (part == "..")
            return false;
        if (!part.empty() && part != ".")
            joined += joined.empty() ? part : "/" + part;
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    // "./C:x" must not become a drive letter once its first part is gone.
    if (joined.empty() || hasDriveLetter(joined))
        return false;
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

} // namespace updater
