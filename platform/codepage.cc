// Code-page conversions between multibyte text and UTF-16: the API. Every code page but
// UTF-8 converts through tables (codepage_tables.cc); the decoders and encoders are in
// codepage_decode.cc and codepage_encode.cc.
#include "platform/codepage.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/codepage_parts.h"

using namespace codepage_detail;

namespace {

// CP_ACP (0) is not in the list, so GetACP() can never hand back 0 and the callers need to resolve
// it only once. The check looks at the number alone and builds no tables.
bool IsKnownCodePage(UINT cp) {
  switch (cp) {
    case 932:
    case CP_UTF8:
    case 51932:
    case 20932:
    case 1252:
    case 28591:
    case 20127:
      return true;
    default:
      return false;
  }
}

// Whether the code page converts through the Japanese tables (the costly ones to build).
bool JapaneseTables(UINT cp) { return cp == 932 || cp == 51932 || cp == 20932; }

// The code page's converter; false when it is unknown (or its tables cannot be built).
bool FindPage(UINT cp, Page* p) {
  // Fills in only the table pointer that belongs to the kind; the other two stay null. The first
  // call for a table-driven page builds its tables, while UTF-8 needs none.
  switch (cp) {
    case 932:
      p->kind = Kind::kSjis;
      p->sjis = Sjis();
      return p->sjis != nullptr;
    case 51932:
    case 20932:
      p->kind = Kind::kEuc;
      p->euc = Euc();
      return p->euc != nullptr;
    case CP_UTF8:
      p->kind = Kind::kUtf8;
      return true;
    case 1252:
    case 28591:
    case 20127:
      p->kind = Kind::kSbcs;
      p->sbcs = Sbcs(cp);
      return p->sbcs != nullptr;
    default:
      return false;
  }
}

// A default character of two bytes is taken when the code page reads its first byte as
// a lead byte (the second is then read only behind a non-NUL first byte).
DefaultBytes MakeDefault(const Page& p, const char* def) {
  // Example for 932: the bytes 0x81 0x45 start with a lead byte, so both are taken and len is 2;
  // "AB" gives only 'A' with len 1.
  if (def == nullptr) return {{'?', 0}, 1};
  const uint8_t b0 = static_cast<uint8_t>(def[0]);
  bool lead = false;
  if (p.kind == Kind::kSjis) lead = IsSjisLead(b0);
  if (p.kind == Kind::kEuc) lead = b0 == 0x8E || IsEucByte(b0);
  if (lead && def[1] != '\0') return {{b0, static_cast<uint8_t>(def[1])}, 2};
  return {{b0, 0}, 1};
}

int Fail(DWORD error) {
  SetLastError(error);
  return 0;
}

// The cast cannot overflow, because the count never exceeds the capacity passed in, which is at
// most INT_MAX.
int Finish(const Outcome& r) {
  if (r.status == Status::kOverflow) return Fail(ERROR_INSUFFICIENT_BUFFER);
  if (r.status == Status::kInvalid) return Fail(ERROR_NO_UNICODE_TRANSLATION);
  return static_cast<int>(r.count);
}

// A code page named by YOROZU_ACP: decimal digits only, one of the known pages.
UINT AcpFromEnvironment() {
  const char* v = std::getenv("YOROZU_ACP");
  if (v == nullptr || *v == '\0') return 932;
  uint32_t n = 0;
  for (const char* p = v; *p != '\0'; ++p) {
    // The test on n runs before the multiplication, so n never passes 100000 * 10 + 9 = 1000009
    // and cannot wrap round to a known page, however many digits follow.
    if (*p < '0' || *p > '9' || n > 100000) return 932;
    n = n * 10 + static_cast<uint32_t>(*p - '0');
  }
  return IsKnownCodePage(n) ? n : 932;
}

}  // namespace

UINT GetACP() {
  static const UINT acp = AcpFromEnvironment();
  return acp;
}

bool IsValidCodePage(UINT codepage) {
  Page p;
  // CP_ACP is not resolved here, so 0 gives false. A table-driven page gets its tables built by
  // this question if they do not exist yet.
  return FindPage(codepage, &p);
}

int MultiByteToWideChar(UINT codepage, DWORD flags, const char* src, int cbMultiByte,
                        OLECHAR* dst, int cchWideChar) {
  if (src == nullptr || cbMultiByte == 0 || cbMultiByte < -1 || cchWideChar < 0 ||
      (cchWideChar > 0 && dst == nullptr) ||
      (cchWideChar > 0 && static_cast<const void*>(src) == static_cast<const void*>(dst))) {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  const UINT cp = codepage == CP_ACP ? GetACP() : codepage;
  Page page;
  if (!IsKnownCodePage(cp)) return Fail(ERROR_INVALID_PARAMETER);
  const DWORD allowed =
      cp == CP_UTF8 ? MB_ERR_INVALID_CHARS : MB_ERR_INVALID_CHARS | MB_PRECOMPOSED;
  if ((flags & ~allowed) != 0) return Fail(ERROR_INVALID_FLAGS);

  const auto* s = reinterpret_cast<const uint8_t*>(src);
  const size_t n = cbMultiByte == -1 ? std::strlen(src) + 1 : static_cast<size_t>(cbMultiByte);
  const bool strict = (flags & MB_ERR_INVALID_CHARS) != 0;
  const size_t cap = cchWideChar == 0 ? INT_MAX : static_cast<size_t>(cchWideChar);
  // Text that opens with ASCII converts unit for byte in UTF-8 and the Japanese pages:
  // that part needs no tables, and text that is ASCII alone never builds them.
  size_t i = 0, o = 0;
  if (cp == CP_UTF8 || JapaneseTables(cp)) {
    if (cchWideChar == 0) AsciiRun<false>(s, n, static_cast<OLECHAR*>(nullptr), cap, i, o);
    else AsciiRun<true>(s, n, dst, cap, i, o);
    if (i == n) return static_cast<int>(o);
  }
  if (!FindPage(cp, &page)) return Fail(ERROR_INVALID_PARAMETER);
  Outcome r = cchWideChar == 0 ? Decode<false>(page, s + i, n - i, nullptr, cap - o, strict)
                               : Decode<true>(page, s + i, n - i, dst + o, cap - o, strict);
  r.count += o;
  return Finish(r);
}

int WideCharToMultiByte(UINT codepage, DWORD flags, const OLECHAR* src, int cchWideChar,
                        char* dst, int cbMultiByte, const char* defaultChar,
                        BOOL* usedDefaultChar) {
  if (src == nullptr || cchWideChar == 0 || cchWideChar < -1 || cbMultiByte < 0 ||
      (cbMultiByte > 0 && dst == nullptr) ||
      (cbMultiByte > 0 && static_cast<const void*>(src) == static_cast<const void*>(dst))) {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  const UINT cp = codepage == CP_ACP ? GetACP() : codepage;
  Page page;
  if (!IsKnownCodePage(cp)) return Fail(ERROR_INVALID_PARAMETER);
  if (cp == CP_UTF8) {
    if (defaultChar != nullptr || usedDefaultChar != nullptr) return Fail(ERROR_INVALID_PARAMETER);
    if (flags != 0) return Fail(ERROR_INVALID_FLAGS);
  } else if ((flags & ~WC_NO_BEST_FIT_CHARS) != 0) {
    return Fail(ERROR_INVALID_FLAGS);
  }

  const size_t n = cchWideChar == -1 ? std::char_traits<OLECHAR>::length(src) + 1
                                     : static_cast<size_t>(cchWideChar);
  if (usedDefaultChar != nullptr) *usedDefaultChar = FALSE;
  const size_t cap = cbMultiByte == 0 ? INT_MAX : static_cast<size_t>(cbMultiByte);
  auto* d = reinterpret_cast<uint8_t*>(dst);
  // As in MultiByteToWideChar: leading ASCII needs no tables (the rest, even with no
  // room left, goes to the encoder, which reports it as before).
  size_t i = 0, o = 0;
  if (cp == CP_UTF8 || JapaneseTables(cp)) {
    if (cbMultiByte == 0) AsciiRun<false>(src, n, static_cast<uint8_t*>(nullptr), cap, i, o);
    else AsciiRun<true>(src, n, d, cap, i, o);
    if (i == n) return static_cast<int>(o);
  }
  if (!FindPage(cp, &page)) return Fail(ERROR_INVALID_PARAMETER);
  EncodeArgs a{MakeDefault(page, defaultChar), (flags & WC_NO_BEST_FIT_CHARS) != 0, false};
  Outcome r = cbMultiByte == 0 ? Encode<false>(page, src + i, n - i, nullptr, cap - o, a)
                               : Encode<true>(page, src + i, n - i, d + o, cap - o, a);
  r.count += o;
  if (usedDefaultChar != nullptr && a.usedDefault) *usedDefaultChar = TRUE;
  return Finish(r);
}
