// Line reader over a mapped file.
#include "core/mapped_text_file.h"

#include "platform/fileapi.h"

MappedTextFile::MappedTextFile() : file(INVALID_HANDLE_VALUE) {}

MappedTextFile::~MappedTextFile() { Close(); }

void MappedTextFile::Open(const char* path) {
  Close();
  mapping = nullptr;
  view = nullptr;
  size = 0;
  position = 0;
  line[0] = 0;
  file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                     OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  size = -1;
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD high = 0;
  DWORD low = GetFileSize(file, &high);
  if (low == INVALID_FILE_SIZE && high == 0) return;
  size = static_cast<int64_t>((static_cast<uint64_t>(high) << 32) | low);
  if (size == 0) return;
  mapping = CreateFileMappingA(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
  if (!mapping) return;
  view = static_cast<const char*>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0));
}

char* MappedTextFile::NextLine(bool skipLeadingSpaces) {
  const uint64_t end = static_cast<uint64_t>(size);
  if (!view || size <= 0 || position >= end) return nullptr;
  int stored = 0;
  uint64_t p = position;
  while (p < end && stored < kLineMax) {
    char c = view[p];
    if (c == '\r' || c == '\n') break;
    ++p;
    if (skipLeadingSpaces && stored == 0 && c == ' ') continue;
    line[stored++] = c;
  }
  line[stored] = 0;
  position = p + 1;  // past the line end, or the byte after a full piece
  if (position < end && view[position] == '\n') ++position;
  return line;
}

void MappedTextFile::Close() {
  if (mapping) {
    if (view) UnmapViewOfFile(view);
    CloseHandle(mapping);
    mapping = nullptr;
    view = nullptr;
  }
  if (file != INVALID_HANDLE_VALUE) {
    CloseHandle(file);
    file = INVALID_HANDLE_VALUE;
  }
}

