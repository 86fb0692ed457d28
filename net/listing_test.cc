// Listing lines of Unix and DOS servers, the one-star pattern, and server texts.
#include "net/listing.h"

#include <gtest/gtest.h>

namespace {

// Checks the text rules on literal inputs, without a server or files. The first three tests run
// tables or lists of cases through the listing and pattern functions; the last two feed
// ParseServerText whole server texts and look at the fields that come back. In this first test,
// names and kinds are checked together, since some lines are neither file nor directory: "total
// 12" still yields the name "12" but has both flags false.
TEST(Listing, UnixAndDosLinesGiveTheSameNamesAndKinds) {
  struct Case {
    const char* line;
    const char* name;
    bool file, dir;
  } cases[] = {
      {"-rw-rw-rw-    1 0        0              13 Dec 23 18:56 hello.txt", "hello.txt", true, false},
      {"12-23-26  06:57PM                   13 hello.txt", "hello.txt", true, false},
      {"drwxr-xr-x    2 0        0            4096 Dec 23 18:56 sub", "sub", false, true},
      {"12-23-26  06:57PM       <DIR>          sub", "sub", false, true},
      {"lrwxrwxrwx    1 0        0               5 Dec 23 18:56 link -> hello", "hello", false, true},
      {"-rw-r--r--    1 0        0               3 Dec 23 18:56 with space.txt", "space.txt", true, false},
      {"-rw-r--r--  1 0 0  3 Dec 23 18:56 tabbed\tname.txt \t\r\n", "tabbed\tname.txt", true, false},
      {"-rw-r--r--\t1\tname.txt", "name.txt", true, false},
      {"total 12", "12", false, false},
      {"garbage", "garbage", false, false},
      {"", "", false, false},
      {"f", "f", true, false},
      {"   ", "", false, false},  // cut only while longer than 2 bytes
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(ListingName(c.line), c.name);
    EXPECT_EQ(IsFileLine(c.line), c.file);
    EXPECT_EQ(IsDirectoryLine(c.line), c.dir);
  }
}

TEST(Listing, OnlyPlainNamesMayBecomeLocalFiles) {
  // Both separators must be refused, as must the two dot names alone; dots within a longer name,
  // as in "..a", are harmless to the rule.
  for (const char* bad : {"", ".", "..", "../x", "a/b", "/etc/passwd", "..\\x", "a\\b"}) EXPECT_FALSE(IsPlainName(bad)) << bad;
  for (const char* good : {"a", "..a", "a..", "x y.txt", ".hidden"}) EXPECT_TRUE(IsPlainName(good)) << good;
}

TEST(Listing, NameMatchesOneStar) {
  // The pairs sit on either side of a rule: "a*c" takes "ac", where the star stands for nothing,
  // but not "abd", whose end differs.
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  } cases[] = {
      {"*", "anything", true},      {"*", "", true},
      {"*.txt", "a.txt", true},     {"*.txt", "a.TXT", false},   {"*.txt", ".txt", true},
      {"*.txt", "txt", false},      {"a*", "abc", true},          {"a*", "a", true},
      {"a*", "ba", false},          {"a*c", "abc", true},         {"a*c", "ac", true},
      {"a*c", "abd", false},        {"abc*c", "abc", false},      // prefix and suffix never overlap
      {"a*b*", "axb*", true},       {"a*b*", "axbx", false},      // a second star is a literal
      {"abc", "abcdef", true},      {"abc", "ab", false},         // no star: a prefix
      {"log*.log", "log1.log", true}, {"log*.log", "log.lo", false},
  };
  // Pattern and name are printed on failure, because every case shares this one line.
  for (const Case& c : cases) EXPECT_EQ(NameMatches(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
}

TEST(Listing, ServerTextDirectForms) {
  ServerText t = ParseServerText("ftp.example:2121:30");
  EXPECT_FALSE(t.proxy);
  EXPECT_EQ(t.host, "ftp.example");
  EXPECT_EQ(t.port, 2121);
  EXPECT_EQ(t.timeout, 30);
  EXPECT_TRUE(t.valid);
  t = ParseServerText("host");
  // Parts left out must keep the defaults of ServerText.
  EXPECT_EQ(t.port, 21);
  EXPECT_EQ(t.timeout, 120);
  // The brackets keep the address's own colons from being read as the start of the port.
  t = ParseServerText("[::1]:2121:5");
  EXPECT_EQ(t.host, "::1");
  EXPECT_EQ(t.port, 2121);
  EXPECT_EQ(t.timeout, 5);
  // Three words, yet a direct connection: options are removed before the words are counted.
  t = ParseServerText("127.0.0.1:21 tls=1 cacert=/tmp/c.pem");
  EXPECT_FALSE(t.proxy);
  EXPECT_TRUE(t.tls);
  EXPECT_EQ(t.cafile, "/tmp/c.pem");
  // 0 and 65536 lie just outside the port range of 1 to 65535. "h:-1" fails at its sign, "h:21:"
  // on an empty time-out, and "[::1]x" because no colon follows the bracket.
  for (const char* bad : {"h:0", "h:65536", "h:-1", "h:21:0", "h:21:-5", "h:x", "h:21:", "[::1]x"})
    EXPECT_FALSE(ParseServerText(bad).valid) << bad;
  // Over 1024 bytes: cut to 512.
  EXPECT_EQ(ParseServerText(std::string(2000, 'a')).host.size(), 512u);
}

TEST(Listing, ServerTextProxyForms) {
  // Port and time-out after the second word belong to the proxy, not to the target.
  ServerText t = ParseServerText("target proxy:2121:9");
  EXPECT_TRUE(t.proxy);
  EXPECT_EQ(t.target, "target");
  EXPECT_EQ(t.host, "proxy");
  EXPECT_EQ(t.port, 2121);
  EXPECT_EQ(t.timeout, 9);
  EXPECT_FALSE(t.hasProxyUser);
  EXPECT_FALSE(t.hasSite);

  t = ParseServerText("target:2100 proxy pu/pp");
  EXPECT_EQ(t.target, "target:2100");  // the proxy is told the target's port
  // The proxy word has no port of its own, so the default applies and the target's 2100 is not
  // borrowed.
  EXPECT_EQ(t.port, 21);
  EXPECT_TRUE(t.hasProxyUser);
  EXPECT_EQ(t.proxyUser, "pu");
  EXPECT_EQ(t.proxyPass, "pp");
  EXPECT_FALSE(t.hasSite);

  t = ParseServerText("target proxy pu/pp SITE");
  EXPECT_TRUE(t.hasProxyUser);
  EXPECT_TRUE(t.hasSite);
  EXPECT_EQ(t.site, "SITE");

  // In the same third place, a word without a slash is the site command and no proxy user is set.
  t = ParseServerText("target proxy OPEN");
  EXPECT_FALSE(t.hasProxyUser);
  EXPECT_TRUE(t.hasSite);
  EXPECT_EQ(t.site, "OPEN");
}

}  // namespace
