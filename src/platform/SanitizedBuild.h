#pragma once

// Whether this build runs under the address sanitizer, whose shadow of the
// whole address space and allocator of its own change what a process may
// limit and replace. GCC names it with a macro; clang answers it as a
// feature alone, so code that must choose before compiling (which
// allocator to call) tests INKVANE_ADDRESS_SANITIZER, never the macro.
#if defined(__SANITIZE_ADDRESS__)
#define INKVANE_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define INKVANE_ADDRESS_SANITIZER 1
#endif
#endif
#ifndef INKVANE_ADDRESS_SANITIZER
#define INKVANE_ADDRESS_SANITIZER 0
#endif

namespace Platform {

constexpr bool sanitizedBuild = INKVANE_ADDRESS_SANITIZER != 0;

} // namespace Platform
