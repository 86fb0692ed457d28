// Pattern: compiling in both widths, messages at expression offsets, positions mapped
// back to bytes, and the matcher's outcomes.
#include "libs/yzregexp/compile.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "libs/yzregexp/yzregexp.h"

namespace {

using yzregexp::Pattern;
using yzregexp::PatternFlags;

PatternFlags Flags(bool k) {
  PatternFlags f;
  f.k = k;
  return f;
}

// The body's bytes at expression offsets from `first` on, as if it followed a delimiter.
std::vector<uint32_t> Offsets(const std::string& body, uint32_t first) {
  std::vector<uint32_t> pos(body.size());
  for (size_t i = 0; i < body.size(); ++i) pos[i] = first + static_cast<uint32_t>(i);
  return pos;
}

TEST(Compile, MessagesNameTheExpressionOffset) {
  // With k PCRE2 counts characters; the message counts bytes of the expression.
  struct Case {
    std::string body;
    bool k;
    std::string message;
  } cases[] = {
      {"\x82\xa0)", true, "at offset 3 of the expression"},
      {"\x82\xa0)", false, "at offset 3 of the expression"},
      {"\x82\xa0\x82\xa2(", true, "at offset 6 of the expression"},  // at the end: end_pos
      {"a{2,1}", false, "at offset 6 of the expression"},
  };
  for (const Case& c : cases) {
    Pattern p;
    std::string err;
    EXPECT_FALSE(p.Compile(c.body, Offsets(c.body, 1), static_cast<uint32_t>(c.body.size()) + 1, Flags(c.k), &err));
    EXPECT_NE(err.find(c.message), std::string::npos) << c.body << " k=" << c.k << ": " << err;
    EXPECT_EQ(p.Find(0, false, &err), YZ_E_SYNTAX);  // nothing compiled is left behind
  }
}

TEST(Compile, GroupsAndNames) {
  for (bool k : {false, true}) {
    Pattern p;
    std::string err, body = "(?<year>\\d+)-(\\d+)(?<rest>.*)";
    ASSERT_TRUE(p.Compile(body, Offsets(body, 1), 0, Flags(k), &err)) << err;
    EXPECT_EQ(p.wide(), k);
    EXPECT_EQ(p.captures(), 3u);
    EXPECT_EQ(p.GroupNumber("year"), 1);
    EXPECT_EQ(p.GroupNumber("rest"), 3);
    EXPECT_EQ(p.GroupNumber("none"), -1);
    const std::string subject = "\x93\xfa 2024-12 \x82\xa0";
    p.SetSubject(subject.data(), subject.size());
    ASSERT_EQ(p.Find(0, false, &err), 1);
    EXPECT_EQ(p.ByteAt(p.start(1)), 3u);
    EXPECT_EQ(p.ByteAt(p.end(2)), 10u);
    EXPECT_EQ(p.ByteAt(p.end(3)), subject.size());
    EXPECT_EQ(p.start(4), Pattern::kUnset);
  }
}

// Positions with k are characters; ByteAt walks a cursor, in any order of questions.
TEST(Compile, ByteAtInAnyOrder) {
  std::string subject;
  std::vector<size_t> bytes{0};  // the byte offset of each character
  std::mt19937 rng(5);
  for (int i = 0; i < 500; ++i) {
    subject += rng() % 2 ? "\x82\xa0" : "a";
    bytes.push_back(subject.size());
  }
  Pattern p;
  std::string err;
  ASSERT_TRUE(p.Compile("a", {1}, 2, Flags(true), &err)) << err;
  p.SetSubject(subject.data(), subject.size());
  ASSERT_EQ(p.length(), bytes.size() - 1);
  for (int i = 0; i < 2000; ++i) {
    const size_t pos = rng() % (bytes.size() + 3);
    ASSERT_EQ(p.ByteAt(pos), pos < bytes.size() ? bytes[pos] : subject.size()) << pos;
  }
}

TEST(Compile, FindOutcomes) {
  for (bool k : {false, true}) {
    Pattern p;
    std::string err;
    ASSERT_TRUE(p.Compile("x*", {1, 2}, 3, Flags(k), &err)) << err;
    p.SetSubject("ab", 2);
    ASSERT_EQ(p.Find(0, false, &err), 1);  // empty at 0
    EXPECT_EQ(p.end(0), 0u);
    ASSERT_EQ(p.Find(0, true, &err), 1);  // not empty at 0: empty at 1
    EXPECT_EQ(p.start(0), 1u);
    EXPECT_EQ(p.Find(2, true, &err), 0);
    EXPECT_EQ(p.Find(3, false, &err), 0);  // past the end
    // An empty subject may come as null.
    p.SetSubject(nullptr, 0);
    EXPECT_EQ(p.Find(0, false, &err), 1);
    // Recompiling in the other width leaves nothing of the first.
    ASSERT_TRUE(p.Compile("b", {1}, 2, Flags(!k), &err)) << err;
    EXPECT_EQ(p.wide(), !k);
    p.SetSubject("ab", 2);
    ASSERT_EQ(p.Find(0, false, &err), 1);
    EXPECT_EQ(p.start(0), 1u);
  }
}

// A match that outgrows the JIT's first stack gets a larger one and still succeeds.
TEST(Compile, DeepMatchesGetALargerStack) {
  const std::string subject(600000, 'a');  // beyond 8 MiB of JIT stack
  for (bool k : {false, true}) {
    Pattern p;
    std::string err;
    const std::string body = "(a|b)*$";
    ASSERT_TRUE(p.Compile(body, Offsets(body, 1), 8, Flags(k), &err)) << err;
    p.SetSubject(subject.data(), subject.size());
    EXPECT_EQ(p.Find(0, false, &err), 1) << err;
    EXPECT_EQ(p.end(0), subject.size());
  }
}

}  // namespace
