// FTP reply lines and passive-mode answers.
#include "libs/yzsmtp/connect/reply.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using yzsmtp::ReplyParser;

// Feeds lines; the step after the last one, with the parser's code and text.
ReplyParser::Step Feed(ReplyParser& p, const std::vector<std::string>& lines) {
  ReplyParser::Step step = ReplyParser::kMore;
  for (const std::string& l : lines) {
    step = p.Line(l.data(), l.size());
    // Lines after the end of a reply are not fed, so a reply that ends too early shows in the
    // text, which then lacks the later lines.
    if (step != ReplyParser::kMore) break;
  }
  return step;
}

TEST(Reply, SingleAndMultiLine) {
  ReplyParser p;
  EXPECT_EQ(Feed(p, {"220 ready"}), ReplyParser::kDone);
  EXPECT_EQ(p.code(), 220);
  EXPECT_EQ(p.text(), "220 ready");
  p.Reset();
  EXPECT_EQ(Feed(p, {"200"}), ReplyParser::kDone);
  p.Reset();
  // Lines in between may look like replies of other codes; "211 " ends it.
  EXPECT_EQ(Feed(p, {"211-Features:", " EPSV", "200 not the end", "211-still not", "211 End"}), ReplyParser::kDone);
  EXPECT_EQ(p.code(), 211);
  EXPECT_EQ(p.text(), "211-Features:\r\n EPSV\r\n200 not the end\r\n211-still not\r\n211 End");
  p.Reset();
  // The b right after the digits makes 230b an inner line, not the last one, so the parser still
  // waits for more.
  EXPECT_EQ(Feed(p, {"230-a", "230b"}), ReplyParser::kMore);
}

TEST(Reply, NotThreeDigitsIsMalformed) {
  // The last two cases have a valid code but a fourth character that is neither a space nor a '-'.
  for (const char* bad : {"", "22", "2a0 x", "abc hello", "620 x", "020 x", "2200 x", "220x"}) {
    ReplyParser p;
    EXPECT_EQ(p.Line(bad, strlen(bad)), ReplyParser::kMalformed) << bad;
  }
}

TEST(Reply, TextIsBounded) {
  ReplyParser p;
  std::string first = "220-" + std::string(20000, 'x');
  EXPECT_EQ(p.Line(first.data(), first.size()), ReplyParser::kMore);
  // The first line alone, 20004 bytes, overfills the text; the repeats carry 220- and so keep the
  // reply open. The closing line must still be recognised when nothing more of it can be stored.
  for (int i = 0; i < 100; ++i) p.Line(first.data(), first.size());
  EXPECT_EQ(p.Line("220 ok", 6), ReplyParser::kDone);
  EXPECT_EQ(p.text().size(), ReplyParser::kTextMax);
}

TEST(Reply, PassiveAnswers) {
  std::string address;
  int port = 0;
  EXPECT_TRUE(yzsmtp::ParsePasv("227 Entering Passive Mode (127,0,0,1,195,80).", &address, &port));
  EXPECT_EQ(address, "127.0.0.1");
  // High byte first: 195 * 256 + 80 is 50000.
  EXPECT_EQ(port, 195 * 256 + 80);
  EXPECT_TRUE(yzsmtp::ParsePasv("227 =10,1,2,3,0,21", &address, &port));
  EXPECT_EQ(address, "10.1.2.3");
  for (const char* bad : {"227 (127,0,0,1,256,1)", "227 (300,0,0,1,1,1)", "227 (127,0,0,1,0,0)",
                          "227 (127,0,0,1,1)", "227 (1271,0,0,1,1,1)", "227 nothing", "227"})
    EXPECT_FALSE(yzsmtp::ParsePasv(bad, &address, &port)) << bad;
  EXPECT_EQ(yzsmtp::ParseEpsv("229 Entering Extended Passive Mode (|||6446|)"), 6446);
  // The delimiter need not be '|': here it is '!'.
  EXPECT_EQ(yzsmtp::ParseEpsv("229 (!!!21!)"), 21);
  for (const char* bad : {"229 (|||0|)", "229 (|||65536|)", "229 (||6446|)", "229 (|||6446)", "229", "229 (|||x|)"})
    EXPECT_EQ(yzsmtp::ParseEpsv(bad), -1) << bad;
}

}  // namespace
