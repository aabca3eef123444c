#include "firmware/native/NativeMessageText.h"

#include <charconv>

namespace FirmwareMirror::NativePlanning {

void appendFixedText(std::string &out, double value)
{
    // Large enough for the widest double in fixed notation.
    char buffer[400];
    const std::to_chars_result result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 6);
    out.append(buffer, result.ptr);
}

} // namespace FirmwareMirror::NativePlanning
