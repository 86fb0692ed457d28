// The upload directory.
#include "form/directory.h"

#include <algorithm>
#include <cstring>

#include "core/sjis.h"
#include "platform/byte_search.h"
#include "platform/path_names.h"

namespace {

// Finds the directory line in a raw request body and answers lookups from it, reading the body in
// place and keeping no state between calls. A lookup runs in a fixed order: FindDirectory sets the
// line's bounds, DirectoryRecord reads two numbers within them, and RecordInBody checks a file's
// numbers against the body before they are returned. The remaining functions do without the
// directory: they search back from a data offset for the client's file name and turn such a name
// into a path to save under.
constexpr int64_t kRecord = 20;
constexpr char kMagic[] = "\"magic\"";
// sizeof counts the closing NUL, so 1 is taken off: 7 bytes, both quotes included.
constexpr size_t kMagicLength = sizeof kMagic - 1;
constexpr char kFilenameKey[] = "filename=";
constexpr size_t kFilenameKeyLength = sizeof kFilenameKey - 1;

// A decimal number of at most 9 digits from p, not reading at or past end.
LONG ReadNumber(const BYTE* p, const BYTE* end) {
  LONG v = 0;
  // The bound is tested before the byte is read. Nine digits give at most 999999999, which fits a
  // signed 32-bit number, so v cannot overflow.
  for (int i = 0; i < 9 && p + i < end && p[i] >= '0' && p[i] <= '9'; ++i) v = v * 10 + (p[i] - '0');
  return v;
}

}  // namespace

bool FindDirectory(const BYTE* body, size_t length, UploadDirectory* dir) {
  *dir = UploadDirectory{};
  // The upper limit lets offsets in the body be stored as LONG.
  if (!body || length == 0 || length > 0x7FFFFFFF) return false;
  const BYTE* end = body + length;
  const BYTE* cr1 = static_cast<const BYTE*>(memchr(body, '\r', length));
  if (!cr1) return false;
  const BYTE* cr2 = static_cast<const BYTE*>(memchr(cr1 + 1, '\r', static_cast<size_t>(end - cr1 - 1)));
  // Without the length test, the comparison that follows could reach back past the first CR.
  if (!cr2 || cr2 - (cr1 + 1) < static_cast<ptrdiff_t>(kMagicLength)) return false;
  if (memcmp(cr2 - kMagicLength, kMagic, kMagicLength) != 0) return false;
  // Four bytes are skipped from the CR and at least one must remain, since the value's first byte
  // is read next.
  if (end - cr2 <= 4) return false;
  const BYTE* value = cr2 + 4;
  if (*value != '0') return false;
  const BYTE* cr3 = static_cast<const BYTE*>(memchr(value, '\r', static_cast<size_t>(end - value)));
  if (!cr3) return false;
  dir->line = static_cast<LONG>(value - body);
  dir->lineLength = static_cast<LONG>(cr3 - value);
  return true;
}

bool DirectoryRecord(const BYTE* body, const UploadDirectory& dir, int64_t k, LONG* first,
                     LONG* second) {
  *first = *second = 0;
  // Starting inside the line is enough: with 32 bytes, record 1 starts at 20 and is read, record 2
  // would start at 40 and is refused.
  if (k < 0 || k * kRecord >= dir.lineLength) return false;
  const BYTE* line = body + dir.line;
  const BYTE* end = line + dir.lineLength;
  const BYTE* rec = line + k * kRecord;
  *first = ReadNumber(rec, end);
  *second = end - rec > 10 ? ReadNumber(rec + 10, end) : 0;
  return true;
}

LONG DirectoryFileRecords(const UploadDirectory& dir) {
  if (dir.lineLength <= 0) return 0;
  // The 1 is subtracted so that a full last record adds nothing: 40 bytes give 39 / 20 = 1, and 41
  // give 2.
  return static_cast<LONG>((dir.lineLength - 1) / kRecord);
}

bool RecordInBody(LONG offset, LONG size, size_t length) {
  // Signs are tested first, because a negative number would turn huge in the unsigned sum. Offset
  // 0 is refused as it would read as "not found".
  return offset > 0 && size >= 0 &&
         static_cast<uint64_t>(offset) + static_cast<uint64_t>(size) <= length;
}

LONG DirectoryLookup(const BYTE* body, size_t length, const char* name, size_t nameLength,
                     LONG* size) {
  *size = 0;
  if (nameLength != 0 && (nameLength != 8 || memcmp(name, "xfil", 4) != 0)) return 0;
  UploadDirectory dir;
  if (!FindDirectory(body, length, &dir)) return 0;
  if (nameLength == 0) {
    *size = dir.lineLength;
    return dir.line;
  }
  LONG k = 0;
  // "xfile012" gives 12. "xfilectr" has no digit at index 5, so k stays 0 and the word tests below
  // decide.
  for (size_t i = 5; i < 8 && name[i] >= '0' && name[i] <= '9'; ++i) k = k * 10 + (name[i] - '0');
  LONG first, second;
  if (k != 0) {
    if (!DirectoryRecord(body, dir, k, &first, &second)) return -1;
    if (!RecordInBody(first, second, length)) return 0;
    *size = second;
    return first;
  }
  // The result needs no test: a directory that was found has at least its '0', so record 0 starts
  // inside the line.
  DirectoryRecord(body, dir, 0, &first, &second);
  if (memcmp(name, "xfilectr", 8) == 0) return first;
  if (memcmp(name, "xfilesiz", 8) == 0) return second;
  return 0;
}

bool UploadFileName(const BYTE* body, size_t length, LONG offset, char (&out)[kUploadNameSize]) {
  out[0] = 0;
  if (offset <= 12 || length < kFilenameKeyLength) return false;
  // Candidates start at offset - 12 or before, and must fit in the body.
  size_t last = std::min(static_cast<size_t>(offset - 12), length - kFilenameKeyLength);
  size_t span = last + 1;
  const BYTE* found = nullptr;
  while (span > 0) {
    const BYTE* f = static_cast<const BYTE*>(FindLastByte(body, 'f', span));
    if (!f) break;
    if (memcmp(f, kFilenameKey, kFilenameKeyLength) == 0) {
      found = f;
      break;
    }
    span = static_cast<size_t>(f - body);
  }
  if (!found) return false;
  size_t start = static_cast<size_t>(found - body) + kFilenameKeyLength + 1;
  size_t n = 0;
  while (start + n < length && n < kUploadNameSize - 1 && body[start + n] != '"' && body[start + n] != 0) {
    out[n] = static_cast<char>(body[start + n]);
    ++n;
  }
  out[n] = 0;
  return true;
}

const char* LastComponent(const char* name) {
  const char* bs = FindLastChar(name, '\\');
  // A plain search will do here, since '/' (0x2F) is not a possible Shift_JIS trail byte.
  const char* sl = strrchr(name, '/');
  const char* cut = bs && sl ? std::max(bs, sl) : bs ? bs : sl;
  return cut ? cut + 1 : name;
}

bool UploadTarget(const char* dir, const char* name, char (&out)[kUploadPathSize]) {
  out[0] = 0;
  const char* leaf = LastComponent(name);
  if (!*leaf || strcmp(leaf, ".") == 0 || strcmp(leaf, "..") == 0) return false;
  size_t d = strlen(dir), n = strlen(leaf);
  bool slash = d == 0 || !EndsInSeparator(dir, d);
  if (d + (slash ? 1 : 0) + n + 1 > kUploadPathSize) return false;
  memcpy(out, dir, d);
  if (slash) out[d++] = kPathSeparator;
  memcpy(out + d, leaf, n + 1);
  return true;
}
