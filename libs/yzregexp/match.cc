// YzMatch: the first match of m/PAT/ and its groups.
#include "libs/yzregexp/engine.h"

using yzregexp::Call;
using yzregexp::Fn;
using yzregexp::Pattern;

extern "C" int32_t YzMatch(const char* expr, char* start, char* end, YzRegexp** handle,
                           char* msg) {
  Call c(Fn::kMatch, msg);
  return c.Guard([&]() -> int {
    if (int rc = c.Begin(expr, start, end, handle)) return rc;
    auto& g = *c.eng;
    Pattern& p = g.pattern;
    p.SetSubject(c.start, c.len);
    const int rc = p.Find(0, false, &g.err);
    if (rc < 0) return c.Fail(rc);
    const uint32_t n = p.captures();
    c.rec->group_start = g.starts.data();
    c.rec->group_end = g.ends.data();
    c.rec->group_count = n;
    c.rec->single_line = p.SingleLine() ? 1 : 0;
    c.rec->local_match = p.Local() ? 1 : 0;
    // Entry 0 is the whole match, so the lists hold n + 1 entries.
    for (uint32_t i = 0; i <= n; ++i) {
      // Without a match no position is read, and pointers left from an earlier call are
      // overwritten with null.
      const size_t s = rc ? p.start(i) : Pattern::kUnset;
      if (s == Pattern::kUnset) {
        g.starts[i] = g.ends[i] = nullptr;
      } else {
        // With k, positions count characters: matching the second one of "a\x83\x41" gives start 1
        // and end 2, which become bytes 1 and 3.
        g.starts[i] = c.start + p.ByteAt(s);
        g.ends[i] = c.start + p.ByteAt(p.end(i));
      }
    }
    return c.Succeed(rc);
  });
}
