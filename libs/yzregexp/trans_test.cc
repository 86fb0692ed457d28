// YzTrans: lists with k, Perl's list rules, and bad lists.
#include <gtest/gtest.h>

#include <string>

#include "libs/yzregexp/yzregexp.h"
#include "platform/codepage.h"

namespace {

std::pair<int, std::string> Trans(const char* expr, std::string target) {
  YzRegexp* h = nullptr;
  char msg[YZ_MSG_SIZE];
  const int rc = YzTrans(expr, target.data(), target.data() + target.size(), &h, msg);
  std::pair<int, std::string> r{rc, rc < 0 ? std::string("error: ") + msg
                                           : std::string(h->out_start, h->out_end)};
  if (rc >= 0) {
    EXPECT_EQ(*h->out_end, '\0');
  }
  YzRegfree(h);
  return r;
}

using R = std::pair<int, std::string>;

TEST(Trans, DoubleByteListsWithK) {
  const std::string a = "\x82\x60", b = "\x82\x61", z = "\x82\x79";          // Ａ Ｂ Ｚ
  const std::string la = "\x82\x81", lb = "\x82\x82", lz = "\x82\x9A";       // ａ ｂ ｚ
  EXPECT_EQ(Trans("tr/\x82\x60-\x82\x79/\x82\x81-\x82\x9A/k", a + b + "AB" + z),
            (R{3, la + lb + "AB" + lz}));
  // Single bytes to double-byte characters and back.
  EXPECT_EQ(Trans("tr/a-c/\x82\x81-\x82\x83/k", "abcd"), (R{3, la + lb + "\x82\x83" "d"}));
  EXPECT_EQ(Trans("tr/\x82\x81-\x82\x9A/a-z/k", la + "x" + lz), (R{2, "axz"}));
  // Without k the same bytes are single characters.
  EXPECT_EQ(Trans("tr/\x82/X/", la), (R{1, "X\x81"}));
  // A range of double-byte characters skips the trail byte 0x7F, which no character has:
  // "ミ" (0x837E) and "ム" (0x8380) are neighbours.
  EXPECT_EQ(Trans("tr/\x83\x7E-\x83\x80/12/k", "\x83\x80"), (R{1, "2"}));
  // Complement over characters: a double-byte character is one.
  EXPECT_EQ(Trans("tr/a-z//ck", "ab" + la + "c"), (R{1, "ab" + la + "c"}));
  EXPECT_EQ(Trans("tr/a-z/_/ck", "ab" + la + lb + "c"), (R{2, "ab__c"}));
  EXPECT_EQ(Trans("tr/a-z/_/csk", "ab" + la + lb + "c"), (R{2, "ab_c"}));
  // A lone lead byte at the end of the target is a character of its own.
  EXPECT_EQ(Trans("tr/\\x83/X/k", "\x83\x41\x83"), (R{1, "\x83\x41X"}));
}

std::string Sjis(const std::string& utf8) {
  std::basic_string<OLECHAR> wide(utf8.size() + 1, 0);
  const int units = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(),
                                        static_cast<int>(wide.size()));
  std::string out(utf8.size() * 2 + 8, '\0');
  const int bytes = WideCharToMultiByte(932, 0, wide.data(), units, out.data(), static_cast<int>(out.size()),
                                        nullptr, nullptr);
  EXPECT_GT(bytes, 0) << utf8;
  out.resize(bytes > 0 ? static_cast<size_t>(bytes) : 0);
  return out;
}

// The width expressions of the text conversions: ASCII and full-width forms, with
// double-byte characters whose trail bytes are ASCII punctuation ("－" is 0x81 0x7C,
// "ー" 0x81 0x5B) and both escaped delimiters and backslashes.
TEST(Trans, FullAndHalfWidthExpressions) {
  const std::string half = R"( :`~\-A-Za-z0-9\\!"#$%&'()=|*+;{}[],.\/_<>?^ｰ､｡･@)";
  const std::string full = "　：‘～－Ａ-Ｚａ-ｚ０-９￥！”＃＄％＆’（）＝｜＊＋；｛｝［］，．／＿＜＞？＾ー、。・＠";
  const std::string wide = Sjis("tr/" + half + "/" + full + "/k");
  const std::string narrow = Sjis("tr/" + full + "/" + half + "/k");
  EXPECT_EQ(Trans(wide.c_str(), Sjis("ｱ ABC-9\\/|ｰ")),
            (R{10, Sjis("ｱ　ＡＢＣ－９￥／｜ー")}));
  EXPECT_EQ(Trans(narrow.c_str(), Sjis("ガッコウ　ＡＢＣ－ー／")),
            (R{7, Sjis("ガッコウ ABC-ｰ/")}));
  const std::string kana =
      Sjis("tr/アイウエオカキクケコサシスセソタチツテトナニヌネノハヒフヘホマミムメモヤユヨラリルレロワヲンァィゥェォッャュョ/"
           "ｱｲｳｴｵｶｷｸｹｺｻｼｽｾｿﾀﾁﾂﾃﾄﾅﾆﾇﾈﾉﾊﾋﾌﾍﾎﾏﾐﾑﾒﾓﾔﾕﾖﾗﾘﾙﾚﾛﾜｦﾝｧｨｩｪｫｯｬｭｮ/k");
  EXPECT_EQ(Trans(kana.c_str(), Sjis("ガッコウ")), (R{3, Sjis("ガｯｺｳ")}));
  // Every character of the wide list goes there and back.
  std::string all;
  for (const char* p = " :`~-Az09\\!\"#$%&'()=|*+;{}[],./_<>?^"; *p; ++p) all += *p;
  YzRegexp* h = nullptr;
  char msg[YZ_MSG_SIZE];
  std::string t = all;
  ASSERT_EQ(YzTrans(wide.c_str(), t.data(), t.data() + t.size(), &h, msg), int(all.size())) << msg;
  std::string there(h->out_start, h->out_end);
  ASSERT_EQ(YzTrans(narrow.c_str(), there.data(), there.data() + there.size(), &h, msg),
            int(all.size()));
  EXPECT_EQ(std::string(h->out_start, h->out_end), all);
  YzRegfree(h);
}

TEST(Trans, BadListsAreErrors) {
  const char* cases[][2] = {
      {"tr/z-a/x/", "invalid range (its end comes before its start) in the tr list at offset 4"},
      {"tr/a-c-e/x/", "ambiguous range in the tr list at offset 6"},
      {"tr/\\x{100}/x/", "\\x value does not fit in a byte"},
      {"tr/a/\\x{4142}/k", "\\x value is not a Shift_JIS character"},
      {"tr/a/\\c/", "missing character after \\c"},
      {"tr/\\x00-\\x{FCFC}//k", ""},
  };
  for (auto& c : cases) {
    const R r = Trans(c[0], "abc");
    if (!*c[1]) {
      EXPECT_EQ(r.first, 3) << c[0];  // the widest range is allowed
      continue;
    }
    EXPECT_EQ(r.first, YZ_E_SYNTAX) << c[0];
    EXPECT_NE(r.second.find(c[1]), std::string::npos) << c[0] << " gave " << r.second;
  }
}

}  // namespace
