// ReadDir: directory listings, sorted by name or by time.
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "core/boundary.h"
#include "core/objects.h"
#include "files/sort.h"
#include "platform/codepage.h"
#include "platform/fileapi.h"
#include "platform/findfile.h"
#include "platform/systime.h"

namespace {

constexpr size_t kMaxPath = 511;  // a path and a directory part fit 512 bytes with the NUL
constexpr size_t kStampLength = 20;

// The last-write time as "YYYY/MM/DD hh:mm:ss " in local time; 20 spaces when the time
// is unknown or its year has not four digits (the name must start at offset 20).
void Stamp(const FILETIME& t, char out[kStampLength + 1]) {
  memset(out, ' ', kStampLength);
  out[kStampLength] = 0;
  if (t.dwLowDateTime == 0 && t.dwHighDateTime == 0) return;
  FILETIME local;
  SYSTEMTIME st;
  if (!FileTimeToLocalFileTime(&t, &local) || !FileTimeToSystemTime(&local, &st)) return;
  if (st.wYear < 1000 || st.wYear > 9999) return;
  char buf[64];
  int n = snprintf(buf, sizeof buf, "%d/%02d/%02d %02d:%02d:%02d ", st.wYear, st.wMonth, st.wDay, st.wHour,
                   st.wMinute, st.wSecond);
  if (n == static_cast<int>(kStampLength)) memcpy(out, buf, kStampLength);
}

}  // namespace

// dirname: a wildcard path, optionally followed by " :" and option letters (s ascending,
// S descending, t by time, T with the time stamp, D without directories). A path of
// more than 511 bytes is refused with an empty array, as is one that matches nothing.
HRESULT Yorozu::ReadDir(BSTR dirname, VARIANT* pvaVariant) {
  NarrowArg arg(dirname, CodePageValue());
  char* path = arg.text();
  bool descending = false, byTime = false, withStamp = false, noDirs = false;
  if (char* options = strstr(path, " :")) {
    for (const char* o = options + 2; *o; ++o) {
      if (*o == 'S') descending = true;
      else if (*o == 't') byTime = true;
      else if (*o == 'T') withStamp = true;
      else if (*o == 'D') noDirs = true;
    }
    *options = 0;
  }

  // Entry texts (stamp and name, each NUL-terminated) one after another.
  std::vector<char> texts;
  std::vector<size_t> starts;
  if (*path && strlen(path) <= kMaxPath) {
    WIN32_FIND_DATAA d;
    // Without t and T no time is needed: the listing then asks for names only.
    HANDLE h = FindFirstFileExA(path, FindExInfoBasic, &d, FindExSearchNameMatch, nullptr, byTime || withStamp ? 0 : FIND_FIRST_EX_NAMES_ONLY);
    if (h != INVALID_HANDLE_VALUE) {
      do {
        bool isDir = d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY;
        if (isDir && (noDirs || d.cFileName[0] == '.')) continue;
        char stamp[kStampLength + 1];
        if (byTime || withStamp) Stamp(d.ftLastWriteTime, stamp);
        else memset(stamp, ' ', sizeof stamp);  // never seen: the key and result are the name
        starts.push_back(texts.size());
        texts.insert(texts.end(), stamp, stamp + kStampLength);
        texts.insert(texts.end(), d.cFileName, d.cFileName + strlen(d.cFileName) + 1);
      } while (FindNextFileA(h, &d));
      FindClose(h);
    }
  }
  std::vector<char*> entries(starts.size());
  for (size_t i = 0; i < starts.size(); ++i) entries[i] = texts.data() + starts[i];
  SortStrings(entries.data(), entries.size(), descending, byTime ? 0 : kStampLength, byTime ? 19 : 0);
  std::vector<TextPiece> pieces(entries.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    const char* from = withStamp ? entries[i] : entries[i] + kStampLength;
    pieces[i] = {from, strlen(from)};
  }
  return StringArrayResult(pvaVariant, pieces.data(), pieces.size(), CodePageValue());
}
