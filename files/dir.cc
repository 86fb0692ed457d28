// ReadDir and Sort: directory listings and sorting arrays of strings in place.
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
    HANDLE h = FindFirstFileExA(path, 0, &d, 0, nullptr, byTime || withStamp ? 0 : FIND_FIRST_EX_NAMES_ONLY);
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

// Sorts the strings of a one-dimensional array of variants (or of BSTRs) in place.
// Elements that are not strings are taken as their text (numbers in decimal, empty as
// the empty string) and written back as strings; an element without a text (null, an
// object, an array, an error) fails the call with -1 and leaves the array unchanged,
// as does anything that is not such an array.
HRESULT Yorozu::Sort(VARIANT* pVal, LONG asdes, LONG offset, LONG length, LONG* ptime) {
  *ptime = -1;
  if (offset < 0) offset = 0;
  if (length < 0) length = 0;
  if (!pVal) return S_OK;
  VARIANT* v = pVal;
  if (v->vt == (VT_BYREF | VT_VARIANT) && v->pvarVal) v = v->pvarVal;
  if (!(v->vt & VT_ARRAY)) return S_OK;
  SAFEARRAY* psa = (v->vt & VT_BYREF) ? (v->pparray ? *v->pparray : nullptr) : v->parray;
  VARTYPE element = v->vt & VT_TYPEMASK;
  if (!psa || SafeArrayGetDim(psa) != 1 || (element != VT_VARIANT && element != VT_BSTR)) return S_OK;
  if (SafeArrayGetElemsize(psa) != (element == VT_VARIANT ? sizeof(VARIANT) : sizeof(BSTR))) return S_OK;
  LONG lo, hi;
  if (FAILED(SafeArrayGetLBound(psa, 1, &lo)) || FAILED(SafeArrayGetUBound(psa, 1, &hi))) return S_OK;
  void* data;
  if (FAILED(SafeArrayAccessData(psa, &data))) return S_OK;
  DWORD start = GetTickCount();
  size_t count = hi >= lo ? static_cast<size_t>(static_cast<int64_t>(hi) - lo + 1) : 0;
  UINT cp = CodePageValue();

  // The texts go into one block (offsets first: the block may move while it grows).
  std::vector<char> block;
  std::vector<size_t> starts, lengths;
  std::vector<char*> copies;
  std::vector<BSTR> sorted;
  auto release = [&] {
    for (BSTR b : sorted) SysFreeString(b);
  };
  size_t perUnit = (cp == CP_UTF8 || cp == 51932 || cp == 20932) ? 3 : 2;
  bool ok = true;
  try {
    starts.reserve(count);
    lengths.reserve(count);
    for (size_t i = 0; i < count && ok; ++i) {
      BSTR text = nullptr;
      VARIANT converted;
      VariantInit(&converted);
      if (element == VT_BSTR) {
        text = static_cast<BSTR*>(data)[i];
      } else {
        VARIANT* e = &static_cast<VARIANT*>(data)[i];
        if (e->vt == VT_BSTR) text = e->bstrVal;
        else if (SUCCEEDED(VariantChangeType(&converted, e, 0, VT_BSTR))) text = converted.bstrVal;
        else ok = false;
      }
      size_t units = ok ? static_cast<size_t>(lstrlenW(text)) : 0;
      size_t at = block.size();
      int got = 0;
      if (units > 0) {
        if (units > 0x7FFFFFFF / perUnit) throw std::bad_alloc();
        block.resize(at + units * perUnit);
        got = WideCharToMultiByte(cp, 0, text, static_cast<int>(units), block.data() + at,
                                  static_cast<int>(units * perUnit), nullptr, nullptr);
        if (got < 0) got = 0;  // a code page that cannot convert gives the empty text
        block.resize(at + static_cast<size_t>(got));
      }
      block.push_back(0);
      starts.push_back(at);
      lengths.push_back(static_cast<size_t>(got));
      VariantClear(&converted);
    }
    if (ok) {
      copies.resize(count);
      for (size_t i = 0; i < count; ++i) copies[i] = block.data() + starts[i];
      SortStrings(copies.data(), copies.size(), asdes != 0, static_cast<size_t>(offset), static_cast<size_t>(length));
      sorted.reserve(count);
      for (size_t i = 0; i < count && ok; ++i) {
        BSTR b = NarrowPieceToBstr(copies[i], strlen(copies[i]), cp);
        if (!b) ok = false;
        else sorted.push_back(b);
      }
    }
  } catch (const std::bad_alloc&) {  // storage for the copies cannot be had
    ok = false;
  }
  if (ok) {
    // Only now, with every new string made, does the array change.
    for (size_t i = 0; i < count; ++i) {
      if (element == VT_BSTR) {
        BSTR& slot = static_cast<BSTR*>(data)[i];
        SysFreeString(slot);
        slot = sorted[i];
      } else {
        VARIANT& slot = static_cast<VARIANT*>(data)[i];
        VariantClear(&slot);
        slot.vt = VT_BSTR;
        slot.bstrVal = sorted[i];
      }
    }
    sorted.clear();
  }
  release();
  SafeArrayUnaccessData(psa);
  if (ok) *ptime = static_cast<LONG>(GetTickCount() - start);
  return S_OK;
}
