// Split, Match, Replace, Translate and MatchEx: Perl-style expressions applied to a
// string through the pattern library. Expression and target are converted with the
// object's code page; each call has its own handle, freed before it returns. Errors of
// the library come back as its message text, with S_OK.
#include <cstring>
#include <vector>

#include "core/boundary.h"
#include "core/objects.h"
#include "core/sjis.h"
#include "pattern/results.h"
#include "siblings/regexp.h"

namespace {

constexpr size_t kMaxMatches = 4096;  // matches collected by MatchEx's global form

// Needs s <= e, since a negative difference would turn into a huge size.
BSTR Piece(const char* s, const char* e, UINT cp) {
  return NarrowPieceToBstr(s, static_cast<size_t>(e - s), cp);
}

}  // namespace

HRESULT Yorozu::Split(BSTR regstr, BSTR target, LONG limit, VARIANT* pvaVariant) {
  const UINT cp = CodePageValue();
  RegexpCall re(regstr, cp);
  NarrowArg text(target, cp);
  if (!re.Found()) {
    ErrorTextResult(pvaVariant, kPatternLibraryMissing, cp);
    return S_OK;
  }
  char* s = text.text();
  char* e = s + text.size();
  const int32_t n = re.Split(s, e, limit);
  if (n < 0) {
    ErrorTextResult(pvaVariant, re.message(), cp);
    return S_OK;
  }
  // The split list is checked against [s, e), the converted target, so text and re must both live
  // until the result is built.
  return SplitPiecesResult(pvaVariant, re.record() ? re.record()->split_list : nullptr, n, s, e, cp);
}

HRESULT Yorozu::Match(BSTR regstr, BSTR target, BSTR* pVal) {
  *pVal = nullptr;
  const UINT cp = CodePageValue();
  RegexpCall re(regstr, cp);
  NarrowArg text(target, cp);
  if (!re.Found()) {
    *pVal = NarrowToBstr(kPatternLibraryMissing, cp);
    return S_OK;
  }
  char* s = text.text();
  char* e = s + text.size();
  const int32_t rc = re.Match(s, e);
  const char *gs, *ge;
  // Errors are tested first, then no match, then the number of groups, because only a successful
  // match has groups to read. On "abbc", /b+/ gives "1" and /(b+)(c)/ gives "bb"; /x(y)?z/ on "xz"
  // gives the empty string.
  if (rc < 0) {
    *pVal = NarrowToBstr(re.message(), cp);
  } else if (rc == 0 || !re.record()) {
    *pVal = NarrowToBstr("0", cp);
  } else if (re.record()->group_count < 1) {
    *pVal = NarrowToBstr("1", cp);
  } else if (GroupRange(re.record(), 1, s, e, &gs, &ge)) {
    *pVal = Piece(gs, ge, cp);
  } else {
    *pVal = NarrowToBstr("", cp);  // the first group took no part
  }
  return S_OK;
}

HRESULT Yorozu::Replace(BSTR regstr, BSTR target, BSTR* pVal) {
  *pVal = nullptr;
  const UINT cp = CodePageValue();
  RegexpCall re(regstr, cp);
  NarrowArg text(target, cp);
  // Tested before the library is looked for, so a wrong prefix gives this message even without it.
  // An empty expression or one with a leading space is refused too.
  if (re.expression()[0] != 's') {
    *pVal = NarrowToBstr("must start 's'", cp);
    return S_OK;
  }
  if (!re.Found()) {
    *pVal = NarrowToBstr(kPatternLibraryMissing, cp);
    return S_OK;
  }
  char* s = text.text();
  const int32_t rc = re.Subst(s, s + text.size());
  const YzRegexp* r = re.record();
  // Without a usable output range, a count of zero returns the target itself, while a positive
  // count means that everything was replaced by nothing.
  if (rc < 0)
    *pVal = NarrowToBstr(re.message(), cp);
  else if (r && r->out_start && r->out_end >= r->out_start)
    *pVal = Piece(r->out_start, r->out_end, cp);
  else
    *pVal = NarrowToBstr(rc == 0 ? s : "", cp);
  return S_OK;
}

HRESULT Yorozu::Translate(BSTR regstr, BSTR target, VARIANT* out, LONG* plong) {
  if (!out) return E_POINTER;
  *plong = -1;
  // Releases whatever the caller's variant held before it is overwritten. If that fails, the call
  // ends with the count already at -1.
  HRESULT hr = VariantClear(out);
  if (FAILED(hr)) return hr;
  const UINT cp = CodePageValue();
  RegexpCall re(regstr, cp);
  NarrowArg text(target, cp);
  // The variant becomes a BSTR before the first message can be stored, so the returns below hand
  // back a string, be it a message or the translated text.
  out->vt = VT_BSTR;
  out->bstrVal = nullptr;
  if (strncmp(re.expression(), "tr", 2) != 0) {
    out->bstrVal = NarrowToBstr("must start with 'tr'", cp);
    return S_OK;
  }
  if (!re.Found()) {
    out->bstrVal = NarrowToBstr(kPatternLibraryMissing, cp);
    return S_OK;
  }
  char* s = text.text();
  const int32_t rc = re.Trans(s, s + text.size());
  const YzRegexp* r = re.record();
  // On an error the count stays at -1 and out carries the message. Otherwise rc is the count:
  // tr/a-z//cd on "ab1c2" returns 2, with "abc" in out.
  if (rc < 0) {
    out->bstrVal = NarrowToBstr(re.message(), cp);
    return S_OK;
  }
  *plong = rc;
  if (r && r->out_start && r->out_end >= r->out_start)
    out->bstrVal = Piece(r->out_start, r->out_end, cp);
  else
    out->bstrVal = NarrowToBstr("", cp);
  return S_OK;
}

HRESULT Yorozu::MatchEx(BSTR regstr, BSTR target, LONG mode, VARIANT* pVal) {
  const UINT cp = CodePageValue();
  RegexpCall re(regstr, cp);
  NarrowArg text(target, cp);
  if (!re.Found()) {
    ErrorTextResult(pVal, kPatternLibraryMissing, cp);
    return S_OK;
  }
  char* s = text.text();
  char* e = s + text.size();
  const char *ms, *me;

  // Mode 0 describes the first match in detail; any other value collects the text of successive
  // matches, without their groups.
  if (mode == 0) {
    const int32_t rc = re.Match(s, e);
    if (rc < 0) {
      ErrorTextResult(pVal, re.message(), cp);
      return S_OK;
    }
    if (rc == 0 || !GroupRange(re.record(), 0, s, e, &ms, &me)) {
      ErrorTextResult(pVal, "", cp);
      return S_OK;
    }
    const intptr_t groups = re.record()->group_count;
    std::vector<TextPiece> items;
    items.reserve(static_cast<size_t>(groups) + 3);
    // The order is match, text before, text after, then the groups. /(\d+)-(\d+)/ on "tel 03-1234
    // end" gives "03-1234", "tel ", " end", "03", "1234".
    items.push_back({ms, static_cast<size_t>(me - ms)});
    items.push_back({s, static_cast<size_t>(ms - s)});
    items.push_back({me, static_cast<size_t>(e - me)});
    for (intptr_t g = 1; g <= groups; ++g) {
      const char *gs, *ge;
      // A group that took no part still gets an empty item, so that group g is found at index g +
      // 2.
      if (GroupRange(re.record(), g, s, e, &gs, &ge))
        items.push_back({gs, static_cast<size_t>(ge - gs)});
      else
        items.push_back({s, 0});
    }
    return StringArrayResult(pVal, items.data(), items.size(), cp);
  }

  // Every match: each search starts where the previous match ended; after an empty
  // match it starts one character further, so that no match is found twice.
  std::vector<TextPiece> found;
  char* from = s;
  // Matches beyond the limit are dropped without an error: 5000 matches give an array of 4096.
  while (found.size() < kMaxMatches) {
    const int32_t rc = re.Match(from, e);
    // An error in a later search discards the matches found so far and returns only the message.
    if (rc < 0) {
      ErrorTextResult(pVal, re.message(), cp);
      return S_OK;
    }
    if (rc == 0 || !GroupRange(re.record(), 0, from, e, &ms, &me)) break;
    found.push_back({ms, static_cast<size_t>(me - ms)});
    if (me > ms) {
      from = const_cast<char*>(me);
    } else {
      if (ms >= e) break;
      // A Shift_JIS lead byte is skipped together with its trail byte, so the next search does not
      // start inside a character. A lead byte that is the last byte counts as one, which keeps
      // from within e.
      from = const_cast<char*>(ms) + (IsSjisLead(static_cast<unsigned char>(*ms)) && ms + 1 < e ? 2 : 1);
    }
  }
  if (found.empty()) {
    ErrorTextResult(pVal, "", cp);
    return S_OK;
  }
  // The items in found are pointers into text's buffer, not copies, so they must be converted
  // before text goes out of scope.
  return StringArrayResult(pVal, found.data(), found.size(), cp);
}
