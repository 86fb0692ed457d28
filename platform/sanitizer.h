// YZ_ADDRESS_SANITIZER is 1 in a build under AddressSanitizer, as gcc and clang each
// announce it: code that must not run there (its own allocator, huge allocations) asks.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define YZ_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define YZ_ADDRESS_SANITIZER 1
#endif
#endif
