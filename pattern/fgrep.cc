// FGrep: the lines of a text file that match a Perl-style expression, read from the
// start or from the end of the file, optionally numbered.
//
// Forwards, a line is the bytes up to the next LF, its text ending at the first CR; it
// is matched and returned whole, whatever its length, straight from the file's mapping.
// Backwards, lines come through the line buffer: CR, LF and CR LF end lines, and a line
// of more than 511 bytes comes in pieces of 511, its last piece first, each piece
// counting as a line.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/boundary.h"
#include "platform/byte_search.h"
#include "core/mapped_text_file.h"
#include "core/objects.h"
#include "pattern/results.h"
#include "siblings/regexp.h"

namespace {

constexpr LONG kBackwards = 1;
constexpr LONG kNumbered = 2;
constexpr ptrdiff_t kWindow = 4096;

struct Hit {
  const char* text;  // into kept
  size_t size;
  int64_t number;    // reading order, from 1
};

// The strings of the hits read forwards, each made when its line is found, while the
// line is still in the cache; numbered ones with their "%08ld " prefix. They become
// the result array at the end, or are freed with the collection.
class HitStrings {
 public:
  HitStrings(UINT codepage, bool numbered) : codepage_(codepage), numbered_(numbered) {}
  ~HitStrings() {
    for (BSTR b : strings_) SysFreeString(b);
  }
  HitStrings(const HitStrings&) = delete;
  HitStrings& operator=(const HitStrings&) = delete;

  size_t size() const { return strings_.size(); }
  void Add(const char* text, size_t size, int64_t number) {
    strings_.push_back(nullptr);  // room first, so that the string made is never lost
    BSTR b;
    if (numbered_) {
      char prefix[32];
      const int n = snprintf(prefix, sizeof prefix, "%08lld ", static_cast<long long>(number));
      line_.assign(prefix, static_cast<size_t>(n));
      line_.append(text, size);
      b = NarrowPieceToBstr(line_.data(), line_.size(), codepage_);
    } else {
      b = NarrowPieceToBstr(text, size, codepage_);
    }
    if (!b) failed_ = true;
    strings_.back() = b;
  }
  // The array of the strings (given up to it), or E_OUTOFMEMORY when one could not
  // be made or the array cannot be (the result then empty).
  HRESULT Finish(VARIANT* out) {
    VariantInit(out);
    if (failed_) return E_OUTOFMEMORY;
    SAFEARRAY* psa;
    void* storage;
    HRESULT hr = NewLockedArray(VT_VARIANT, strings_.size(), &psa, &storage);
    if (FAILED(hr)) return hr;
    auto* elems = static_cast<VARIANT*>(storage);
    for (size_t i = 0; i < strings_.size(); ++i) {
      elems[i].vt = VT_BSTR;
      elems[i].bstrVal = strings_[i];
    }
    strings_.clear();
    FinishArrayResult(out, VT_VARIANT, psa);
    return S_OK;
  }

 private:
  UINT codepage_;
  bool numbered_;
  bool failed_ = false;
  std::vector<BSTR> strings_;
  std::string line_;
};

// True when the library says the expression's matches never hold a line end, or
// that where it matches depends on nothing outside the match (it matched the trial
// text already), so that the forward search may run over the whole file at once;
// files beyond the library's target size are read line by line.
bool SearchesWhole(const RegexpCall& re, const MappedTextFile& file) {
  return re.record() && (re.record()->single_line || re.record()->local_match) && file.view &&
         file.size > 0 && file.size <= 0x40000000;
}

// The number of LF bytes in [from, to).
int64_t CountLines(const char* from, const char* to) {
  int64_t n = 0;
  while (from < to) {
    const void* lf = memchr(from, '\n', static_cast<size_t>(to - from));
    if (!lf) break;
    ++n;
    from = static_cast<const char*>(lf) + 1;
  }
  return n;
}

}  // namespace

HRESULT Yorozu::FGrep(BSTR fname, BSTR regstr, LONG max, LONG opt, VARIANT* pVariant) {
  const UINT cp = CodePageValue();
  NarrowArg path(fname, cp);
  RegexpCall re(regstr, cp);
  if (max < 1) {
    ErrorTextResult(pVariant, "max parameter must be higher than 0", cp);
    return S_OK;
  }
  const bool every = re.expressionSize() == 0;
  if (!every && !re.Found()) {
    ErrorTextResult(pVariant, kPatternLibraryMissing, cp);
    return S_OK;
  }
  if (!every) {
    // A trial match tells a malformed expression before the file is opened.
    char trial[] = "A";
    re.Match(trial, trial + 1);
    if (re.message()[0]) {
      ErrorTextResult(pVariant, re.message(), cp);
      return S_OK;
    }
  }

  MappedTextFile file;
  file.Open(path.text());
  if (file.size < 0 || (file.size > 0 && !file.view)) {
    ErrorTextResult(pVariant, "File notfound", cp);
    return S_OK;
  }

  // A hit: every line for the empty expression; otherwise a non-empty line on which
  // the library does not report "no match" (an error on a line counts as a hit).
  auto isHit = [&](const char* text, size_t size) {
    if (every) return true;
    if (size == 0) return false;
    char* s = const_cast<char*>(text);  // the library never writes into its target
    return re.Match(s, s + size) != 0;
  };

  HitStrings found(cp, opt & kNumbered);  // forwards
  std::vector<Hit> hits;                  // backwards
  std::vector<std::string> kept;          // backwards: copies of the hit lines
  const size_t want = static_cast<size_t>(max);
  int64_t number = 0;
  if (!(opt & kBackwards) && SearchesWhole(re, file)) {
    // Search the whole mapping and take the line of each match, instead of one call
    // of the library per line. When matches never hold a line end, the match is the
    // line's; otherwise no line before the match's matches alone, and the match's own
    // line is tried alone (the match may have run across its end).
    const bool exact = re.record()->single_line != 0;
    const char* view = file.view;
    const char* end = view + file.size;
    const char* counted = view;  // lines before it are numbered already
    // A line's text and the start of the next line, for the line that starts at line.
    auto lineAt = [&](const char* line, const char* from, const char** textEnd) {
      const char* lf = static_cast<const char*>(memchr(from, '\n', static_cast<size_t>(end - from)));
      const char* lineEnd = lf ? lf : end;
      const char* cr = static_cast<const char*>(memchr(line, '\r', static_cast<size_t>(lineEnd - line)));
      *textEnd = cr ? cr : lineEnd;
      return lf ? lf + 1 : end;
    };
    auto keep = [&](const char* line, const char* textEnd) {
      if (opt & kNumbered) {
        number += CountLines(counted, line);
        counted = line;
      }
      found.Add(line, static_cast<size_t>(textEnd - line), number + 1);
    };
    // Other expressions are searched for in windows of whole lines of up to 4 KiB,
    // the targets the library searches without its guard at every start position (a
    // longer line is a window of its own): each line lies whole in one window.
    auto windowEnd = [&](const char* at) {
      if (exact || end - at <= kWindow) return end;
      if (const void* lf = FindLastByte(at, '\n', kWindow)) return static_cast<const char*>(lf) + 1;
      const void* lf = memchr(at + kWindow, '\n', static_cast<size_t>(end - at - kWindow));
      return lf ? static_cast<const char*>(lf) + 1 : end;
    };
    for (const char* at = view; found.size() < want && at < end;) {
      const char* window = windowEnd(at);
      const int rc = re.Match(const_cast<char*>(at), const_cast<char*>(window));
      if (rc == 0) {
        at = window;
        continue;
      }
      if (rc < 0) {
        // The library gave up on the window (a limit): its lines one by one, where an
        // error on a line counts as a hit.
        while (found.size() < want && at < window) {
          const char* textEnd;
          const char* next = lineAt(at, at, &textEnd);
          if (isHit(at, static_cast<size_t>(textEnd - at))) keep(at, textEnd);
          at = next;
        }
        continue;
      }
      const char* m = re.record()->group_start[0];
      const char* me = re.record()->group_end[0];
      const void* before = FindLastByte(at, '\n', static_cast<size_t>(m - at));
      const char* line = before ? static_cast<const char*>(before) + 1 : at;
      const char* textEnd;
      const char* next = lineAt(line, exact ? me : m, &textEnd);
      // A match after the line's CR is no hit.
      if (exact ? me <= textEnd : isHit(line, static_cast<size_t>(textEnd - line))) keep(line, textEnd);
      at = next;
    }
  } else if (!(opt & kBackwards)) {
    const char* text;
    size_t size;
    while (found.size() < want && file.NextRawLine(&text, &size)) {
      ++number;
      if (isHit(text, size)) found.Add(text, size, number);
    }
  } else {
    file.StartBackward();
    size_t size;
    while (hits.size() < want) {
      const char* line = file.PrevLine(&size);
      if (!line) break;
      ++number;
      if (isHit(line, size)) {
        kept.emplace_back(line, size);
        hits.push_back({nullptr, size, number});
      }
    }
    for (size_t i = 0; i < hits.size(); ++i) hits[i].text = kept[i].data();
    if (opt & kNumbered) {
      // Numbers count from the top of the file: read on to know how many lines it has.
      int64_t total = number;
      while (file.PrevLine()) ++total;
      for (Hit& hit : hits) hit.number = total - hit.number + 1;
    }
  }

  if (!(opt & kBackwards)) {
    if (found.size() == 0) {
      ErrorTextResult(pVariant, "no hit line", cp);
      return S_OK;
    }
    return found.Finish(pVariant);
  }
  if (hits.empty()) {
    ErrorTextResult(pVariant, "no hit line", cp);
    return S_OK;
  }
  std::vector<TextPiece> pieces;
  pieces.reserve(hits.size());
  if (!(opt & kNumbered)) {
    for (const Hit& hit : hits) pieces.push_back({hit.text, hit.size});
    return StringArrayResult(pVariant, pieces.data(), pieces.size(), cp);
  }
  std::vector<std::string> numbered;
  numbered.reserve(hits.size());
  for (const Hit& hit : hits) {
    char prefix[32];
    int n = snprintf(prefix, sizeof prefix, "%08lld ", static_cast<long long>(hit.number));
    std::string& line = numbered.emplace_back(prefix, static_cast<size_t>(n));
    line.append(hit.text, hit.size);
  }
  return StringArrayResult(pVariant, numbered, cp);
}
