// Whether this unit is compiled with AddressSanitizer, the same way under GCC and clang.
// GCC names it with __SANITIZE_ADDRESS__; clang 14 only through __has_feature.
// Rules: DIRU_ADDRESS_SANITIZER is defined (as 1) or not at all; test it with #if defined(...).
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define DIRU_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define DIRU_ADDRESS_SANITIZER 1
#endif
#endif
