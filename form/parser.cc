// The multipart/form-data parser.
#include "form/parser.h"

#include <algorithm>
#include <cstring>

#include "platform/byte_search.h"

namespace {

constexpr char kDisposition[] = "Content-Disposition:";
constexpr size_t kDispositionLength = sizeof kDisposition - 1;  // 20
constexpr char kFilenameAttr[] = " filename=\"";
constexpr size_t kFilenameAttrLength = sizeof kFilenameAttr - 1;
constexpr char kNameAttr[] = " name=\"";
constexpr size_t kNameAttrLength = sizeof kNameAttr - 1;

bool StartsWithNoCase(const BYTE* p, const char* literal, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    unsigned char a = p[i], b = static_cast<unsigned char>(literal[i]);
    if (a >= 'A' && a <= 'Z') a = static_cast<unsigned char>(a + 32);
    if (b >= 'A' && b <= 'Z') b = static_cast<unsigned char>(b + 32);
    if (a != b) return false;
  }
  return true;
}

const BYTE* Find(const BYTE* hay, size_t hayLength, const void* needle, size_t needleLength) {
  return static_cast<const BYTE*>(FindBytes(hay, hayLength, needle, needleLength));
}

// The same for the short searches inside a header block, where the first byte of the
// needle is rare enough that memchr and a compare beat a block search's setup.
const BYTE* FindNear(const BYTE* hay, size_t hayLength, const void* needle, size_t needleLength) {
  const BYTE* n = static_cast<const BYTE*>(needle);
  const BYTE* p = hay;
  const BYTE* last = hay + hayLength;
  while (static_cast<size_t>(last - p) >= needleLength) {
    p = static_cast<const BYTE*>(memchr(p, n[0], static_cast<size_t>(last - p) - needleLength + 1));
    if (!p) return nullptr;
    if (memcmp(p + 1, n + 1, needleLength - 1) == 0) return p;
    ++p;
  }
  return nullptr;
}

uint64_t Mix(uint64_t h, uint64_t w) {
  h ^= w * 0x9E3779B97F4A7C15ull;
  h = (h << 31) | (h >> 33);
  return h * 0xC2B2AE3D27D4EB4Full;
}

uint64_t HashBytes(uint64_t h, const BYTE* p, size_t n) {
  while (n >= 8) {
    uint64_t w;
    memcpy(&w, p, 8);
    h = Mix(h, w);
    p += 8;
    n -= 8;
  }
  uint64_t tail = 0;
  for (size_t i = 0; i < n; ++i) tail |= static_cast<uint64_t>(p[i]) << (8 * i);
  return Mix(h, tail ^ (static_cast<uint64_t>(n) << 56));
}

}  // namespace

uint64_t BodyFingerprint(const BYTE* body, size_t length) {
  constexpr size_t kWhole = 16384, kEdge = 4096, kWindows = 64, kWindow = 64;
  uint64_t h = Mix(0x243F6A8885A308D3ull, length);
  if (length <= kWhole) return HashBytes(h, body, length);
  h = HashBytes(h, body, kEdge);
  h = HashBytes(h, body + length - kEdge, kEdge);
  for (size_t i = 1; i <= kWindows; ++i) {
    size_t at = length / (kWindows + 1) * i;
    h = HashBytes(h, body + at, kWindow);
  }
  return h;
}

FormParser::FormParser(const BYTE* body, size_t length, FormOffsetCache* cache)
    : body_(body), cache_(cache) {
  if (!body || length == 0 || length > 0x7FFFFFFF) return;
  length_ = static_cast<LONG>(length);
  // The delimiter is the first line, at most 255 bytes: look no further for its CR.
  size_t window = std::min(length, kMaxBoundary + 1);
  const void* cr = memchr(body, '\r', window);
  if (!cr) return;
  size_t n = static_cast<size_t>(static_cast<const BYTE*>(cr) - body);
  if (n == 0) return;
  memcpy(boundary_, body, n);
  boundary_[n] = 0;
  boundaryLength_ = static_cast<LONG>(n);
  if (cache_) {
    fingerprint_ = BodyFingerprint(body, length);
    if (cache_->body != body || cache_->length != length || cache_->fingerprint != fingerprint_)
      cache_->Reset(body, length, fingerprint_);
  }
}

LONG FormParser::Search(LONG start) const {
  if (start < 0) start = 0;
  // A delimiter counts only with at least one byte after it.
  if (static_cast<int64_t>(start) + boundaryLength_ >= length_) return -1;
  const BYTE* p = Find(body_ + start, static_cast<size_t>(length_ - 1 - start), boundary_,
                       static_cast<size_t>(boundaryLength_));
  return p ? static_cast<LONG>(p - body_) : -1;
}

bool FormParser::Holds(LONG offset) const {
  return offset > 0 && static_cast<int64_t>(offset) + boundaryLength_ < length_ &&
         memcmp(body_ + offset, boundary_, static_cast<size_t>(boundaryLength_)) == 0;
}

LONG FormParser::FindBoundary(LONG from) {
  if (boundaryLength_ == 0) return -1;
  if (from < 0) from = 0;
  if (static_cast<int64_t>(from) + boundaryLength_ >= length_) return -1;
  if (from == 0) return 0;  // the first line is the delimiter
  if (!cache_) return Search(from);

  FormOffsetCache& c = *cache_;
  LONG* end = c.offsets + c.count;
  LONG* hit = std::lower_bound(c.offsets, end, from);
  if (hit != end) {
    if (Holds(*hit)) return *hit;
    // The bytes changed under the same storage: forget everything found so far.
    c.Reset(body_, static_cast<size_t>(length_), fingerprint_);
  }
  // No cached delimiter at or after from, and the table holds every one below
  // c.complete: extend it from there, keeping it complete, up to one at or after from.
  while (c.count < FormOffsetCache::kEntries) {
    LONG p = Search(c.complete);
    if (p < 0) {
      c.complete = length_;
      return -1;
    }
    c.offsets[c.count++] = p;
    c.complete = p + 1;
    if (p >= from) return p;
  }
  return Search(std::max(from, c.complete));
}

bool FormParser::FindPart(const char* name, size_t nameLength, LONG from, FormPart* part) {
  if (boundaryLength_ == 0 || from < 0) return false;
  char pattern[kMaxPattern + 1];
  if (nameLength > kMaxPattern - kNameAttrLength - 1) return false;
  memcpy(pattern, kNameAttr, kNameAttrLength);
  if (nameLength) memcpy(pattern + kNameAttrLength, name, nameLength);
  pattern[kNameAttrLength + nameLength] = '"';
  size_t patternLength = kNameAttrLength + nameLength + 1;

  LONG a = from;
  while (a >= 0) {
    int64_t h = static_cast<int64_t>(a) + boundaryLength_ + 2;
    if (h + static_cast<int64_t>(kDispositionLength) > length_) return false;
    if (!StartsWithNoCase(body_ + h, kDisposition, kDispositionLength)) return false;
    LONG b = FindBoundary(static_cast<LONG>(h));
    if (b < 0) return false;  // no delimiter closes the part
    // The header block ends at its first "\r\n\r\n", which must come before b.
    const BYTE* header = body_ + h;
    size_t span = static_cast<size_t>(b - h);
    const BYTE* term = FindNear(header, span, "\r\n\r\n", 4);
    size_t headerLength = term ? static_cast<size_t>(term - header) : span;
    if (!FindNear(header, headerLength, pattern, patternLength)) {
      a = b;
      continue;
    }
    if (!term) return false;
    int64_t content = h + static_cast<int64_t>(headerLength) + 4;
    int64_t length = static_cast<int64_t>(b) - 2 - content;
    if (length < 0) return false;  // no CR LF before the delimiter
    const BYTE* fn = FindNear(header, headerLength, kFilenameAttr, kFilenameAttrLength);
    part->content = static_cast<LONG>(content);
    part->length = static_cast<LONG>(length);
    part->filename = fn ? static_cast<LONG>(fn - body_ + kFilenameAttrLength) : -1;
    part->headerEnd = static_cast<LONG>(term - body_);
    part->end = b;
    return true;
  }
  return false;
}

bool FormParser::NextValue(const char* name, size_t nameLength, FormPart* part) {
  if (!FindPart(name, nameLength, next_, part) || part->isFile()) return false;
  next_ = part->end;
  return true;
}

bool FormParser::FileOf(const char* name, size_t nameLength, FormPart* part) {
  return FindPart(name, nameLength, 0, part) && part->isFile();
}

const char* FormParser::FileName(const FormPart& part, size_t* size) const {
  *size = 0;
  if (!part.isFile() || part.filename > part.headerEnd) return "";
  const BYTE* start = body_ + part.filename;
  size_t span = static_cast<size_t>(part.headerEnd - part.filename);
  // 0x22 is never the second byte of a Shift_JIS character, so the first quote ends
  // the name in every code a browser sends.
  const void* quote = memchr(start, '"', span);
  *size = quote ? static_cast<size_t>(static_cast<const BYTE*>(quote) - start) : span;
  return reinterpret_cast<const char*>(start);
}
