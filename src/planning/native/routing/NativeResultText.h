#pragma once

#include <cstdint>
#include <string>

// The text form shared by the result records of routing, assembly and
// blending: classic locale, so the output never depends on the user's
// language settings.
namespace FiberInkvane::NativeGeometry {

// An index with all bits set means "no index".
constexpr std::uint64_t kNoIndex = ~std::uint64_t(0);

// 17 significant digits in general notation: enough to read the same
// double back.
std::string resultDoubleText(double value);
// Six significant digits, the stream's default, for numbers quoted in messages.
std::string messageDoubleText(double value);
// Unsigned decimal, or "none" for kNoIndex.
std::string resultIndexText(std::uint64_t index);
std::string resultFlagText(bool flag);

} // namespace FiberInkvane::NativeGeometry
