// The multipart parser on small fixture bodies, and its boundary cache.
#include "form/parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "form/test_bodies.h"

namespace {

using namespace test_bodies;

// Builds multipart bodies as strings and checks what FormParser finds in them, first on small
// layouts, then on bodies chosen to strain its offset cache. The parser keeps a pointer to the
// string's bytes, so a body has to stay alive and unmoved while its parser is in use. One lookup
// helper asks for a single part from the start of the body, the other drains the repeated values
// of a name. The cache tests run several parsers in turn over one cache object, so that offsets
// stored by one parser meet the body read by the next.
const BYTE* Bytes(const std::string& s) { return reinterpret_cast<const BYTE*>(s.data()); }

std::string Value(FormParser& p, const std::string& body, const std::string& name) {
  FormPart part;
  if (!p.FindPart(name.data(), name.size(), 0, &part)) return "<none>";
  return body.substr(static_cast<size_t>(part.content), static_cast<size_t>(part.length));
}

// The position lives in the parser, not here: a second call on the same parser goes on behind the
// last part returned instead of starting over.
std::vector<std::string> Values(FormParser& p, const std::string& body, const std::string& name) {
  std::vector<std::string> out;
  FormPart part;
  while (p.NextValue(name.data(), name.size(), &part))
    out.push_back(body.substr(static_cast<size_t>(part.content), static_cast<size_t>(part.length)));
  return out;
}

TEST(FormParser, RepeatedFieldAndFilePart) {
  std::string body = Field("a", "1") + Field("a", "2") + File("f", "C:\\x\\p.txt", "PDATA") + kEnd;
  // The same expectations run without a cache and then with one, since caching must not change a
  // result.
  for (FormOffsetCache* cache : {static_cast<FormOffsetCache*>(nullptr), new FormOffsetCache}) {
    FormParser p(Bytes(body), body.size(), cache);
    ASSERT_TRUE(p.HasParts());
    EXPECT_EQ(std::string(p.boundary()), "--XYZ");
    EXPECT_EQ(Values(p, body, "a"), (std::vector<std::string>{"1", "2"}));
    // The search goes on behind the second "a" part and meets "f" next, so the empty result comes
    // from its being a file, not from its being missed.
    EXPECT_TRUE(Values(p, body, "f").empty());  // a file part has no value
    FormPart part;
    ASSERT_TRUE(p.FileOf("f", 1, &part));
    EXPECT_EQ(body.substr(static_cast<size_t>(part.content), static_cast<size_t>(part.length)), "PDATA");
    size_t n;
    const char* fn = p.FileName(part, &n);
    EXPECT_EQ(std::string(fn, n), "C:\\x\\p.txt");
    // FileOf looks at the first part of the name, and the first "a" is a text field.
    EXPECT_FALSE(p.FileOf("a", 1, &part));
    // p is still in scope, but it is not called again and has no destructor that would touch the
    // cache.
    delete cache;
  }
}

// The text part "w" is out of reach: NextValue returns false at the file part, and that ends the
// loop in Values.
TEST(FormParser, RepeatedNameEndsAtAFilePart) {
  std::string body = Field("c", "x") + Field("c", "y") + File("c", "z.txt", "Z") + Field("c", "w") + kEnd;
  FormParser p(Bytes(body), body.size(), nullptr);
  EXPECT_EQ(Values(p, body, "c"), (std::vector<std::string>{"x", "y"}));
}

struct Case {
  const char* what;
  std::string body;
  std::string name;
  // Compared directly with the result of Value, so it has to be spelled exactly as there.
  std::string expected;  // "<none>": not found
};

TEST(FormParser, FindsOrRefuses) {
  const std::string cd = "Content-Disposition: form-data; name=";
  const std::string longLine = "--" + std::string(253, 'b');  // 255 bytes
  const Case cases[] = {
      {"plain field", Field("a", "v") + kEnd, "a", "v"},
      {"empty value", Field("a", "") + kEnd, "a", ""},
      {"value holding CR LF and a partial delimiter", Field("a", "l1\r\n--XY\r\nl2") + kEnd, "a", "l1\r\n--XY\r\nl2"},
      {"disposition in lower case",
       "--XYZ\r\ncontent-disposition: form-data; name=\"a\"\r\n\r\nv\r\n" + kEnd, "a", "v"},
      {"attribute NAME in capitals",
       "--XYZ\r\nContent-Disposition: form-data; NAME=\"a\"\r\n\r\nv\r\n" + kEnd, "a", "<none>"},
      {"name is case-sensitive", Field("a", "v") + kEnd, "A", "<none>"},
      {"name must be followed by its quote", Field("ab", "v") + kEnd, "a", "<none>"},
      {"second header line", "--XYZ\r\nContent-Disposition: form-data; name=\"a\"\r\nX-Other: 1\r\n\r\nv\r\n" + kEnd,
       "a", "v"},
      {"a Content-Type header first ends the search",
       "--XYZ\r\nContent-Type: text/plain\r\n\r\nx\r\n" + Field("a", "v") + kEnd, "a", "<none>"},
      {"boundary line of 255 bytes",
       longLine + "\r\n" + cd + "\"a\"\r\n\r\nv\r\n" + longLine + "--\r\n", "a", "v"},
      {"boundary line of 256 bytes",
       longLine + "b\r\n" + cd + "\"a\"\r\n\r\nv\r\n" + longLine + "b--\r\n", "a", "<none>"},
      {"body without CR", "--XYZ\nContent-Disposition: form-data; name=\"a\"\n\nv\n--XYZ--\n", "a", "<none>"},
      {"body starting with CR", "\r\n" + Field("a", "v") + kEnd, "a", "<none>"},
      {"no closing delimiter", "--XYZ\r\n" + cd + "\"a\"\r\n\r\nv\r\n", "a", "<none>"},
      {"closing delimiter is the last byte run", "--XYZ\r\n" + cd + "\"a\"\r\n\r\nv\r\n--XYZ", "a", "<none>"},
      {"header block without its blank line", "--XYZ\r\n" + cd + "\"a\"\r\nv\r\n" + kEnd, "a", "<none>"},
      {"name=\" at the very end", "--XYZ\r\n" + cd + "\"", "a", "<none>"},
      {"disposition cut by the end", "--XYZ\r\nContent-Dispos", "a", "<none>"},
      {"delimiter right after the header block", "--XYZ\r\n" + cd + "\"a\"\r\n\r\n" + kEnd, "a", "<none>"},
      {"a header that runs into the next part hides nothing after it",
       "--XYZ\r\n" + cd + "\"b\"\r\n" + Field("a", "v") + kEnd, "a", "v"},
      {"...and is itself not found", "--XYZ\r\n" + cd + "\"b\"\r\n" + Field("a", "v") + kEnd, "b", "<none>"},
      {"name longer than the pattern", Field(std::string(4100, 'n'), "v") + kEnd, std::string(4100, 'n'), "<none>"},
      {"longest name that fits", Field(std::string(4087, 'n'), "v") + kEnd, std::string(4087, 'n'), "v"},
      {"one byte longer", Field(std::string(4088, 'n'), "v") + kEnd, std::string(4088, 'n'), "<none>"},
      {"name as the last bytes of its header block", "--XYZ\r\n" + cd.substr(0, cd.size() - 6) + "  name=\"a\"\r\n\r\nv\r\n" + kEnd,
       "a", "v"},
      {"a header block without its blank line hides a later part of the same name",
       "--XYZ\r\n" + cd + "\"a\"\r\nv\r\n" + Field("a", "w") + kEnd, "a", "<none>"},
      {"a last part without its closing delimiter, after a whole one",
       Field("a", "v") + "--XYZ\r\n" + cd + "\"b\"\r\n\r\nw\r\n", "b", "<none>"},
      {"...which is found once closed", Field("a", "v") + "--XYZ\r\n" + cd + "\"b\"\r\n\r\nw\r\n--XYZ\r\n", "b", "w"},
  };
  for (const Case& c : cases) {
    FormOffsetCache cache;
    FormParser p(Bytes(c.body), c.body.size(), &cache);
    EXPECT_EQ(Value(p, c.body, c.name), c.expected) << c.what;
  }
}

TEST(FormParser, FindBoundary) {
  std::string body = Field("a", "1") + Field("b", "2") + kEnd;
  size_t second = body.find("--XYZ", 1), last = body.rfind("--XYZ");
  FormOffsetCache cache;
  FormParser p(Bytes(body), body.size(), &cache);
  EXPECT_EQ(p.FindBoundary(0), 0);
  EXPECT_EQ(p.FindBoundary(1), static_cast<LONG>(second));
  EXPECT_EQ(p.FindBoundary(static_cast<LONG>(second)), static_cast<LONG>(second));
  EXPECT_EQ(p.FindBoundary(static_cast<LONG>(second) + 1), static_cast<LONG>(last));
  EXPECT_EQ(p.FindBoundary(static_cast<LONG>(last) + 1), -1);
  EXPECT_EQ(p.FindBoundary(static_cast<LONG>(body.size())), -1);
  EXPECT_EQ(cache.count, 2);
  EXPECT_EQ(cache.offsets[0], static_cast<LONG>(second));
  EXPECT_EQ(cache.offsets[1], static_cast<LONG>(last));
  EXPECT_EQ(cache.offsets[2], 0);
  // A delimiter that ends exactly at the body's end is none, found directly or through
  // the cache.
  body = Field("a", "1") + "--XYZ";
  second = body.find("--XYZ", 1);
  FormParser direct(Bytes(body), body.size(), nullptr);
  EXPECT_EQ(direct.FindBoundary(1), -1);
  FormOffsetCache fresh;
  FormParser cached(Bytes(body), body.size(), &fresh);
  EXPECT_EQ(cached.FindBoundary(1), -1);
  EXPECT_EQ(cached.FindBoundary(static_cast<LONG>(second) - 1), -1);
  EXPECT_EQ(fresh.count, 0);
}

TEST(FormParser, FileNameEndsAtFirstQuote) {
  // A UTF-8 name whose last byte is a Shift_JIS lead byte still ends at its quote.
  std::string utf8 = "\xE3\x81\x82";  // hiragana A
  // The closing quote directly follows byte 0x82. A scan that took 0x82 and its successor as one
  // character would step over the quote and return too much.
  std::string body = File("f", utf8, "D") + kEnd;
  FormParser p(Bytes(body), body.size(), nullptr);
  FormPart part;
  ASSERT_TRUE(p.FileOf("f", 1, &part));
  size_t n;
  const char* fn = p.FileName(part, &n);
  EXPECT_EQ(std::string(fn, n), utf8);
  // An unclosed name stops at the end of its header block.
  body = "--XYZ\r\nContent-Disposition: form-data; name=\"f\"; filename=\"abc\r\n\r\nD\r\n" + kEnd;
  // body has new contents, so a new parser has to read it; part is filled again from q before use.
  FormParser q(Bytes(body), body.size(), nullptr);
  ASSERT_TRUE(q.FileOf("f", 1, &part));
  fn = q.FileName(part, &n);
  EXPECT_EQ(std::string(fn, n), "abc");
}

// The cache belongs to one body: another body in the same storage, or bytes changed
// under it, never see its offsets.
TEST(FormParserCache, NeverAppliedToAnotherBody) {
  FormOffsetCache cache;
  std::string a = Field("a", "1111") + Field("b", "2") + kEnd;
  std::string b = Field("a", "1") + Field("b", "2222") + kEnd;
  // Equal lengths matter here: the second delimiter moves from 57 to 54, while the body's size
  // gives no hint of the change.
  ASSERT_EQ(a.size(), b.size());
  std::string storage = a;
  {
    FormParser p(Bytes(storage), storage.size(), &cache);
    EXPECT_EQ(Value(p, storage, "b"), "2");
  }
  storage = b;  // same length, same storage
  // Confirms that the assignment reused the storage. Otherwise the changed pointer alone would
  // empty the cache, and the changed bytes would not be put to the test.
  ASSERT_EQ(static_cast<const void*>(storage.data()), cache.body);
  {
    FormParser p(Bytes(storage), storage.size(), &cache);
    EXPECT_EQ(Value(p, storage, "b"), "2222");
  }

  // A large body where only a delimiter moves: the sampled fingerprint may not see the
  // change, the check of the cached offset does.
  std::string big1 = Field("a", std::string(40000, 'x')) + Field("b", "yy") + Field("c", "z") + kEnd;
  // Ten bytes move from the first value to the second, so the delimiter of "b" goes from 40053 to
  // 40043, while that of "c" stays at 40108.
  std::string big2 = Field("a", std::string(39990, 'x')) + Field("b", std::string(12, 'y')) + Field("c", "z") + kEnd;
  ASSERT_EQ(big1.size(), big2.size());
  std::string s = big1;
  {
    FormParser p(Bytes(s), s.size(), &cache);
    EXPECT_EQ(Value(p, s, "c"), "z");
  }
  // Overwrites the bytes in place, keeping pointer and length as the cache knows them.
  memcpy(s.data(), big2.data(), s.size());
  {
    FormParser p(Bytes(s), s.size(), &cache);
    EXPECT_EQ(Value(p, s, "b"), std::string(12, 'y'));
    EXPECT_EQ(Value(p, s, "c"), "z");
  }
}

// A body over 16 KiB, where the fingerprint samples, with a cached delimiter broken in
// place at a byte it does not sample: the check of the offset sees it.
TEST(FormParserCache, CachedDelimiterBrokenInPlace) {
  // Each pad shifts the delimiter of "c" and changes the body's length, until the altered byte
  // falls where the fingerprint does not notice it.
  for (size_t pad = 0; pad < 2000; ++pad) {
    std::string body = Field("a", std::string(20000 + pad, 'x')) + Field("b", "yy") +
                       Field("c", std::string(20000, 'z')) + Field("d", "w") + kEnd;
    size_t at = body.find("--XYZ\r\nContent-Disposition: form-data; name=\"c\"");
    std::string changed = body;
    changed[at + 4] = 'Q';
    // With differing fingerprints the cache would simply be emptied, and the check of a cached
    // offset would not be reached.
    if (BodyFingerprint(Bytes(body), body.size()) != BodyFingerprint(Bytes(changed), changed.size())) continue;
    FormOffsetCache cache;
    std::string s = body;
    {
      FormParser p(Bytes(s), s.size(), &cache);
      // Reaching "d" walks over the delimiter of "c", so its offset is in the cache before the
      // byte is changed.
      EXPECT_EQ(Value(p, s, "d"), "w");
      EXPECT_EQ(Value(p, s, "b"), "yy");
    }
    // Turns --XYZ into --XYQ in the storage that the cache is bound to.
    s[at + 4] = 'Q';
    {
      FormParser p(Bytes(s), s.size(), &cache);
      EXPECT_EQ(Value(p, s, "c"), "<none>");
      // Without its delimiter, part "c" becomes content of "b", which now runs up to the delimiter
      // of "d"; the 2 taken off is the CR LF before it.
      EXPECT_EQ(Value(p, s, "b"), changed.substr(body.find("yy"), s.find("--XYZ\r\nContent-Disposition: form-data; name=\"d\"") - 2 - body.find("yy")));
      EXPECT_EQ(Value(p, s, "d"), "w");
    }
    // One suitable layout is enough; running out of pads is a failure, so the test cannot pass
    // without having checked anything.
    return;
  }
  FAIL() << "no layout puts the delimiter outside the sampled bytes";
}

TEST(FormParserCache, MorePartsThanEntries) {
  std::string body;
  // More delimiters than the cache can hold, so the later ones must be found without a stored
  // offset.
  const int parts = FormOffsetCache::kEntries + 900;
  for (int i = 0; i < parts; ++i) body += Field("r", std::to_string(i));
  body += Field("last", "L") + kEnd;
  FormOffsetCache cache;
  // The first round fills the cache; the second starts with it full and must give the same values.
  for (int round = 0; round < 2; ++round) {
    FormParser p(Bytes(body), body.size(), &cache);
    std::vector<std::string> values = Values(p, body, "r");
    ASSERT_EQ(values.size(), static_cast<size_t>(parts));
    EXPECT_EQ(values.front(), "0");
    EXPECT_EQ(values.back(), std::to_string(parts - 1));
    EXPECT_EQ(Value(p, body, "last"), "L");
    // The count stops at the capacity, and the second round does not push it further.
    EXPECT_EQ(cache.count, FormOffsetCache::kEntries);
  }
}

}  // namespace
