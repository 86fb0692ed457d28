// FGrep: the lines of a text file that match a Perl-style expression, read from the
// start or from the end of the file, optionally numbered.
//
// Forwards, a line is the bytes up to the next LF, its text ending at the first CR; it
// is matched and returned whole, whatever its length, straight from the file's mapping.
// Backwards, lines come through the line buffer: CR, LF and CR LF end lines, and a line
// of more than 511 bytes comes in pieces of 511, its last piece first, each piece
// counting as a line.
#include <cstdio>
#include <string>
#include <vector>

#include "core/boundary.h"
#include "core/mapped_text_file.h"
#include "core/objects.h"
#include "pattern/results.h"
#include "siblings/regexp.h"

namespace {

constexpr LONG kBackwards = 1;
constexpr LONG kNumbered = 2;

struct Hit {
  const char* text;  // into the mapping (forwards) or into kept (backwards)
  size_t size;
  int64_t number;    // reading order, from 1
};

}  // namespace

HRESULT Yorozu::FGrep(BSTR fname, BSTR regstr, LONG max, LONG opt, VARIANT* pVariant) {
  if (!pVariant) return E_POINTER;
  VariantInit(pVariant);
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

  std::vector<Hit> hits;
  std::vector<std::string> kept;  // backwards: copies of the hit lines
  const size_t want = static_cast<size_t>(max);
  int64_t number = 0;
  if (!(opt & kBackwards)) {
    const char* text;
    size_t size;
    while (hits.size() < want && file.NextRawLine(&text, &size)) {
      ++number;
      if (isHit(text, size)) hits.push_back({text, size, number});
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
