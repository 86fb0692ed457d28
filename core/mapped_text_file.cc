// Line reader over a mapped file.
#include "core/mapped_text_file.h"

#include <cstring>

#include "platform/byte_search.h"
#include "platform/fileapi.h"

MappedTextFile::MappedTextFile() = default;

MappedTextFile::~MappedTextFile() { Close(); }

void MappedTextFile::Open(const char* path) {
  Close();
  size = 0;
  position = 0;
  back = 0;
  backDone = true;
  line.clear();
  file.reset(CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  size = -1;
  if (!file.valid()) return;
  DWORD high = 0;
  DWORD low = GetFileSize(file.get(), &high);
  if (low == INVALID_FILE_SIZE && high == 0) return;
  size = static_cast<int64_t>((static_cast<uint64_t>(high) << 32) | low);
  if (size == 0) return;
  mapping.reset(CreateFileMappingA(file.get(), nullptr, PAGE_READONLY, 0, 0, nullptr));
  if (!mapping.valid()) return;
  view = static_cast<const char*>(MapViewOfFile(mapping.get(), FILE_MAP_READ, 0, 0, 0));
}

char* MappedTextFile::NextLine(bool skipLeadingSpaces) {
  const uint64_t end = static_cast<uint64_t>(size);
  if (!view || size <= 0 || position >= end) return nullptr;
  uint64_t from = position;
  if (skipLeadingSpaces)
    while (from < end && view[from] == ' ') ++from;
  uint64_t p = from;
  while (p < end && view[p] != '\r' && view[p] != '\n') ++p;
  line.assign(view + from, static_cast<size_t>(p - from));
  position = p + 1;  // past the line end
  if (position < end && view[position] == '\n') ++position;
  return line.data();
}

bool MappedTextFile::NextRawLine(const char** text, size_t* length) {
  const uint64_t end = static_cast<uint64_t>(size);
  if (!view || size <= 0 || position >= end) return false;
  const char* p = view + position;
  const size_t rest = static_cast<size_t>(end - position);
  const char* lf = static_cast<const char*>(memchr(p, '\n', rest));
  size_t n = lf ? static_cast<size_t>(lf - p) : rest;
  position += n + (lf ? 1 : 0);
  if (const void* cr = memchr(p, '\r', n)) n = static_cast<size_t>(static_cast<const char*>(cr) - p);
  *text = p;
  *length = n;
  return true;
}

void MappedTextFile::StartBackward() {
  back = view && size > 0 ? static_cast<uint64_t>(size) : 0;
  backDone = back == 0;
  // One line end at the very end of the file ends the last line; it starts none.
  if (back >= 2 && view[back - 2] == '\r' && view[back - 1] == '\n')
    back -= 2;
  else if (back >= 1 && (view[back - 1] == '\n' || view[back - 1] == '\r'))
    back -= 1;
}

char* MappedTextFile::PrevLine(size_t* length) {
  if (!view || backDone) return nullptr;
  const uint64_t max = static_cast<uint64_t>(kLineMax);
  // The nearest line end before back, looked for among the kLineMax + 1 bytes before
  // it: a line that fits the buffer has its line end (or the file's start) in there.
  const uint64_t lo = back > max ? back - max - 1 : 0;
  const char* w = view + lo;
  const char* lf = static_cast<const char*>(FindLastByte(w, '\n', static_cast<size_t>(back - lo)));
  const char* from = lf ? lf + 1 : w;
  const char* cr =
      static_cast<const char*>(FindLastByte(from, '\r', static_cast<size_t>(view + back - from)));
  const char* cut = cr ? cr : lf;
  const uint64_t start = cut ? static_cast<uint64_t>(cut - view) + 1 : back > max ? back - max : 0;
  const size_t n = static_cast<size_t>(back - start);
  line.assign(view + start, n);
  if (length) *length = n;
  if (start == 0) {
    backDone = true;
  } else if (cut) {
    // Step over the line end before this line: LF, CR, or CR LF as one.
    back = start - 1;
    if (view[back] == '\n' && back > 0 && view[back - 1] == '\r') --back;
  } else {
    back = start;  // a long line goes on with its previous piece
  }
  return line.data();
}

void MappedTextFile::Close() {
  if (view) UnmapViewOfFile(view);
  view = nullptr;
  mapping.reset();
  file.reset();
}

