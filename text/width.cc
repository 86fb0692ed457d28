// HAN2ZEN and StrConv. Both work on Shift_JIS text: the tables and the expressions are
// Shift_JIS, so the argument and the result cross the boundary with code page 932,
// whatever the object's CodePage (another code page would feed the tables bytes they
// cannot read).
#include "text/width.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "core/boundary.h"
#include "core/cstr.h"
#include "core/objects.h"
#include "core/sjis.h"
#include "kconv/convert.h"
#include "platform/codepage.h"
#include "siblings/regexp.h"

namespace {

constexpr UINT kSjis = 932;

// JIS X 0208 codes of the half-width bytes 0xA0-0xDF.
constexpr uint16_t kHalfKana[64] = {
    0x2121, 0x2123, 0x2156, 0x2157, 0x2122, 0x2126, 0x2572, 0x2521,  // A0 　。「」、・ヲァ
    0x2523, 0x2525, 0x2527, 0x2529, 0x2563, 0x2565, 0x2567, 0x2543,  // A8 ィゥェォャュョッ
    0x213C, 0x2522, 0x2524, 0x2526, 0x2528, 0x252A, 0x252B, 0x252D,  // B0 ーアイウエオカキ
    0x252F, 0x2531, 0x2533, 0x2535, 0x2537, 0x2539, 0x253B, 0x253D,  // B8 クケコサシスセソ
    0x253F, 0x2541, 0x2544, 0x2546, 0x2548, 0x254A, 0x254B, 0x254C,  // C0 タチツテトナニヌ
    0x254D, 0x254E, 0x254F, 0x2552, 0x2555, 0x2558, 0x255B, 0x255E,  // C8 ネノハヒフヘホマ
    0x255F, 0x2560, 0x2561, 0x2562, 0x2564, 0x2566, 0x2568, 0x2569,  // D0 ミムメモヤユヨラ
    0x256A, 0x256B, 0x256C, 0x256D, 0x256F, 0x2573, 0x212B, 0x212C,  // D8 リルレロワン゛゜
};

struct Combined {
  unsigned char base;
  uint16_t jis;
};

// Base byte followed by 0xDE: ヴ ガ-ゴ ザ-ゾ ダ-ド バ-ボ.
constexpr Combined kVoiced[] = {
    {0xB3, 0x2574}, {0xB6, 0x252C}, {0xB7, 0x252E}, {0xB8, 0x2530}, {0xB9, 0x2532},
    {0xBA, 0x2534}, {0xBB, 0x2536}, {0xBC, 0x2538}, {0xBD, 0x253A}, {0xBE, 0x253C},
    {0xBF, 0x253E}, {0xC0, 0x2540}, {0xC1, 0x2542}, {0xC2, 0x2545}, {0xC3, 0x2547},
    {0xC4, 0x2549}, {0xCA, 0x2550}, {0xCB, 0x2553}, {0xCC, 0x2556}, {0xCD, 0x2559},
    {0xCE, 0x255C}, {0, 0}};
// Base byte followed by 0xDF: パ-ポ.
constexpr Combined kSemiVoiced[] = {
    {0xCA, 0x2551}, {0xCB, 0x2554}, {0xCC, 0x2557}, {0xCD, 0x255A}, {0xCE, 0x255D}, {0, 0}};

unsigned LookUp(const Combined* table, unsigned char base) {
  for (; table->jis; ++table)
    if (table->base == base) return table->jis;
  return 0;
}

// The fixed expressions and kana lists, written here in UTF-8 and used in Shift_JIS.
const char kUpperAscii[] = "tr/a-z/A-Z/k";
const char kUpperWide[] = "tr/ａ-ｚ/Ａ-Ｚ/k";
const char kLowerAscii[] = "tr/A-Z/a-z/k";
const char kLowerWide[] = "tr/Ａ-Ｚ/ａ-ｚ/k";
const char kToWide[] =
    R"x(tr/ :`~\-A-Za-z0-9\\!"#$%&'()=|*+;{}[],.\/_<>?^ｰ､｡･@/)x"
    R"x(　：‘～－Ａ-Ｚａ-ｚ０-９￥！”＃＄％＆’（）＝｜＊＋；｛｝［］，．／＿＜＞？＾ー、。・＠/k)x";
const char kToNarrow[] =
    R"x(tr/　：‘～－Ａ-Ｚａ-ｚ０-９￥！”＃＄％＆’（）＝｜＊＋；｛｝［］，．／＿＜＞？＾ー、。・＠/)x"
    R"x( :`~\-A-Za-z0-9\\!"#$%&'()=|*+;{}[],.\/_<>?^ｰ､｡･@/k)x";
const char kKanaToNarrow[] =
    "tr/アイウエオカキクケコサシスセソタチツテトナニヌネノハヒフヘホマミムメモヤユヨラリルレロワヲン"
    "ァィゥェォッャュョ/ｱｲｳｴｵｶｷｸｹｺｻｼｽｾｿﾀﾁﾂﾃﾄﾅﾆﾇﾈﾉﾊﾋﾌﾍﾎﾏﾐﾑﾒﾓﾔﾕﾖﾗﾘﾙﾚﾛﾜｦﾝｧｨｩｪｫｯｬｭｮ/k";
const char kHiraganaLetters[] =
    "あいうえおかきくけこさしすせそたちつてとなにぬねのはひふへほまみむめもやゆよわをんらりるれろっゃゅょゎ"
    "がぎぐげござじずぜぞだぢづでどばびぶべぼぁぃぅぇぉぱぴぷぺぽ";
const char kKatakanaLetters[] =
    "アイウエオカキクケコサシスセソタチツテトナニヌネノハヒフヘホマミムメモヤユヨワヲンラリルレロッャュョヮ"
    "ガギグゲゴザジズゼゾダヂヅデドバビブベボァィゥェォパピプペポ";
// Full-width voiced katakana and the half-width base byte each becomes, with its mark.
const char kVoicedFull[] = "ガギグゲゴザジズゼゾダヂヅデドバビブベボパピプペポヴ";
const char kVoicedBase[] = "ｶｷｸｹｺｻｼｽｾｿﾀﾁﾂﾃﾄﾊﾋﾌﾍﾎﾊﾋﾌﾍﾎｳ";

std::string SjisOf(const char* utf8) {
  int units = MultiByteToWideChar(CP_UTF8, 0, utf8, -1, nullptr, 0);
  std::basic_string<OLECHAR> wide(static_cast<size_t>(units > 0 ? units : 1), OLESTR('\0'));
  MultiByteToWideChar(CP_UTF8, 0, utf8, -1, wide.data(), units);
  int bytes = WideCharToMultiByte(kSjis, 0, wide.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(bytes > 0 ? bytes : 1), '\0');
  WideCharToMultiByte(kSjis, 0, wide.c_str(), -1, out.data(), bytes, nullptr, nullptr);
  out.resize(strlen(out.c_str()));
  return out;
}

// The tables of one process, built at first use.
struct Tables {
  std::string upperAscii, upperWide, lowerAscii, lowerWide, toWide, toNarrow, kanaToNarrow;
  // Double-byte code -> double-byte code (0: unchanged).
  std::unique_ptr<uint16_t[]> toKatakana{new uint16_t[65536]()};
  std::unique_ptr<uint16_t[]> toHiragana{new uint16_t[65536]()};
  // Double-byte code -> base byte * 256 + mark (0: not a voiced katakana).
  std::unique_ptr<uint16_t[]> voicedToHalf{new uint16_t[65536]()};

  Tables()
      : upperAscii(SjisOf(kUpperAscii)),
        upperWide(SjisOf(kUpperWide)),
        lowerAscii(SjisOf(kLowerAscii)),
        lowerWide(SjisOf(kLowerWide)),
        toWide(SjisOf(kToWide)),
        toNarrow(SjisOf(kToNarrow)),
        kanaToNarrow(SjisOf(kKanaToNarrow)) {
    const std::string hira = SjisOf(kHiraganaLetters), kata = SjisOf(kKatakanaLetters);
    for (size_t i = 0; i + 1 < hira.size() && i + 1 < kata.size(); i += 2) {
      const unsigned h = Code(hira, i), k = Code(kata, i);
      toKatakana[h] = static_cast<uint16_t>(k);
      toHiragana[k] = static_cast<uint16_t>(h);
    }
    const std::string full = SjisOf(kVoicedFull), base = SjisOf(kVoicedBase);
    for (size_t i = 0; 2 * i + 1 < full.size() && i < base.size(); ++i) {
      // The first twenty take the voiced mark, the five after them the semi-voiced
      // one, and the last (ヴ) the voiced one again.
      const unsigned mark = i >= 20 && i < 25 ? 0xDF : 0xDE;
      voicedToHalf[Code(full, 2 * i)] =
          static_cast<uint16_t>(static_cast<unsigned char>(base[i]) << 8 | mark);
    }
  }
  static unsigned Code(const std::string& s, size_t i) {
    return static_cast<unsigned char>(s[i]) << 8 | static_cast<unsigned char>(s[i + 1]);
  }
};

const Tables& TablesOnce() {
  static const Tables tables;
  return tables;
}

// Half-width katakana to full width; everything else unchanged, a lead byte and the
// byte after it kept together.
void HalfToFull(const char* text, size_t size, CStr* out) {
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  const auto* end = p + size;
  out->Reserve(size + size / 2 + 1);
  while (p < end) {
    if (IsSjisLead(*p)) {
      const size_t n = end - p >= 2 ? 2 : 1;
      out->Append(p, n);
      p += n;
      continue;
    }
    unsigned sjis;
    if (int used = HalfKanaToFull(p, static_cast<size_t>(end - p), &sjis)) {
      out->AppendChar(static_cast<char>(sjis >> 8));
      out->AppendChar(static_cast<char>(sjis & 0xFF));
      p += used;
    } else {
      out->AppendChar(static_cast<char>(*p++));
    }
  }
}

// The working text of StrConv and the transliterations it goes through.
class Converter {
 public:
  explicit Converter(std::string text) : text_(std::move(text)) {}
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  std::string& text() { return text_; }

  // Applies tr expr (Shift_JIS) to the text; false when the library is missing or fails.
  bool Translate(const std::string& expr) {
    char* s = text_.data();
    if (pattern_.Trans(expr.c_str(), s, s + text_.size()) < 0) return false;
    const YzRegexp* r = pattern_.record();
    if (r && r->out_start && r->out_end >= r->out_start)
      text_.assign(r->out_start, static_cast<size_t>(r->out_end - r->out_start));
    return true;
  }

  // Replaces each double-byte character that the table maps.
  void MapDoubleBytes(const uint16_t* table) {
    auto* p = reinterpret_cast<unsigned char*>(text_.data());
    auto* end = p + text_.size();
    while (p < end) {
      if (!IsSjisLead(*p)) {
        ++p;
        continue;
      }
      if (end - p < 2) break;  // a lead byte at the very end ends the text
      if (unsigned to = table[p[0] << 8 | p[1]]) {
        p[0] = static_cast<unsigned char>(to >> 8);
        p[1] = static_cast<unsigned char>(to & 0xFF);
      }
      p += 2;
    }
  }

  // Upper-cases the first letter of each word: after a byte up to 0x20 or a full-width
  // space, or at the start.
  void CapitaliseWords() {
    auto* p = reinterpret_cast<unsigned char*>(text_.data());
    auto* end = p + text_.size();
    bool afterSeparator = true;
    while (p < end) {
      if (IsSjisLead(*p)) {
        if (end - p < 2) break;
        if (afterSeparator && p[0] == 0x82 && p[1] >= 0x81 && p[1] <= 0x9A) p[1] -= 0x21;
        afterSeparator = p[0] == 0x81 && p[1] == 0x40;
        p += 2;
        continue;
      }
      const unsigned char c = *p;
      if (afterSeparator && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) *p &= ~0x20;
      afterSeparator = c <= 0x20;
      ++p;
    }
  }

  // Full-width voiced katakana to a half-width base byte and its mark.
  void VoicedToHalf(const uint16_t* table) {
    std::string out;
    out.reserve(text_.size() + 16);
    const auto* p = reinterpret_cast<const unsigned char*>(text_.data());
    const auto* end = p + text_.size();
    while (p < end) {
      if (IsSjisLead(*p) && end - p >= 2) {
        if (unsigned half = table[p[0] << 8 | p[1]]) {
          out.push_back(static_cast<char>(half >> 8));
          out.push_back(static_cast<char>(half & 0xFF));
        } else {
          out.append(reinterpret_cast<const char*>(p), 2);
        }
        p += 2;
      } else {
        out.push_back(static_cast<char>(*p++));
      }
    }
    text_.swap(out);
  }

 private:
  std::string text_;
  RegexpCall pattern_;  // one handle for all the transliterations
};

}  // namespace

int HalfKanaToFull(const unsigned char* b, size_t n, unsigned* sjis) {
  if (n < 1 || b[0] < 0xA0 || b[0] > 0xDF) return 0;
  if (n >= 2 && (b[1] == 0xDE || b[1] == 0xDF)) {
    if (unsigned jis = LookUp(b[1] == 0xDE ? kVoiced : kSemiVoiced, b[0])) {
      *sjis = JisToSjisCode(jis >> 8, jis & 0xFF);
      return 2;
    }
  }
  *sjis = JisToSjisCode(kHalfKana[b[0] - 0xA0] >> 8, kHalfKana[b[0] - 0xA0] & 0xFF);
  return 1;
}

HRESULT Yorozu::HAN2ZEN(BSTR str, BSTR* pVal) {
  NarrowArg text(str, kSjis);
  CStr out;
  HalfToFull(text.text(), text.size(), &out);
  *pVal = NarrowPieceToBstr(out.c_str(), out.length(), kSjis);
  return S_OK;
}

HRESULT Yorozu::StrConv(BSTR str, LONG conv, BSTR* pVal) {
  *pVal = nullptr;
  size_t size = 0;
  char* heap = BstrToHeapNarrow(str, kSjis, &size);
  if (!heap) {
    *pVal = NarrowToBstr("string too large", kSjis);
    return S_OK;
  }
  std::string text;
  try {
    text.assign(heap, size);
  } catch (...) {
    free(heap);
    throw;
  }
  free(heap);

  enum : LONG { kUpper = 1, kLower = 2, kWide = 4, kNarrow = 8, kKatakana = 16, kHiragana = 32 };
  LONG left = conv & (kUpper | kLower | kWide | kNarrow | kKatakana | kHiragana);
  if (text.empty() || !left) {
    *pVal = NarrowToBstr(text.c_str(), kSjis);
    return S_OK;
  }
  const Tables& t = TablesOnce();
  Converter c(std::move(text));
  if ((left & (kUpper | kLower)) == (kUpper | kLower)) {
    if (!c.Translate(t.lowerAscii) || !c.Translate(t.lowerWide)) return E_FAIL;
    c.CapitaliseWords();
    left &= ~(kUpper | kLower);
  }
  if (left & kUpper) {
    if (!c.Translate(t.upperAscii) || !c.Translate(t.upperWide)) return E_FAIL;
    left &= ~kUpper;
  }
  if (left & kLower) {
    if (!c.Translate(t.lowerAscii) || !c.Translate(t.lowerWide)) return E_FAIL;
    left &= ~kLower;
  }
  if (left & kWide) {
    CStr wide;
    HalfToFull(c.text().data(), c.text().size(), &wide);
    c.text().assign(wide.c_str(), wide.length());
    wide.Release();
    if (!c.Translate(t.toWide)) return E_FAIL;
    left &= ~kWide;
  }
  if (left & kKatakana) {
    c.MapDoubleBytes(t.toKatakana.get());
    left &= ~kKatakana;
  }
  if (left & kNarrow) {
    if (!c.Translate(t.toNarrow) || !c.Translate(t.kanaToNarrow)) return E_FAIL;
    c.VoicedToHalf(t.voicedToHalf.get());
    left &= ~kNarrow;
  }
  if (left & kHiragana) c.MapDoubleBytes(t.toHiragana.get());
  *pVal = NarrowToBstr(c.text().c_str(), kSjis);
  return S_OK;
}
