// The format check of a printf-like function, as the C library of the build formats:
// glibc's here; on Windows the C99 printf the build takes (__USE_MINGW_ANSI_STDIO),
// which knows %zu and %lld, not the old runtime's.
#pragma once

#if defined(__MINGW32__)
#include <stdio.h>
#define YZ_PRINTF_FORMAT(fmt, args) __attribute__((format(__MINGW_PRINTF_FORMAT, fmt, args)))
#else
#define YZ_PRINTF_FORMAT(fmt, args) __attribute__((format(printf, fmt, args)))
#endif
