// The k option's units: decoding and the character order of ranges and complements.
#include "libs/yzregexp/sjis.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace yzregexp {
namespace {

TEST(Sjis, DecodesOneUnitPerCharacter) {
  const struct {
    std::string in;
    std::vector<uint32_t> units;
  } cases[] = {
      {"", {}},
      {"ab", {'a', 'b'}},
      {"\x93\xFA\x96\x7B", {0x93FA, 0x967B}},
      {"\xB1\xA0\xFD\xFF\x80", {0xB1, 0xA0, 0xFD, 0xFF, 0x80}},  // not lead bytes
      {"a\x81", {'a', 0x81}},                                    // lone lead at the end
      {"\x81\x0A", {0x810A}},                                    // a lead takes any byte
      {std::string("\x81\0", 2), {0x8100}},
  };
  for (const auto& c : cases) {
    std::vector<uint32_t> out(c.in.size());
    out.resize(DecodeSjis(reinterpret_cast<const uint8_t*>(c.in.data()), c.in.size(), out.data()));
    EXPECT_EQ(out, c.units);
  }
}

TEST(Sjis, BlockDecodingAgreesWithCharacterByCharacter) {
  // Mostly ASCII with lead bytes here and there, across the 16-byte blocks.
  std::mt19937 rng(7);
  for (int round = 0; round < 2000; ++round) {
    std::string in(rng() % 70, 'a');
    for (char& c : in) c = char(rng() % 8 == 0 ? 0x80 + rng() % 0x80 : rng() % 0x80);
    std::vector<uint32_t> want;
    for (size_t i = 0; i < in.size(); ++i) {
      const uint8_t b = uint8_t(in[i]);
      if (IsSjisLead(b) && i + 1 < in.size()) want.push_back(uint32_t(b) << 8 | uint8_t(in[++i]));
      else want.push_back(b);
    }
    std::vector<uint32_t> out(in.size());
    out.resize(DecodeSjis(reinterpret_cast<const uint8_t*>(in.data()), in.size(), out.data()));
    ASSERT_EQ(out, want) << round;
  }
}

TEST(Sjis, CharIndexCountsTheValidCharactersInOrder) {
  size_t next = 256, valid = 0;
  for (uint32_t u = 0x100; u <= 0xFFFF; ++u) {
    if (!IsValidDouble(u)) continue;
    ASSERT_EQ(CharIndex(u), next) << std::hex << u;
    ++next;
    ++valid;
  }
  EXPECT_EQ(valid, 60u * 188u);
  EXPECT_TRUE(IsSjisLead(0x81) && IsSjisLead(0x9F) && IsSjisLead(0xE0) && IsSjisLead(0xFC));
  EXPECT_FALSE(IsSjisLead(0x80) || IsSjisLead(0xA0) || IsSjisLead(0xDF) || IsSjisLead(0xFD));
}

}  // namespace
}  // namespace yzregexp
