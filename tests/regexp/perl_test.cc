// Differential test of libyzregexp against the real perl: every case of the table runs
// through our library and through one perl program made from the same expressions and
// target bytes; the group texts, outputs, counts and pieces must be equal. Cases
// whose expression carries the k option are written here in UTF-8: our library gets
// them converted to Shift_JIS (CP932), perl gets the UTF-8 text under "use utf8" (and
// the expression without k), and perl's results are converted back to CP932.
#include <gtest/gtest.h>
#include <iconv.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "libs/yzregexp/yzregexp.h"
#include "testing/peer.h"
#include "testing/tempdir.h"

using namespace std::string_literals;

namespace {

// Takes each table row down two paths and compares the results. PerlProgram writes all rows into
// one script that is run once, while Ours calls the library in this process. Both sides end as a
// Fields list, a flag or count followed by texts, which Show turns into hex for the comparison.
// The script prints one line per row in table order, so line i belongs to kCases[i]; a block that
// printed none or two would shift the rows after it.
enum Op { M, S, T, P };  // match, substitute, transliterate, split

// The expression is pasted into perl source as it stands, so a new row must be valid perl once k
// is removed. The target is a std::string so that it can hold NUL bytes, which need the s suffix
// on the literal. A limit of 0 makes split drop trailing empty pieces, and -1 keeps them.
struct Case {
  Op op;
  const char* expr;
  std::string target;
  int limit = 0;  // split only
};

// clang-format off
const Case kCases[] = {
  // m//: options, groups, anchors, classes, quantifiers
  {M, "/b+/", "aabbbcc"},
  {M, "m/(a+)(b+)/", "xaabbby"},
  {M, "/^abc$/", "abc\n"},
  {M, "/^abc\\z/", "abc\n"},
  {M, "/abc$/", "abc\nx"},
  {M, "/^x/m", "abc\nxyz"},
  {M, "/c$/m", "abc\nxyz"},
  {M, "/A.C/", "a\nc A\nC AbC"},
  {M, "/a.c/s", "a\nc"},
  {M, "/HELLO/i", "say hello"},
  {M, "/ h e l l o # comment\n /x", "hello"},
  {M, "/(\\d+)-(\\d+)/", "tel 03-1234 end"},
  {M, "/<(.+)>/", "<a><b>"},
  {M, "/<(.+?)>/", "<a><b>"},
  {M, "/(a|ab)(c|bcd)(d*)/", "abcd"},
  {M, "/(x)?(y)/", "y"},
  {M, "/(a)|(b)/", "b"},
  {M, "/[[:upper:]][[:digit:]]+/", "ab C12 d"},
  {M, "/[^a-z ]+/", "abc DEF ghi"},
  {M, "/\\bfoo\\b/", "a foobar foo"},
  {M, "/(\\w+)\\s+\\1/", "hello hello world"},
  {M, "/(?<y>\\d{4})-(?<m>\\d\\d)/", "on 2023-11-14"},
  {M, "/foo(?=bar)/", "foobaz foobar"},
  {M, "/(?<!x)y/", "xy zy"},
  {M, "/a{2,3}/", "a aa aaaa"},
  {M, "/a{2,}?/", "aaaa"},
  {M, "/(?i)abc/", "xABCx"},
  {M, "/\\x41\\x{42}/", "zAB"},
  {M, "/[\\x80-\\xff]+/", "ab\x82\xa0\xffz"},
  {M, "/b/g", "abcb"},
  {M, "/x*/", "abc"},
  {M, "/nomatch/", "abc"},
  {M, "m{a\\{2\\}}", "aa a{2}"},
  {M, "m|a\\|b|", "xb"},
  {M, "m#a/b#", "1a/b2"},
  {M, "m!(\\d)!", "ab7"},
  {M, "m[a[bc]d]", "xabdy"},
  {M, "/a\\/b/", "a/b"},
  {M, "/\\0(.)/", "a\0b"s},
  {M, "/b.c/", "a\0b\0c\0"s},
  {M, "/^\\s*(\\S+)\\s*$/", "  word  "},
  {M, "/(?:ab)+/", "ababab"},
  {M, "/(a*)*b/", "aaab"},
  {M, "/[.]/", "a.b"},
  {M, "/\\Qa.b\\E/", "axb a.b"},
  {M, "/\\xe9/i", "\xc9\xe9"},
  {M, "/\\w+/", "\xe9t\xe9"},
  {M, "/\\s+/", "a\xa0\x85\x0b b"},
  {M, "/a++b/", "aaab"},
  {M, "/(?>a+)ab/", "aaab"},
  {M, "/^(\\((?:[^()]|(?1))*\\))/", "(a(b)c)d"},
  {M, "/(a)?(?(1)b|c)/", "xc ab"},
  {M, "/(\\w)\\g{-1}/", "abccd"},
  {M, "/(?i)(a)\\1/", "aA"},
  {M, "/\\Aab\\Z/", "ab\n"},
  {M, "/\\h+\\v/", "a \t\nb"},
  {M, "/[#] b/x", "a#b"},
  {M, "/a\\Kb/", "ab"},
  {M, "/(?|(a)|(b))/", "b"},
  {M, "/\\d+(?:\\.\\d+)?/", "v 3.14"},
  {M, "/[\\]\\\\]+/", "a]\\]b"},
  {M, "/[]a]+/", "x]a]y"},
  // s///: replacements with groups, special variables, escapes, case changes
  {S, "s/(\\w+) (\\w+)/$2 $1/", "hello world"},
  {S, "s/o/0/g", "foo boo"},
  {S, "s/o/0/", "foo boo"},
  {S, "s/x/y/", "abc"},
  {S, "s/b/[$`|$&|$']/", "abc"},
  {S, "s/(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)/${10}$1/", "abcdefghij"},
  {S, "s/(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)/$10-${1}0/", "abcdefghij"},
  {S, "s/(\\w)/\\1\\1/g", "abc"},
  {S, "s/,/\\n\\t/g", "a,b"},
  {S, "s/a/\\\\/g", "aba"},
  {S, "s/a/\\$/", "abc"},
  {S, "s/x*/-/g", "abc"},
  {S, "s/x*/-/g", "axb"},
  {S, "s/a*/-/g", "baaac"},
  {S, "s/\\b/|/g", "ab cd"},
  {S, "s/^/> /mg", "l1\nl2\n"},
  {S, "s/$/;/mg", "l1\nl2"},
  {S, "s/(\\w+)/\\u$1/g", "hello big world"},
  {S, "s/(\\w+)/\\U$1\\E!/", "hello world"},
  {S, "s/(\\w+)/\\L$1/", "HeLLo"},
  {S, "s/(\\w+) (\\w+)/\\u\\L$1 $2/", "hELLO wORLD"},
  {S, "s{(\\d+)}{<$1>}g", "a1b22c"},
  {S, "s|/|\\\\|g", "/usr/local/bin"},
  {S, "s#(b)#[$1]#", "abc"},
  {S, "s(a)(b)", "aa"},
  {S, "s{a} {b}g", "aa"},
  {S, "s'(a)'$1'", "abc"},
  {S, "s/(x)?b/[$1]/", "ab"},
  {S, "s/A/x/gi", "aAbA"},
  {S, "s/.$/!/s", "ab\n"},
  {S, "s/\\s+/ /g", "a \t\n b   c"},
  {S, "s/(?<w>o+)/<$+{w}>/g", "foo bo"},
  {S, "s/o/\\x41\\101/", "o"},
  {S, "s/\\0/0/g", "a\0b\0"s},
  {S, "s/b/\\0/", "abc"},
  {S, "s/(.)(?=(.))/$2/g", "abcd"},
  {S, "s/a(?!b)/X/g", "ab ac a"},
  {S, "s/(a+?)/<$1>/", "aaa"},
  {S, "s/a|/X/g", "bab"},
  {S, "s/a\\Kb/X/g", "abab"},
  {S, "s/(?<=a)/-/g", "aab"},
  {S, "s/Version: (.*)|Revision: (.*)/[$+]/", "Revision: 7"},
  {S, "s/(x)|(y)/$+/g", "axbyc"},
  // tr///: ranges, c d s, unequal lists, counting
  {T, "tr/a-z/A-Z/", "hello, World"},
  {T, "tr/a-zA-Z//", "Hello, World 1"},
  {T, "tr/a-zA-Z//c", "Hello, World 1"},
  {T, "tr/a-zA-Z/ /cs", "Hello,  World!!1"},
  {T, "tr/a-z//d", "abc123def"},
  {T, "tr/a-z//cd", "abc123def"},
  {T, "tr/abc/xy/", "aabbcc"},
  {T, "tr/abc/xy/d", "aabbcc"},
  {T, "tr/ab/xyz/", "abab"},
  {T, "tr/a-z//s", "aabbccdd  ee"},
  {T, "tr/ab/x/ds", "aba"},
  {T, "tr/a/x/s", "aaXaa"},
  {T, "tr/aa/xy/", "aa"},
  {T, "tr/a\\-z/123/", "a-z b"},
  {T, "tr/-a/_A/", "-a-"},
  {T, "tr/\\n\\t/NT/", "a\nb\tc"},
  {T, "tr/\\x00-\\x1f/./", "a\0b\x1f"s},
  {T, "y/abc/ABC/", "cab"},
  {T, "tr{a-c}{A-C}", "abcd"},
  {T, "tr[a-c] [x]", "abcd"},
  {T, "tr/\\//|/", "a/b"},
  {T, "tr/a-y/b-z/", "hal"},
  {T, "tr/\\x00-\\x7f/*/c", "ab\x82\xa0\xff"},
  {T, "tr/a-z//", ""},
  // split: limits, groups, leading and trailing empty pieces, empty pattern
  {P, "/,/", "a,b,c"},
  {P, "/,/", "a,b,c,,,"},
  {P, "/,/", "a,b,c,,,", -1},
  {P, "/,/", ",a,b"},
  {P, "/,/", "a,b,c,d", 2},
  {P, "/,/", "a,b,c,d", 1},
  {P, "/(,)/", "a,b,c", 2},
  {P, "/(,)(x)?/", "a,b,,", -1},
  {P, "/,/", "a,b,,,", 3},
  {P, "/,/", "a,b,,,", 10},
  {P, "/(,)/", "a,b,c"},
  {P, "/(,)|(;)/", "a,b;c"},
  {P, "/(-)|(,)/", "a,b,,", 0},
  {P, "//", "abc"},
  {P, "//", "abc", -1},
  {P, "//", "abc", 2},
  {P, "/x*/", "axb"},
  {P, "/\\s*/", "hi there"},
  {P, "/\\b/", "hi there"},
  {P, " ", "  a b\t\tc  "},
  {P, " ", "  a b  ", -1},
  {P, " ", "\r\ra\rb\r"},
  {P, " ", "\r\n\x0b\x0c\ta b", -1},
  {P, "/ /", "  a b"},
  {P, "/^/", "l1\nl2\nl3"},
  {P, "/\\d+/", "a1b22c333"},
  {P, "/,/", ""},
  {P, "/,/", "", -1},
  {P, "/,/", ",,,"},
  {P, "/,/", ",,,", -1},
  {P, "m{\\|}", "a|b"},
  {P, "/B/i", "abAbc"},
  {P, "/\\0/", "a\0b\0\0"s},
  {P, "/(a)(x)?/", "1a2a3"},
  // k: Shift_JIS double-byte characters are one character
  {M, "/(.)(.)/k", "日本語"},
  {M, "/^.{3}$/k", "日本語"},
  {M, "/[ぁ-ん]+/k", "漢字とひらがな"},
  {M, "/([ァ-ヶ]+)/k", "カタカナです"},
  {M, "/ソ/k", "ソフト"},
  {M, "/\\\\/k", "表示"},
  {M, "/[^表]+/k", "表示表"},
  {M, "/本(.)/k", "日本語"},
  {M, "/(日本)?語/k", "英語"},
  {M, "/A/k", "アイウ"},
  {M, "/ｱ+/k", "ｱｱｲ"},
  {M, "/abc/ik", "日本ABC"},
  {M, "m{表\\}}k", "表}"},
  {S, "s/ソ/ｿ/gk", "ソフトソ"},
  {S, "s/(.)/[$1]/gk", "日a本"},
  {S, "s/[Ａ-Ｚ]+/X/gk", "ＡＢＣとＸＹＺ"},
  {S, "s/表/\\\\/k", "表示"},
  {S, "s/x*/-/gk", "日本"},
  {S, "s/(\\w+)/\\U$1/k", "ab日本"},
  {T, "tr/Ａ-Ｚ/ａ-ｚ/k", "ＡＢＣabcＸＹＺ"},
  {T, "tr/ぁ-ん/ァ-ン/k", "ひらがなとカナ"},
  {T, "tr/ア-ン//k", "アイウabcエ"},
  {T, "tr/ア-ン//ck", "アイウabcエ"},
  {T, "tr/ア-ン//dk", "アイウabcエ"},
  {T, "tr/あ//sk", "ああいああ"},
  {T, "tr/a-z/ａ-ｚ/k", "abc表xyz"},
  {T, "tr/表/X/k", "表示表\\"},
  {T, "tr/ア-ン/*/ck", "アイ漢字ウ"},
  {T, "tr/ァ-ン/ぁ-ん/k", "ミムメモャ"},
  {P, "//k", "日本語a"},
  {P, "/、/k", "一、二、、三、、"},
  {P, "/(・)/k", "赤・青"},
  {P, "/ /k", "日本 語 ", -1},
  {P, "/ソ/k", "アソイソ", 2},
};
// clang-format on

bool HasK(const Case& c) {
  // Only the letters after the closing delimiter are options: the backward scan finds k in
  // "/abc/ik" but stops at the slash in "/b/". The cast keeps UTF-8 bytes above 127 from reaching
  // isalpha as negative values.
  const std::string e = c.expr;
  for (size_t i = e.size(); i > 0 && isalpha(uint8_t(e[i - 1])); --i)
    if (e[i - 1] == 'k') return true;
  return false;
}

// The expression for perl: without the k option.
std::string PerlExpr(const Case& c) {
  std::string e = c.expr;
  size_t i = e.size();
  while (i > 0 && isalpha(uint8_t(e[i - 1]))) --i;
  // For "s/ソ/ｿ/gk" the scan stops after the last slash, leaving "gk" as the options, of which "g"
  // is kept.
  std::string opts = e.substr(i), kept;
  for (char o : opts)
    if (o != 'k') kept += o;
  return e.substr(0, i) + kept;
}

// Failures come back as a marker text in angle brackets, not as an error, so callers carry it on
// like any converted text.
std::string Convert(const std::string& in, const char* to, const char* from) {
  iconv_t cd = iconv_open(to, from);
  if (cd == iconv_t(-1)) return "<iconv unavailable>";
  // The buffer must hold the whole result, since iconv is called just once. From UTF-8 to CP932
  // the text does not grow, so this leaves ample room.
  std::string out(in.size() * 4 + 16, '\0');
  char* ip = const_cast<char*>(in.data());
  size_t il = in.size();
  char* op = out.data();
  size_t ol = out.size();
  const size_t rc = iconv(cd, &ip, &il, &op, &ol);
  iconv_close(cd);
  if (rc == size_t(-1)) return "<not convertible>";
  // iconv has lowered ol to the bytes left unused. For "日本語", 9 bytes in, the buffer is 52 bytes
  // and 46 stay free, so the result is cut to 6.
  out.resize(out.size() - ol);
  return out;
}

std::string Hex(const std::string& s) {
  static const char* d = "0123456789abcdef";
  std::string h;
  // Taking the bytes as unsigned keeps both table indexes within 0 to 15; a signed 0xff would give
  // a negative index.
  for (unsigned char c : s) {
    h += d[c >> 4];
    h += d[c & 15];
  }
  return h;
}

std::string Unhex(const std::string& h) {
  std::string s;
  // Takes two digits at a time, so "612c" gives "a,"; an empty string gives an empty text, and
  // stoi throws if a pair does not start with a hex digit.
  for (size_t i = 0; i + 1 < h.size(); i += 2) s += char(std::stoi(h.substr(i, 2), nullptr, 16));
  return s;
}

using Fields = std::vector<std::optional<std::string>>;

// Ours, in the same shape as the perl program prints it: match: "1" and the group
// texts (nullopt for a group that took no part) or "0"; s and tr: count and output;
// split: count and pieces. Errors give "error" and the message.
Fields Ours(const Case& c) {
  const bool k = HasK(c);
  // The expression keeps its k here, because that option is what tells the library to treat the
  // bytes as Shift_JIS.
  std::string expr = k ? Convert(c.expr, "CP932", "UTF-8") : c.expr;
  std::string target = k ? Convert(c.target, "CP932", "UTF-8") : c.target;
  // The library gets the target as a start and end pointer, so NUL bytes inside it count as data.
  // The local string has to live until the results are copied out.
  char* s = target.data();
  char* e = s + target.size();
  YzRegexp* h = nullptr;
  char msg[YZ_MSG_SIZE];
  Fields f;
  int rc;
  switch (c.op) {
    case M:
      rc = YzMatch(expr.c_str(), s, e, &h, msg);
      if (rc > 0) {
        f.push_back("1");
        // Index 0 is the whole match and group_count leaves it out, hence the <=. "/(x)?(y)/" on
        // "y" gives "1", "y", no value, "y".
        for (intptr_t i = 0; i <= h->group_count; ++i) {
          if (h->group_start[i]) f.push_back(std::string(h->group_start[i], h->group_end[i]));
          else f.push_back(std::nullopt);
        }
      } else if (rc == 0) {
        f.push_back("0");
      }
      break;
    case S:
    case T:
      rc = c.op == S ? YzSubst(expr.c_str(), s, e, &h, msg) : YzTrans(expr.c_str(), s, e, &h, msg);
      // Zero is a result too: "s/x/y/" on "abc" must give "0" and the unchanged "abc", as perl
      // prints its variable whether or not anything was replaced.
      if (rc >= 0) {
        f.push_back(std::to_string(rc));
        f.push_back(std::string(h->out_start, h->out_end));
      }
      break;
    case P:
      rc = YzSplit(expr.c_str(), s, e, c.limit, &h, msg);
      if (rc >= 0) {
        f.push_back(std::to_string(rc));
        // The list holds a start and an end pointer for each piece, so piece i sits at 2i and
        // 2i+1. Captured separators count as pieces: "/(,)/" on "a,b,c" gives 5.
        for (int i = 0; i < rc; ++i)
          f.push_back(std::string(h->split_list[2 * i], h->split_list[2 * i + 1]));
      }
      break;
  }
  // Perl's first field is a number, so a row that fails in the library can't compare equal by
  // accident.
  if (rc < 0) f = {"error"s, std::string(msg)};
  // The fields are copies by now, so they outlive the handle and whatever its pointers refer to.
  YzRegfree(h);
  return f;
}

std::string PerlProgram() {
  std::ostringstream p;
  // Warnings are off because standard error goes into the same file as the results, where an extra
  // line would upset the count. The dot after each hex text keeps an empty string visible as ".";
  // without it the reader, which splits at blanks, would lose the field. Row 0 prints "0 31.
  // 626262.".
  p << "no warnings;\n"
       "sub out { my $i = shift; print $i, map({ ' ' . (defined $_ ? do { my $c = $_;"
       " utf8::encode($c) if utf8::is_utf8($c); unpack('H*', $c) . '.' } : 'U') } @_),"
       " \"\\n\"; }\n";
  int i = 0;
  for (const Case& c : kCases) {
    const bool k = HasK(c);
    const std::string e = PerlExpr(c);
    // The braces limit the utf8 setting and the variables to one row. The target travels as hex,
    // so quotes, newlines and NULs in it can't disturb the script, and utf8::decode makes 日 one
    // character instead of three bytes.
    p << "{ " << (k ? "use utf8;" : "no utf8;") << " my $t = pack('H*', '"
      << Hex(c.target) << "');" << (k ? " utf8::decode($t);" : "") << "\n";
    switch (c.op) {
      case M:
        // $#+ counts the groups in the pattern, while $#- stops at the last one that matched. With
        // "/(日本)?語/k" on "英語" this makes the unused group 1 print as U instead of going missing.
        p << "if ($t =~ " << e << ") { out(" << i
          << ", '1', map { defined $-[$_] ? substr($t, $-[$_], $+[$_] - $-[$_]) : undef }"
             " 0..$#+) } else { out("
          << i << ", '0') }\n";
        break;
      case S:
      case T:
        // A substitution that replaces nothing returns an empty string in perl; the arithmetic
        // turns it into the 0 the library reports.
        p << "my $n = ($t =~ " << e << "); out(" << i << ", ($n || 0) + 0, $t);\n";
        break;
      case P:
        // A lone space has to be quoted to reach perl's special mode, which skips leading
        // whitespace and splits on runs of it. Undefined pieces from unused groups become empty
        // strings, because the library's side reads each piece as a plain string: "/(,)|(;)/" on
        // "a,b;c" has 7 pieces, two of them empty.
        p << "my @p = split(" << (e == " " ? "' '" : e) << ", $t, " << c.limit << "); out(" << i
          << ", scalar(@p), map { defined $_ ? $_ : '' } @p);\n";
        break;
    }
    p << "}\n";
    ++i;
  }
  return p.str();
}

// Perl's line "i f1 f2 ..." (hex texts ending in '.', or U) as fields; k texts back to
// CP932.
Fields ParsePerl(const std::string& line, bool k) {
  std::istringstream in(line);
  // The index is read only to step past it; rows are paired by line position.
  std::string index, w;
  in >> index;
  Fields f;
  while (in >> w) {
    // A bare U can't be mistaken for text, since texts end in a dot.
    if (w == "U") {
      f.push_back(std::nullopt);
      continue;
    }
    // Dropping the dot turns "31." into "1" and "." into an empty string.
    std::string t = Unhex(w.substr(0, w.size() - 1));
    f.push_back(k ? Convert(t, "CP932", "UTF-8") : t);
  }
  return f;
}

std::string Show(const Fields& f) {
  std::string s;
  // The brackets keep field borders and tell an empty text, "[]", from a missing group, "U". "1",
  // "ab" and a missing group show as "[31][6162]U".
  for (const auto& x : f) s += x ? "[" + Hex(*x) + "]" : "U";
  return s;
}

TEST(PerlDifferential, TableMatchesPerl) {
  if (system("perl -e 1 >/dev/null 2>&1") != 0) YZ_PEER_MISSING("no perl on this machine");
  yztest::TempDir dir("yzregexp-perl");
  ASSERT_TRUE(dir.ok());
  const std::string prog = dir / "cases.pl", out = dir / "out.txt";
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // script before perl opens it.
  std::ofstream(prog) << PerlProgram();
  // A syntax error in any one row stops perl from running the whole script. Its message lands in
  // the output file, which is therefore read before the exit status is checked.
  const int rc = system(("perl " + prog + " > " + out + " 2>&1").c_str());
  std::ifstream in(out);
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  ASSERT_EQ(rc, 0) << "perl failed: " << (lines.empty() ? "" : lines[0]);
  // Must hold before the loop, which indexes lines by row number.
  ASSERT_EQ(lines.size(), std::size(kCases));
  for (size_t i = 0; i < std::size(kCases); ++i) {
    const Case& c = kCases[i];
    const Fields theirs = ParsePerl(lines[i], HasK(c));
    const Fields ours = Ours(c);
    // A mismatch doesn't end the loop, so one run reports all differing rows; comparing hex keeps
    // control and Shift_JIS bytes readable in the report.
    EXPECT_EQ(Show(ours), Show(theirs))
        << "case " << i << ": " << c.expr << " on \"" << c.target << "\" limit " << c.limit
        << (ours.size() == 2 && ours[0] == "error" ? " ours: " + *ours[1] : "");
  }
}

}  // namespace
