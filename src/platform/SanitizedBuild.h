#pragma once

namespace Platform {

// Whether this build runs under the address sanitizer, whose shadow of the
// whole address space and allocator of its own change what a process may
// limit and replace.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool sanitizedBuild = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool sanitizedBuild = true;
#else
constexpr bool sanitizedBuild = false;
#endif
#else
constexpr bool sanitizedBuild = false;
#endif

} // namespace Platform
