/*
 * Turns numbers, indices and flags into fixed text, with both double formats going through one
 * stream helper and differing only in precision.
 */
#include "planning/native/routing/NativeResultText.h"

#include <locale>
#include <sstream>

namespace FiberInkvane::NativeGeometry {

namespace {

std::string nativeResultDoubleWithPrecision(double value, int precision)
{
    std::ostringstream stream;
    // A new stream takes the global locale, which may print a decimal comma, so the classic one is
    // set before writing.
    stream.imbue(std::locale::classic());
    stream.precision(precision);
    stream << value;
    return stream.str();
}

} // namespace

std::string resultDoubleText(double value)
{
    return nativeResultDoubleWithPrecision(value, 17);
}

std::string messageDoubleText(double value)
{
    return nativeResultDoubleWithPrecision(value, 6);
}

std::string resultIndexText(std::uint64_t index)
{
    return index == kNoIndex ? std::string("none") : std::to_string(index);
}

std::string resultFlagText(bool flag)
{
    return flag ? std::string("true") : std::string("false");
}

} // namespace FiberInkvane::NativeGeometry
