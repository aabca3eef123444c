#pragma once

#include <string>

namespace FirmwareMirror::NativePlanning {

// Appends value as printf's "%f" writes it in the C locale (six decimals),
// whatever locale the process has set: the planner's messages are compared
// as text.
void appendFixedText(std::string &out, double value);

} // namespace FirmwareMirror::NativePlanning
