// GMime is set up once per process, at the first call that needs it.
#pragma once

#include <gmime/gmime.h>

#include <mutex>

inline void InitGMime() {
  static std::once_flag once;
  std::call_once(once, [] { g_mime_init(); });
}
