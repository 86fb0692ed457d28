// The string and array boundary.
#include "core/boundary.h"

#include <gtest/gtest.h>

#include <cstring>

#include <sys/mman.h>
#include <unistd.h>

#include "platform/codepage.h"
#include "platform/owned.h"

namespace {

BSTR Make(const std::basic_string<OLECHAR>& s) { return SysAllocStringLen(s.data(), static_cast<UINT>(s.size())); }

TEST(Boundary, Cp932HalfAndFullWidthKatakana) {
  BSTR half = Make(OLESTR("ｱ")), full = Make(OLESTR("ア"));
  NarrowArg a(half, 932), b(full, 932);
  EXPECT_EQ(std::string(a.get()), "\xB1");
  EXPECT_EQ(std::string(b.get()), "\x83\x41");
  BSTR backA = NarrowToBstr(a.get(), 932), backB = NarrowToBstr(b.get(), 932);
  EXPECT_EQ(std::basic_string<OLECHAR>(backA), OLESTR("ｱ"));
  EXPECT_EQ(std::basic_string<OLECHAR>(backB), OLESTR("ア"));
  for (BSTR s : {half, full, backA, backB}) SysFreeString(s);
}

TEST(Boundary, NullEmptyAndEmbeddedNul) {
  NarrowArg none(nullptr, 932);
  EXPECT_EQ(none.get(), nullptr);
  EXPECT_STREQ(none.text(), "");
  BSTR empty = Make(OLESTR(""));
  NarrowArg e(empty, 932);
  ASSERT_NE(e.get(), nullptr);
  EXPECT_STREQ(e.get(), "");
  BSTR cut = Make(std::basic_string<OLECHAR>(OLESTR("ab\0cd"), 5));
  NarrowArg c(cut, 932);
  EXPECT_STREQ(c.get(), "ab");
  EXPECT_EQ(c.size(), 2u);
  size_t len = 99;
  char* heap = BstrToHeapNarrow(nullptr, 932, &len);
  EXPECT_STREQ(heap, "");
  EXPECT_EQ(len, 0u);
  free(heap);
  heap = BstrToHeapNarrow(cut, 932, &len);
  EXPECT_STREQ(heap, "ab");
  free(heap);
  SysFreeString(empty);
  SysFreeString(cut);
}

// Short ASCII arguments are copied without the conversion call: every ASCII character,
// alone and at the end of longer text, and ASCII text that turns non-ASCII or holds a
// NUL, narrow as the conversion does (BstrToHeapNarrow takes the full path).
TEST(Boundary, ShortAsciiArgumentsNarrowAsTheConversionDoes) {
  std::vector<std::basic_string<OLECHAR>> texts;
  std::basic_string<OLECHAR> all;
  for (OLECHAR c = 1; c < 0x80; ++c) {
    texts.push_back(std::basic_string<OLECHAR>(1, c));
    all += c;
  }
  texts.push_back(all);
  texts.push_back(all + OLESTR("ア") + all);
  texts.push_back(std::basic_string<OLECHAR>(OLESTR("12\0~3\0ア"), 8));
  texts.push_back(std::basic_string<OLECHAR>(255, 'a'));
  texts.push_back(std::basic_string<OLECHAR>(256, 'a'));
  for (UINT cp : {932u, 20932u, 51932u, 65001u, 1252u, 28591u, 20127u}) {
    for (const auto& t : texts) {
      Bstr b(Make(t));
      size_t len = 0;
      char* full = BstrToHeapNarrow(b.get(), cp, &len);
      NarrowArg a(b.get(), cp);
      EXPECT_EQ(std::string(a.get(), a.size()), std::string(full, len)) << cp << " " << t.size();
      EXPECT_EQ(a.get()[a.size()], 0);
      free(full);
    }
  }
}

TEST(Boundary, LargeAndMultiByteArgumentsFit) {
  // UTF-8 needs three bytes for a kana: the storage is sized for it.
  std::basic_string<OLECHAR> big(100000, OLESTR('漢'));
  BSTR b = Make(big);
  NarrowArg u(b, 65001);
  EXPECT_EQ(u.size(), 300000u);
  NarrowArg s(b, 932);
  EXPECT_EQ(s.size(), 200000u);
  size_t len = 0;
  char* heap = BstrToHeapNarrow(b, 65001, &len);
  EXPECT_EQ(len, 300000u);
  free(heap);
  SysFreeString(b);
  // Megabytes of argument live in memory mapped for the call: all of it converts.
  BSTR mapped = Make(std::basic_string<OLECHAR>(1000000, OLESTR('漢')));
  NarrowArg m(mapped, 65001);
  ASSERT_EQ(m.size(), 3000000u);
  EXPECT_EQ(std::string(m.get() + 2999997), "\xe6\xbc\xa2");
  SysFreeString(mapped);
  // A code page that names no conversion gives the empty text.
  BSTR t = Make(OLESTR("abc"));
  NarrowArg bad(t, 12345);
  EXPECT_STREQ(bad.get(), "");
  SysFreeString(t);
}

TEST(Boundary, PiecesOfBuffers) {
  BSTR p = NarrowPieceToBstr("abcdef", 3, 932);
  EXPECT_EQ(std::basic_string<OLECHAR>(p), OLESTR("abc"));
  SysFreeString(p);
  p = NarrowPieceToBstr("ab\0cd", 5, 932);
  EXPECT_EQ(SysStringLen(p), 2u);
  SysFreeString(p);
}

TEST(Boundary, LongArgumentsConvertAsOneString) {
  // Long strings convert in slices: a surrogate pair across a slice boundary is still
  // one character, and a NUL far into the string still ends it.
  // U+10FFFF has the last high surrogate, U+DBFF.
  const struct {
    const OLECHAR* pair;
    const char* utf8;
  } chars[] = {{OLESTR("\U0001F600b"), "\xF0\x9F\x98\x80"}, {OLESTR("\U0010FFFFb"), "\xF4\x8F\xBF\xBF"}};
  for (const auto& c : chars) {
    for (size_t before : {8190u, 8191u, 8192u, 16383u}) {
      std::basic_string<OLECHAR> text(before, OLESTR('a'));
      text += c.pair;
      BSTR b = Make(text);
      NarrowArg utf8(b, 65001), sjis(b, 932);
      EXPECT_TRUE(std::string(utf8.get(), utf8.size()) == std::string(before, 'a') + c.utf8 + "b") << before;
      EXPECT_TRUE(std::string(sjis.get(), sjis.size()) == std::string(before, 'a') + "?b") << before;
      SysFreeString(b);
    }
  }
  std::basic_string<OLECHAR> cut(20000, OLESTR('x'));
  cut[10000] = 0;
  BSTR b = Make(cut);
  NarrowArg c(b, 932);
  EXPECT_EQ(c.size(), 10000u);
  SysFreeString(b);
  // A BSTR of an odd number of bytes holds its whole units only.
  b = SysAllocStringByteLen("abc", 3);
  NarrowArg odd(b, 1252);
  EXPECT_EQ(odd.size(), 1u);
  SysFreeString(b);
}

TEST(Boundary, PiecesConvertAsTheWholeConversionDoes) {
  // Pieces are counted in stretches; each must come out as one conversion of the
  // text up to its first NUL would.
  const std::string pieces[] = {
      "", "plain ascii", "\x83\x41\x83\x42 mixed \x93\xFA\x96\x7B", "lead at end \x83",
      "lead before space \x83 x", "lead before nul \x83" + std::string(1, '\0') + "tail",
      std::string("nul\0after", 9), "\xE6\x97\xA5\xE6\x9C\xAC a \xF0\x9F\x98", "\xA4\xA2\x8E\xB1\x8F\xB0\xA1 e",
      "\x80\xFF\xA0\xFD 012 @AB", std::string(40, 'q') + "\x82\xA0" + std::string(40, 'r'),
      "\x80", "ab\x80", "abcdef\x80",  // under eight bytes: 0x80 is the euro sign in 1252
  };
  for (UINT cp : {932u, 65001u, 51932u, 1252u}) {
    for (const std::string& p : pieces) {
      const std::string text = p.substr(0, p.find('\0'));
      std::basic_string<OLECHAR> want;
      if (!text.empty()) {
        want.resize(text.size());
        want.resize(MultiByteToWideChar(cp, 0, text.data(), static_cast<int>(text.size()),
                                        want.data(), static_cast<int>(want.size())));
      }
      BSTR b = NarrowPieceToBstr(p.data(), p.size(), cp);
      EXPECT_EQ(std::basic_string<OLECHAR>(b, SysStringLen(b)), want) << cp << " " << p;
      SysFreeString(b);
    }
  }
  BSTR none = NarrowPieceToBstr("ascii", 5, 12345);  // no such code page
  EXPECT_EQ(SysStringLen(none), 0u);
  SysFreeString(none);
}

using Owned = Variant;

TEST(Boundary, VariantBytesShapes) {
  Owned bytes;
  SAFEARRAYBOUND b{3, 1};
  bytes.v.vt = VT_ARRAY | VT_UI1;
  bytes.v.parray = SafeArrayCreate(VT_UI1, 1, &b);
  memcpy(bytes.v.parray->pvData, "xyz", 3);
  const BYTE* data;
  EXPECT_EQ(VariantBytes(bytes.v, &data), 3u);
  EXPECT_EQ(memcmp(data, "xyz", 3), 0);

  VARIANT ref;
  VariantInit(&ref);
  ref.vt = VT_BYREF | VT_VARIANT;
  ref.pvarVal = &bytes.v;
  EXPECT_EQ(VariantBytes(ref, &data), 3u);

  VARIANT refArray;  // VT_BYREF|VT_ARRAY|VT_UI1 is not usable
  VariantInit(&refArray);
  refArray.vt = VT_BYREF | VT_ARRAY | VT_UI1;
  refArray.pparray = &bytes.v.parray;
  EXPECT_EQ(VariantBytes(refArray, &data), 0u);
  EXPECT_EQ(data, nullptr);
  // ...also where the pointer, read as the array itself, would find one, and behind a
  // by-reference variant.
  refArray.pparray = reinterpret_cast<SAFEARRAY**>(bytes.v.parray);
  EXPECT_EQ(VariantBytes(refArray, &data), 0u);
  EXPECT_EQ(data, nullptr);
  ref.pvarVal = &refArray;
  EXPECT_EQ(VariantBytes(ref, &data), 0u);
  EXPECT_EQ(data, nullptr);

  Owned twoDim;
  SAFEARRAYBOUND two[2] = {{2, 0}, {2, 0}};
  twoDim.v.vt = VT_ARRAY | VT_UI1;
  twoDim.v.parray = SafeArrayCreate(VT_UI1, 2, two);
  EXPECT_EQ(VariantBytes(twoDim.v, &data), 0u);

  Owned text, empty;
  text.v.vt = VT_BSTR;
  text.v.bstrVal = SysAllocString(OLESTR("abc"));
  EXPECT_EQ(VariantBytes(text.v, &data), 0u);
  EXPECT_EQ(VariantBytes(empty.v, &data), 0u);

  // Arrays of anything but single bytes are refused, never read as bytes: their storage
  // holds variants, pointers and numbers. Signed bytes are bytes.
  for (VARTYPE vt : {VT_VARIANT, VT_BSTR, VT_I2, VT_I4, VT_R8}) {
    Owned wide;
    wide.v.vt = VT_ARRAY | vt;
    wide.v.parray = SafeArrayCreateVector(vt, 0, 3);
    EXPECT_EQ(VariantBytes(wide.v, &data), 0u) << vt;
    EXPECT_EQ(data, nullptr) << vt;
  }
  Owned signedBytes;
  signedBytes.v.vt = VT_ARRAY | VT_I1;
  signedBytes.v.parray = SafeArrayCreateVector(VT_I1, 0, 3);
  EXPECT_EQ(VariantBytes(signedBytes.v, &data), 3u);
}

TEST(Boundary, ResultArraysHaveLowerBoundZero) {
  Owned strings, bytes, error;
  ASSERT_EQ(StringArrayResult(&strings.v, std::vector<std::string>{"a", "\x83\x41", ""}, 932), S_OK);
  EXPECT_EQ(strings.v.vt, VT_ARRAY | VT_VARIANT);
  LONG lo = -1, hi = -1;
  SafeArrayGetLBound(strings.v.parray, 1, &lo);
  SafeArrayGetUBound(strings.v.parray, 1, &hi);
  EXPECT_EQ(lo, 0);
  EXPECT_EQ(hi, 2);
  auto* e = static_cast<VARIANT*>(strings.v.parray->pvData);
  EXPECT_EQ(e[1].vt, VT_BSTR);
  EXPECT_EQ(std::basic_string<OLECHAR>(e[1].bstrVal), OLESTR("ア"));
  ASSERT_EQ(ByteArrayResult(&bytes.v, "\0\1\2", 3), S_OK);
  EXPECT_EQ(bytes.v.vt, VT_ARRAY | VT_UI1);
  SafeArrayGetLBound(bytes.v.parray, 1, &lo);
  EXPECT_EQ(lo, 0);
  EXPECT_EQ(memcmp(bytes.v.parray->pvData, "\0\1\2", 3), 0);
  ErrorTextResult(&error.v, "File notfound", 932);
  EXPECT_EQ(error.v.vt, VT_BSTR);
  EXPECT_EQ(std::basic_string<OLECHAR>(error.v.bstrVal), OLESTR("File notfound"));
}

// A piece that no BSTR can hold (2 GiB of text without a NUL) fails the whole array
// with E_OUTOFMEMORY, not with a null element. The text is one 64 MiB buffer of 'a'
// mapped again and again, so the test costs 64 MiB, not 2 GiB.
TEST(Boundary, StringArrayFailsWholeWhenAPieceCannotBeMade) {
  constexpr size_t kChunk = size_t(64) << 20, kCount = 33;  // 2112 MiB in all
  int fd = memfd_create("piece", 0);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, kChunk), 0);
  void* first = mmap(nullptr, kChunk, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  ASSERT_NE(first, MAP_FAILED);
  memset(first, 'a', kChunk);
  munmap(first, kChunk);
  char* base = static_cast<char*>(mmap(nullptr, kChunk * kCount, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0));
  ASSERT_NE(base, MAP_FAILED);
  for (size_t i = 0; i < kCount; ++i)
    ASSERT_NE(mmap(base + i * kChunk, kChunk, PROT_READ, MAP_SHARED | MAP_FIXED, fd, 0), MAP_FAILED);
  close(fd);

  const TextPiece pieces[] = {{"short", 5}, {base, kChunk * kCount}};
  Owned out;
  EXPECT_EQ(StringArrayResult(&out.v, pieces, 2, 932), E_OUTOFMEMORY);
  EXPECT_EQ(out.v.vt, VT_EMPTY);
  munmap(base, kChunk * kCount);
}

}  // namespace
