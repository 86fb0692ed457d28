// The MD5 method against md5sum: files around the read and block sizes, a file of
// 100 MB, and texts in Shift_JIS.
#include <gtest/gtest.h>

#include "testing/script.h"
#include "testing/peer.h"

using namespace script;

namespace {

std::string Md5sum(const std::string& path) { return yztest::Shell("md5sum < '" + path + "'").substr(0, 32); }

TEST(Md5sum, FilesOfEverySize) {
  yztest::TempDir dir;
  Script yz("Yorozu");
  for (size_t size : {0u, 1u, 55u, 56u, 63u, 64u, 65u, 1023u, 1024u, 1025u, 65535u, 65536u, 65537u,
                      100u * 1000 * 1000}) {
    SCOPED_TRACE(size);
    std::string path = dir / std::to_string(size);
    yztest::WriteFile(path, yztest::RandomBytes(size, size));
    std::string expected = Md5sum(path);
    ASSERT_EQ(expected.size(), 32u);
    EXPECT_EQ(yz.Call("MD5", {Text(path), Long(1)}).Text(), expected);
    if (size > 1000000) unlink(path.c_str());
  }
}

TEST(Md5sum, TextsInShiftJis) {
  yztest::TempDir dir;
  Script yz("Yorozu");
  yz.Put("CodePage", Long(932));
  for (const char* text : {"", "abc", "日本語のテキスト", "ｶﾀｶﾅ と ひらがな", "表示\\"}) {
    SCOPED_TRACE(text);
    // The text's bytes in the object's code page, as md5sum reads them from a file.
    yztest::WriteFile(dir / "t", yz.Call("ByteArray", {Text(text)}).Bytes());
    EXPECT_EQ(yz.Call("MD5", {Text(text)}).Text(), Md5sum(dir / "t"));
  }
}

}  // namespace
