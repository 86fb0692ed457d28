// Plain patterns are searched for without PCRE2: on every target they must give what
// PCRE2 gives for the same pattern. PCRE2 still runs the pattern when it is wrapped in
// a group that changes nothing, (?:...), which no plain form accepts.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "libs/yzregexp/compile.h"
#include "libs/yzregexp/plain.h"
#include "libs/yzregexp/yzregexp.h"

namespace {

using yzregexp::Pattern;
using yzregexp::PatternFlags;

bool IsPlain(const std::string& body, bool k = false, bool caseless = false) {
  Pattern p;
  PatternFlags f;
  f.k = k;
  f.caseless = caseless;
  std::string err;
  EXPECT_TRUE(p.Compile(body, std::vector<uint32_t>(body.size(), 0), 0, f, &err)) << err;
  return p.plain();
}

TEST(Plain, FormsThatAreSearchedForDirectly) {
  struct Case {
    const char* body;
    bool k, plain;
  } cases[] = {
      {"worker", false, true}, {" ", false, true}, {"\\t", false, true}, {"\\.", false, true},
      {"a\\|b", false, true}, {"\x83\x41", true, true}, {"\\s+", false, true},
      {"\\S", false, true}, {"[,;]+", false, true}, {"[^a-c\\d]", true, true}, {" +", false, true},
      {"\\++", false, true},
      // Anything else goes to PCRE2.
      {"a|b", false, false}, {"a+b", false, false}, {"\\s*", false, false},
      {"\\s+?", false, false}, {"a++", false, false}, {".+", false, false},
      {"^a", false, false}, {"a$", false, false}, {"(a)", false, false}, {"\\d{2}", false, false},
      {"[a-]", false, false}, {"[\\d-]", false, false}, {"[[:alpha:]]", false, false},
      {"\\x41", false, false}, {"\\Qa\\E", false, false},
      {"\x83\x41+", true, false}, {"", false, false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsPlain(c.body, c.k), c.plain) << c.body;
  EXPECT_FALSE(IsPlain("worker", false, true));  // caseless
}

// What a function gives for one expression: every piece, match or output, with its
// offsets in the target, or the error.
std::string Run(char fn, const std::string& expr, const std::string& target, int limit) {
  YzRegexp* h = nullptr;
  char msg[YZ_MSG_SIZE];
  std::string t = target;
  char* s = t.data();
  char* e = s + t.size();
  std::string r;
  int rc;
  if (fn == 'p') {
    rc = YzSplit(expr.c_str(), s, e, limit, &h, msg);
    for (int i = 0; i < rc; ++i) {
      r += std::to_string(h->split_list[2 * i] - s) + ":" +
           std::string(h->split_list[2 * i], h->split_list[2 * i + 1]) + "|";
    }
  } else if (fn == 's') {
    rc = YzSubst(expr.c_str(), s, e, &h, msg);
    if (rc >= 0) r = std::string(h->out_start, h->out_end);
  } else {
    rc = YzMatch(expr.c_str(), s, e, &h, msg);
    if (rc > 0) r = std::to_string(h->group_start[0] - s) + "-" + std::to_string(h->group_end[0] - s);
  }
  r = std::to_string(rc) + " " + (rc < 0 ? msg : r);
  YzRegfree(h);
  return r;
}

// Compares the plain pattern with its wrapped form on one target, for split with
// several limits, for s///g and s/// and for m//.
void Compare(const std::string& pat, const std::string& opts, const std::string& target) {
  // With k a lead byte at the end of the pattern takes the delimiter: an error either way.
  if (opts.find('k') != std::string::npos && uint8_t(pat.back()) == 0x83) return;
  const std::string plain = "/" + pat + "/" + opts, wrapped = "/(?:" + pat + ")/" + opts;
  for (int limit : {0, -1, 1, 2, 3})
    ASSERT_EQ(Run('p', plain, target, limit), Run('p', wrapped, target, limit))
        << plain << " limit " << limit << " on '" << target << "'";
  for (const char* g : {"g", ""}) {
    ASSERT_EQ(Run('s', "s" + plain.substr(0, plain.size() - opts.size()) + "<$&>/" + opts + g, target, 0),
              Run('s', "s" + wrapped.substr(0, wrapped.size() - opts.size()) + "<$&>/" + opts + g, target, 0))
        << "s" << plain << g << " on '" << target << "'";
  }
  ASSERT_EQ(Run('m', plain, target, 0), Run('m', wrapped, target, 0)) << plain << " on '" << target << "'";
}

const char* const kPatterns[] = {
    " ", ",", "\\t", "\\.", "ab", "aba", "\\|", "A", "AA", "\x83\x41", "\x83", "A\x83",
    "\\s+", "\\s", "\\d+", "\\w+", "\\S+", "\\W", "\\D", "[,;]", "[,;]+", "[^a-c]+", "[a-c\\d]",
    "[\\s,]+", " +", "a+", "\\++", "[\\]x]", "[\\W]", "[^\\S\\n]+",
};

TEST(Plain, EdgesOfTheTargetAdjacentSeparatorsAndLimits) {
  const char* targets[] = {
      "", " ", "  ", " a", "a ", " a  b ", "a,b,,c,,", ",,,", "abab", "ababa", "aaa",
      "a\tb\t", "1.2.3.", "x|y||", "AAAA", "++a+", "]x]",
      // Trail bytes equal to the separator: 0x83 0x41 is one character with k.
      "\x83\x41", "A\x83\x41\x41", "\x83\x41\x83\x41", "a\x83|b", "\x83 A", "x\x83",
  };
  std::string every(256, 0);  // every byte, for the members of the sets
  for (int c = 0; c < 256; ++c) every[c] = char(c);
  for (const char* pat : kPatterns) {
    for (const char* opts : {"", "k", "m"}) {
      for (const char* t : targets) Compare(pat, opts, t);
      Compare(pat, opts, every);
    }
  }
}

TEST(Plain, RandomTargetsAgreeWithTheEngine) {
  // Bytes that matter: separators, letters, digits, lead and trail bytes, NUL, high bytes.
  const std::string alphabet("ab A1 ,;\t\n|.+]x\x83\x41\x7C\x5C\xE0\xFC\x80\xA0\xFF\0", 26);
  std::mt19937 rng(7);
  for (int round = 0; round < 150; ++round) {
    std::string t(rng() % 24, ' ');
    for (char& c : t) c = alphabet[rng() % alphabet.size()];
    for (const char* pat : kPatterns)
      for (const char* opts : {"", "k"}) Compare(pat, opts, t);
  }
}

}  // namespace

// The direct string search against std::string::find, in both of its block forms (the
// 32-byte one runs only where the CPU has it): needles around the block widths, hits at
// the end of the buffer and across block borders, near-misses with the first and last
// byte in place.
TEST(Plain, StringSearchAgreesWithFindInBothBlockForms) {
  std::mt19937 rng(11);
  const bool wide = yzregexp::PlainPattern::UseWideSearch(true);
  for (bool on : {true, false}) {
    yzregexp::PlainPattern::UseWideSearch(on);
    for (size_t len : {1, 2, 3, 15, 16, 17, 31, 32, 33, 64}) {
      std::string needle(len, 'x');
      for (char& c : needle) c = char('a' + rng() % 3);
      needle.front() = 'E';
      needle.back() = 'R';
      std::vector<uint32_t> units(needle.begin(), needle.end());
      yzregexp::PlainPattern p;
      ASSERT_TRUE(p.Analyse(units.data(), units.size(), false, false));
      for (size_t n : {len, len + 1, size_t{31}, size_t{32}, size_t{33}, size_t{63}, size_t{64},
                       size_t{65}, size_t{100}, size_t{257}}) {
        if (n < len) continue;
        for (int round = 0; round < 40; ++round) {
          std::string hay(n, 'a');
          for (char& c : hay) c = "abcER"[rng() % 5];
          // A hit at the very end, at a block border, or a near-miss (first and last byte
          // in place, one byte between them wrong), as the round says.
          const size_t at = round % 4 == 0   ? n - len
                            : round % 4 == 1 ? std::min(n - len, size_t{32 - len % 32})
                                             : rng() % (n - len + 1);
          hay.replace(at, len, needle);
          if (round % 4 == 3 && len > 2) hay[at + 1 + rng() % (len - 2)] = 'z';
          const auto* s = reinterpret_cast<const uint8_t*>(hay.data());
          for (size_t from : {size_t{0}, size_t{1}, at, n - 1}) {
            size_t ms = 0, me = 0;
            const size_t want = hay.find(needle, from);
            const bool found = p.Find(s, n, from, &ms, &me);
            ASSERT_EQ(found, want != std::string::npos)
                << "len " << len << " n " << n << " from " << from << " wide " << on;
            if (found) {
              ASSERT_EQ(ms, want) << "len " << len << " n " << n << " from " << from;
              ASSERT_EQ(me, want + len);
            }
          }
        }
      }
    }
  }
  yzregexp::PlainPattern::UseWideSearch(wide);
}
