// ConvertCode: picks the chain of stages for a pair of codes and runs it.
#include "kconv/convert.h"

#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include "kconv/buffer.h"
#include "kconv/converters.h"
#include "kconv/detect.h"

namespace {

using Buffer = std::unique_ptr<char[]>;
using Stage = Buffer (*)(const char* bytes, size_t n, size_t* outLength, UINT codepage);

// The stages with one signature; the code page matters only to the platform ones.
template <Buffer (*F)(const char*, size_t, size_t*)>
Buffer Plain(const char* bytes, size_t n, size_t* outLength, UINT) {
  return F(bytes, n, outLength);
}

constexpr Stage kSjisToEuc = Plain<SjisToEuc>;
constexpr Stage kSjisToJis = Plain<SjisToJis>;
constexpr Stage kEucToSjis = Plain<EucToSjis>;
constexpr Stage kEucToJis = Plain<EucToJis>;
constexpr Stage kJisToSjis = Plain<JisToSjis>;
constexpr Stage kJisToEuc = Plain<JisToEuc>;
constexpr Stage kUtf16ToUtf8 = Plain<Utf16ToUtf8>;
constexpr Stage kSjisToUtf16 = SjisToUtf16;
constexpr Stage kUtf16ToSjis = Utf16ToSjis;
constexpr Stage kSjisToUtf8 = SjisToUtf8;

struct Chain {
  Stage stage[3];
};

// kChains[from-1][to-1]; an empty chain means a copy. UTF-8 input reaches row 4 once it
// has been decoded to UTF-16. Shift_JIS to UTF-8 (SjisToUtf16, Utf16ToUtf8, also behind
// EUC-JP and JIS) and UTF-8 to Shift_JIS (Utf8ToUtf16, Utf16ToSjis) run as piecewise
// chains.
constexpr Chain kChains[4][5] = {
    {{}, {kSjisToEuc}, {kSjisToJis}, {kSjisToUtf16}, {kSjisToUtf8}},
    {{kEucToSjis}, {}, {kEucToJis}, {kEucToSjis, kSjisToUtf16}, {kEucToSjis, kSjisToUtf8}},
    {{kJisToSjis}, {kJisToEuc}, {}, {kJisToSjis, kSjisToUtf16}, {kJisToSjis, kSjisToUtf8}},
    {{kUtf16ToSjis}, {kUtf16ToSjis, kSjisToEuc}, {kUtf16ToSjis, kSjisToJis}, {}, {kUtf16ToUtf8}},
};

Buffer Copy(const char* bytes, size_t n, size_t* outLength) {
  Buffer out = n < SIZE_MAX ? kconv_detail::NewBuffer(n + 1) : nullptr;
  if (!out) {
    *outLength = 0;
    return nullptr;
  }
  if (n) std::memcpy(out.get(), bytes, n);
  out[n] = 0;
  *outLength = n;
  return out;
}

}  // namespace

std::unique_ptr<char[]> ConvertCode(const char* bytes, size_t n, int intype, int outtype, size_t* outLength,
                  UINT codepage) {
  *outLength = n;
  if (n < 2) return Copy(bytes, n, outLength);
  if (intype == kCodeDetect) {
    intype = DetectCode(bytes, n);
    if (intype == kCodeDetect) intype = kCodeSjis;
  }
  if (intype == outtype) return Copy(bytes, n, outLength);

  if (intype == kCodeUtf8 && outtype == kCodeSjis) {
    Buffer out = Utf8ToSjis(bytes, n, outLength, codepage);
    if (!out) *outLength = 0;
    return out;
  }
  // The current input: the caller's bytes, or a buffer of ours.
  Buffer owned;
  const char* cur = bytes;
  size_t curLength = n;
  if (intype == kCodeUtf8) {
    owned = Utf8ToUtf16(bytes, n, &curLength);
    if (!owned) {
      *outLength = 0;
      return nullptr;
    }
    cur = owned.get();
    intype = kCodeUtf16;
  }

  const Chain* chain = nullptr;
  if (intype >= kCodeSjis && intype <= kCodeUtf16 && outtype >= kCodeSjis && outtype <= kCodeUtf8)
    chain = &kChains[intype - 1][outtype - 1];
  if (!chain || !chain->stage[0]) {
    if (owned) {  // already a buffer of ours: hand it out as it is
      *outLength = curLength;
      return owned;
    }
    return Copy(cur, curLength, outLength);
  }
  for (Stage stage : chain->stage) {
    if (!stage) break;
    size_t length = 0;
    Buffer next = stage(cur, curLength, &length, codepage);
    if (!next) {
      *outLength = 0;
      return nullptr;
    }
    owned = std::move(next);
    cur = owned.get();
    curLength = length;
  }
  *outLength = curLength;
  return owned;
}
