// Width, kana and case conversion: the kana table, HAN2ZEN, StrConv.
#include "text/width.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/codepage.h"
#include "testing/script.h"

using namespace script;

namespace {

// UTF-8 text of Shift_JIS bytes.
std::string Utf8OfSjis(const std::string& sjis) {
  int n = MultiByteToWideChar(932, 0, sjis.data(), static_cast<int>(sjis.size()), nullptr, 0);
  std::basic_string<OLECHAR> w(static_cast<size_t>(n), OLESTR('\0'));
  MultiByteToWideChar(932, 0, sjis.data(), static_cast<int>(sjis.size()), w.data(), n);
  int m = WideCharToMultiByte(CP_UTF8, 0, w.data(), n, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(m), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.data(), n, out.data(), m, nullptr, nullptr);
  return out;
}

std::string Char(unsigned sjis) { return Utf8OfSjis({char(sjis >> 8), char(sjis & 0xFF)}); }

// The UTF-8 characters of a text, one string each.
std::vector<std::string> Chars(const std::string& s) {
  std::vector<std::string> out;
  for (size_t i = 0; i < s.size();) {
    size_t n = (s[i] & 0x80) == 0 ? 1 : (s[i] & 0xE0) == 0xC0 ? 2 : (s[i] & 0xF0) == 0xE0 ? 3 : 4;
    out.push_back(s.substr(i, n));
    i += n;
  }
  return out;
}

}  // namespace

TEST(Width, HalfKanaToFullFollowsTheStandardCorrespondence) {
  const auto want = Chars(
      "　。「」、・ヲァィゥェォャュョッーアイウエオカキクケコサシスセソタチツテトナニヌネノハヒフヘホ"
      "マミムメモヤユヨラリルレロワン゛゜");
  ASSERT_EQ(want.size(), 64u);
  for (unsigned b = 0xA0; b <= 0xDF; ++b) {
    const unsigned char in[2] = {static_cast<unsigned char>(b), 'x'};
    unsigned sjis = 0;
    ASSERT_EQ(HalfKanaToFull(in, 2, &sjis), 1) << b;
    EXPECT_EQ(Char(sjis), want[b - 0xA0]) << std::hex << b;
  }
  struct Pair {
    const char* bases;  // half-width bases, each followed by the mark
    unsigned char mark;
    const char* full;
  } pairs[] = {
      {"ｳｶｷｸｹｺｻｼｽｾｿﾀﾁﾂﾃﾄﾊﾋﾌﾍﾎ", 0xDE, "ヴガギグゲゴザジズゼゾダヂヅデドバビブベボ"},
      {"ﾊﾋﾌﾍﾎ", 0xDF, "パピプペポ"},
  };
  for (const Pair& p : pairs) {
    const auto full = Chars(p.full);
    ASSERT_EQ(full.size(), Chars(p.bases).size());
    for (size_t i = 0; i < full.size(); ++i) {
      // Half-width katakana U+FF61..U+FF9F are the bytes 0xA1..0xDF.
      const std::string c = Chars(p.bases)[i];
      const unsigned cp = ((c[0] & 0x0F) << 12) | ((c[1] & 0x3F) << 6) | (c[2] & 0x3F);
      const unsigned char in[2] = {static_cast<unsigned char>(cp - 0xFF61 + 0xA1), p.mark};
      unsigned sjis = 0;
      EXPECT_EQ(HalfKanaToFull(in, 2, &sjis), 2) << c;
      EXPECT_EQ(Char(sjis), full[i]) << c;
    }
  }
  const unsigned char wa[2] = {0xDC, 0xDE};  // ﾜﾞ has no full-width form: ワ alone
  const unsigned char ha[1] = {0xCA};        // the mark would lie past the end
  const unsigned char no[3] = {0x9F, 0xE0, 'a'};
  unsigned sjis = 0;
  EXPECT_EQ(HalfKanaToFull(wa, 2, &sjis), 1);
  EXPECT_EQ(Char(sjis), "ワ");
  EXPECT_EQ(HalfKanaToFull(ha, 1, &sjis), 1);
  EXPECT_EQ(Char(sjis), "ハ");
  for (unsigned char c : no) EXPECT_EQ(HalfKanaToFull(&c, 1, &sjis), 0) << int(c);
}

TEST(Width, Han2Zen) {
  Script yz("Yorozu");
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"ｶﾞｷﾞﾊﾟｳﾞﾜﾞ", "ガギパヴワ゛"},
      {"abc１", "abc１"},
      {"ﾞ", "゛"},
      {"ﾊﾟﾋﾟﾌﾞﾍﾎﾟ", "パピブヘポ"},
      {"ｱ漢字ｲ\tｳ", "ア漢字イ\tウ"},
      {"｡｢｣､･ｰ", "。「」、・ー"},
      {"表ｿ", "表ソ"},  // a trail byte 0x5C stays with its lead byte
      {"", ""},
  };
  for (const Case& c : cases) {
    Value r = yz.Call("HAN2ZEN", {Text(c.in)});
    EXPECT_EQ(r.hr, S_OK);
    EXPECT_EQ(r.vt(), VT_BSTR);
    EXPECT_EQ(r.Text(), c.want) << c.in;
  }
}

TEST(Width, StrConv) {
  struct Case {
    const char* in;
    LONG conv;
    const char* want;
  } cases[] = {
      {"hello WORLD", 3, "Hello World"},
      {"ａｂｃ　ｄｅｆ", 3, "Ａｂｃ　Ｄｅｆ"},
      {"x-y", 3, "X-y"},                          // only bytes up to 0x20 and the full-width space
      {"one\ttwo\nthree", 3, "One\tTwo\nThree"},
      {"ＡＢ・ｃｄ ａ", 3, "Ａｂ・ｃｄ Ａ"},
      {"abc", 1, "ABC"},
      {"ABC", 2, "abc"},
      {"aｂC漢Ｄ", 1, "AＢC漢Ｄ"},
      {"aｂC漢Ｄ", 2, "aｂc漢ｄ"},
      {"abc", 0, "abc"},
      {"abc", 64, "abc"},                         // unknown bits are ignored
      {"abc", 64 + 1, "ABC"},
      {"ｱｲｳ ABC", 4, "アイウ　ＡＢＣ"},
      {"ｶﾞｯｺｳ 123!\"#$%&'()=|*+;{}[],./_<>?^@:`~-\\", 4,
       "ガッコウ　１２３！”＃＄％＆’（）＝｜＊＋；｛｝［］，．／＿＜＞？＾＠：‘～－￥"},
      {"ガッコウ　ＡＢＣ", 8, "ｶﾞｯｺｳ ABC"},
      {"パピプペポヴァヵヶー、。・", 8, "ﾊﾟﾋﾟﾌﾟﾍﾟﾎﾟｳﾞｧヵヶｰ､｡･"},
      {"！”＃＄％＆’（）＝｜＊＋；｛｝［］，．／＿＜＞？＾＠：‘～－￥", 8,
       "!\"#$%&'()=|*+;{}[],./_<>?^@:`~-\\"},
      {"ひらがな", 16, "ヒラガナ"},
      {"ゐゑあ", 16, "ゐゑア"},                   // characters outside the lists stay
      {"カタカナヴ", 32, "かたかなヴ"},
      {"ｶﾀｶﾅ", 4 + 32, "かたかな"},              // wide first, then hiragana
      {"ひらがな", 16 + 8, "ﾋﾗｶﾞﾅ"},              // katakana first, then narrow
      {"ﾊﾟｰﾄ abc", 4 + 1, "パート　ＡＢＣ"},
      {"表ソ", 8, "表ｿ"},
      {"apple pie zoo", 3, "Apple Pie Zoo"},     // the first and last letters of the range
  };
  for (UINT cp : {932u, 65001u}) {
    Script yz("Yorozu");
    yz.Put("CodePage", Long(static_cast<LONG>(cp)));
    for (const Case& c : cases) {
      Value r = yz.Call("StrConv", {Text(c.in), Long(c.conv)});
      EXPECT_EQ(r.hr, S_OK);
      EXPECT_EQ(r.Text(), c.want) << c.in << " conv " << c.conv << " CodePage " << cp;
    }
    for (LONG conv : {0, 1, 2, 3, 4, 8, 16, 32, 63})
      EXPECT_EQ(yz.Call("StrConv", {Text(""), Long(conv)}).Text(), "");
    // HAN2ZEN too works on Shift_JIS whatever the code page.
    EXPECT_EQ(yz.Call("HAN2ZEN", {Text("ﾃﾞｰﾀ")}).Text(), "データ");
  }
}
