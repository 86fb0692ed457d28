// YzSplit: Perl's split(/PAT/, target, limit).
#include "libs/yzregexp/engine.h"

using yzregexp::Call;
using yzregexp::Fn;
using yzregexp::Pattern;

namespace {

constexpr size_t kMaxPieces = size_t(1) << 22;

bool IsPerlSpace(uint8_t c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

extern "C" int32_t YzSplit(const char* expr, char* start, char* end, int32_t limit,
                           YzRegexp** handle, char* msg) {
  Call c(Fn::kSplit, msg);
  return c.Guard([&]() -> int {
    if (int rc = c.Begin(expr, start, end, handle)) return rc;
    auto& g = *c.eng;
    Pattern& p = g.pattern;
    auto& pieces = g.pieces;
    pieces.Clear();
    if (c.len == 0) {
      c.rec->split_list = pieces.data();
      return c.Succeed(0);
    }
    p.SetSubject(c.start, c.len);
    const size_t n = p.length();
    const uint32_t groups = p.captures();
    char* const base = c.start;
    // The split list is bounded: one call makes at most kMaxPieces pieces (four times
    // the most a 10 MB log of real text gives), so that the caller's result, one
    // string or array each, stays within a sensible amount of memory.
    bool tooMany = false;
    auto push = [&](size_t from, size_t to) -> bool {
      if (pieces.size() >= 2 * kMaxPieces) {
        tooMany = true;
        return false;
      }
      char* a = base + p.ByteAt(from);
      return pieces.Push(a, base + p.ByteAt(to));
    };
    auto refuse = [&] {
      return tooMany ? c.Fail(YZ_E_LIMIT, "too many pieces for one call (more than 4194304)")
                     : c.Fail(YZ_E_TARGET, "too many pieces");
    };
    size_t s = 0;
    if (g.x.awk) {
      // Awk mode has no k, so positions are bytes.
      while (s < n && IsPerlSpace(uint8_t(base[s]))) ++s;
    }
    // Perl's loop: at most limit - 1 splits when limit > 0; each match must end past s.
    int64_t left = limit > 0 ? int64_t(limit) - 1 : INT64_MAX;
    size_t splits = 0;
    while (s < n && left-- > 0) {
      const int rc = p.Find(s, true, &g.err);
      if (rc < 0) return c.Fail(rc);
      if (rc == 0) break;
      const size_t ms = p.start(0), me = p.end(0);
      if (!push(s, ms)) return refuse();
      for (uint32_t i = 1; i <= groups; ++i) {
        const size_t gs = p.start(i);
        // A group that took no part gives an empty piece (Perl's undef).
        const bool ok = gs == Pattern::kUnset ? push(ms, ms) : push(gs, p.end(i));
        if (!ok) return refuse();
      }
      ++splits;
      s = me > s ? me : s + 1;
    }
    if (s < n || (splits && limit != 0)) {
      if (!push(s < n ? s : n, n)) return refuse();
    } else if (limit == 0) {
      while (pieces.size() && pieces[pieces.size() - 2] == pieces[pieces.size() - 1])
        pieces.PopPair();
    }
    c.rec->split_list = pieces.data();
    return c.Succeed(int32_t(pieces.size() / 2));
  });
}
