// Directory enumeration over opendir/readdir.
#include "platform/findfile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <new>
#include <string>

#include "platform/border.h"
#include "platform/codepage.h"
#include "platform/fileapi.h"
#include "platform/mbcs.h"
#include "platform/systime.h"

namespace {

// Lists a directory in the Win32 manner. The pattern is split at its last '/': the folder part is
// opened, and the rest is kept as a wildcard in a search object behind the handle. The first and
// the later calls pull entries through one helper, which converts each name to the ANSI code page,
// matches it and fills the caller's record. The position is that of the open DIR, so entries come
// in readdir order, unsorted. Separate functions turn the file times into local time and calendar
// fields.
constexpr int64_t kEpochDifference = 11644473600;  // seconds from 1601 to 1970
constexpr int64_t kTicksPerSecond = 10000000;

// Characters of different lengths are never equal. Single bytes fold ASCII capitals by adding 32
// ('A' 65 becomes 'a' 97); longer characters must agree byte for byte.
bool SameChar(const char* a, size_t al, const char* b, size_t bl) {
  if (al != bl) return false;
  if (al == 1) {
    auto x = static_cast<unsigned char>(*a), y = static_cast<unsigned char>(*b);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
    return x == y;
  }
  return memcmp(a, b, al) == 0;
}

// Glob match with backtracking to the last '*' only: linear in practice, never
// exponential. end bounds the pattern.
bool Match(const char* p, const char* pend, const char* n, UINT acp) {
  // The place to resume after a mismatch: just past the last '*', and the name from where that '*'
  // began. Earlier stars need no second try, since the last one can take any characters they
  // could.
  const char* starP = nullptr;
  const char* starN = nullptr;
  while (*n) {
    if (p < pend && *p == '*') {
      starP = ++p;
      starN = n;
      continue;
    }
    size_t nl = AcpCharLength(n, acp);
    if (p < pend) {
      if (*p == '?') {
        ++p;
        n += nl;
        continue;
      }
      size_t pl = AcpCharLength(p, acp);
      // pend may lie before the pattern's NUL, so a character that would reach across it does not
      // count as a match.
      if (p + pl <= pend && SameChar(p, pl, n, nl)) {
        p += pl;
        n += nl;
        continue;
      }
    }
    if (!starP) return false;
    // The '*' takes one more whole character and matching restarts behind it. For "*b" and "abb"
    // the first b matches but leaves a b over, so the '*' grows to "ab" and the last b ends the
    // match.
    starN += AcpCharLength(starN, acp);
    n = starN;
    p = starP;
  }
  while (p < pend && *p == '*') ++p;
  return p == pend;
}

FILETIME FromTimespec(const struct timespec& ts) {
  // 1970 gives 11644473600 * 10000000 = 116444736000000000 ticks; a time before 1601 becomes 0.
  int64_t ticks = (static_cast<int64_t>(ts.tv_sec) + kEpochDifference) * kTicksPerSecond + ts.tv_nsec / 100;
  if (ticks < 0) ticks = 0;
  auto u = static_cast<uint64_t>(ticks);
  return {static_cast<DWORD>(u), static_cast<DWORD>(u >> 32)};
}

uint64_t Ticks(const FILETIME& ft) {
  return (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}

// Owns the DIR, and through it the descriptor given to fdopendir. Descriptor gives -1, so
// GetFileType refuses a search handle.
struct SearchObject final : KernelObject {
  ~SearchObject() override {
    if (dir) closedir(dir);
  }
  int Descriptor() const override { return -1; }
  DIR* dir = nullptr;
  std::string pattern;
  bool namesOnly = false;
};

// Fills data for the entry e, whose name in the ANSI code page is ansi.
void Fill(int dirfd, const struct dirent* e, const std::string& ansi, bool namesOnly, WIN32_FIND_DATAA* data) {
  const char* name = e->d_name;
  memset(data, 0, sizeof *data);
  memcpy(data->cFileName, ansi.c_str(), ansi.size() + 1);  // the caller checked that it fits
  // DT_LNK does not tell whether the target is a folder, so links go on to the status call.
  if (namesOnly && e->d_type != DT_UNKNOWN && e->d_type != DT_LNK) {
    data->dwFileAttributes = e->d_type == DT_DIR ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE;
    return;
  }
  struct stat st;
  // known stays false when only the link itself could be read, which leaves the times at the zeros
  // set above.
  bool known = fstatat(dirfd, name, &st, 0) == 0;
  if (!known && fstatat(dirfd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
    data->dwFileAttributes = FILE_ATTRIBUTE_NORMAL;
    return;
  }
  DWORD a = 0;
  if (S_ISDIR(st.st_mode)) a |= FILE_ATTRIBUTE_DIRECTORY;
  else a |= FILE_ATTRIBUTE_ARCHIVE;
  if (!(st.st_mode & S_IWUSR)) a |= FILE_ATTRIBUTE_READONLY;
  if (name[0] == '.' && name[1] && strcmp(name, "..") != 0) a |= FILE_ATTRIBUTE_HIDDEN;
  data->dwFileAttributes = a;
  auto size = static_cast<uint64_t>(st.st_size);
  data->nFileSizeLow = static_cast<DWORD>(size);
  data->nFileSizeHigh = static_cast<DWORD>(size >> 32);
  if (known) {
    data->ftLastWriteTime = FromTimespec(st.st_mtim);
    data->ftLastAccessTime = FromTimespec(st.st_atim);
    data->ftCreationTime = FromTimespec(st.st_ctim);
  }
}

// The next entry of the search that matches, or false at the end.
bool Next(SearchObject* s, WIN32_FIND_DATAA* data) {
  UINT acp = GetACP();
  const char* p = s->pattern.c_str();
  const char* pend = p + s->pattern.size();
  // "a.*" also matches "a": the extension part may be absent.
  bool optionalExtension = s->pattern.size() >= 2 && pend[-2] == '.' && pend[-1] == '*';
  for (;;) {
    errno = 0;
    struct dirent* e = readdir(s->dir);
    if (!e) return false;
    // The system's UTF-8 name as the caller spells it, in the ANSI code page.
    const std::string name = FromSystemText(e->d_name, strlen(e->d_name));
    // A name that does not fit in cFileName with its NUL is skipped, not cut, so Fill can copy it
    // whole.
    if (name.size() >= sizeof data->cFileName) continue;
    const char* n = name.c_str();
    // Without its last two characters "a.*" is "a", and "*.*" is "*", which is how it finds names
    // that have no dot.
    if (Match(p, pend, n, acp) || (optionalExtension && Match(p, pend - 2, n, acp))) {
      Fill(dirfd(s->dir), e, name, s->namesOnly, data);
      return true;
    }
  }
}

}  // namespace

bool WildcardMatch(const char* pattern, const char* name) {
  if (!pattern || !name) return false;
  size_t n = strlen(pattern);
  UINT acp = GetACP();
  if (Match(pattern, pattern + n, name, acp)) return true;
  return n >= 2 && pattern[n - 2] == '.' && pattern[n - 1] == '*' && Match(pattern, pattern + n - 2, name, acp);
}

HANDLE FindFirstFileA(const char* pattern, WIN32_FIND_DATAA* data) {
  return FindFirstFileExA(pattern, 0, data, 0, nullptr, 0);
}

HANDLE FindFirstFileExA(const char* pattern, int, WIN32_FIND_DATAA* data, int, void*, DWORD flags) {
  if (!pattern || !data || !*pattern) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  const char* slash = strrchr(pattern, '/');
  // "/a/b*" gives "/a"; "/b*" keeps the slash itself, as an empty folder name would not open the
  // root.
  std::string dir = slash ? std::string(pattern, slash == pattern ? 1 : static_cast<size_t>(slash - pattern)) : ".";
  const char* last = slash ? slash + 1 : pattern;
  if (!*last) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  auto* s = new (std::nothrow) SearchObject;
  if (!s) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return INVALID_HANDLE_VALUE;
  }
  s->pattern = last;
  s->namesOnly = flags & FIND_FIRST_EX_NAMES_ONLY;
  int fd = open(ToSystemText(dir.data(), dir.size()).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) s->dir = fdopendir(fd);
  if (!s->dir) {
    // Until fdopendir succeeds the descriptor must be closed here; afterwards closedir in the
    // destructor closes it.
    if (fd >= 0) close(fd);
    delete s;
    SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  if (!Next(s, data)) {
    delete s;
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  SetLastError(ERROR_SUCCESS);
  return HandleOf(s);
}

BOOL FindNextFileA(HANDLE search, WIN32_FIND_DATAA* data) {
  auto* s = dynamic_cast<SearchObject*>(ObjectOf(search));
  if (!s || !data) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (!Next(s, data)) {
    SetLastError(ERROR_NO_MORE_FILES);
    return FALSE;
  }
  return TRUE;
}

BOOL FindClose(HANDLE search) {
  // The type check keeps this from closing a handle of another kind.
  if (!dynamic_cast<SearchObject*>(ObjectOf(search))) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return CloseHandle(search);
}

BOOL FileTimeToLocalFileTime(const FILETIME* utc, FILETIME* local) {
  if (!utc || !local) return FALSE;
  uint64_t ticks = Ticks(*utc);
  time_t t = static_cast<time_t>(static_cast<int64_t>(ticks / kTicksPerSecond) - kEpochDifference);
  struct tm tm;
  if (!localtime_r(&t, &tm)) return FALSE;
  // tm_gmtoff is in seconds, negative west of UTC; nine hours east adds 32400 * 10000000 ticks.
  // Shifting the ticks themselves keeps the fraction of a second.
  int64_t shifted = static_cast<int64_t>(ticks) + static_cast<int64_t>(tm.tm_gmtoff) * kTicksPerSecond;
  if (shifted < 0) return FALSE;
  auto u = static_cast<uint64_t>(shifted);
  *local = {static_cast<DWORD>(u), static_cast<DWORD>(u >> 32)};
  return TRUE;
}

BOOL FileTimeToSystemTime(const FILETIME* ft, SYSTEMTIME* st) {
  if (!ft || !st) return FALSE;
  uint64_t ticks = Ticks(*ft);
  // With the top bit set the value would be negative as a signed 64-bit count.
  if (ticks >= 0x8000000000000000ull) return FALSE;
  time_t t = static_cast<time_t>(static_cast<int64_t>(ticks / kTicksPerSecond) - kEpochDifference);
  struct tm tm;
  if (!gmtime_r(&t, &tm) || tm.tm_year + 1900 > 30827) return FALSE;
  // A millisecond is 10000 ticks: 12345678 ticks are 1 second and 234 ms.
  SystemTimeFromTm(tm, static_cast<WORD>((ticks / 10000) % 1000), st);
  return TRUE;
}
