// The five form methods, called late bound as a page script calls them.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "form/test_bodies.h"
#include "testing/script.h"
#include "testing/tempdir.h"

namespace {

using namespace script;
using namespace test_bodies;
namespace fs = std::filesystem;

// Runs the form methods through the script helper and compares their results, and the files they
// save, with what was put into the body. The fixture gives each test one object set to code page
// 932 and a temporary folder; calls within a test share that object, so its cached offsets are
// exercised across bodies. Not-found and failed cases come back as values with S_OK, so the tests
// look at the result itself and at the folder. The string constants are one text in several
// encodings, with kUtf8 as the form in which results are compared.
const std::string kSjis = "\x93\xfa\x96\x7b\x8c\xea";  // 日本語 in Shift_JIS
const std::string kEuc = "\xc6\xfc\xcb\xdc\xb8\xec";
const std::string kJis = "\x1b$BF|K\\8l\x1b(B";
// Both the expected text and, for type 5, the bytes sent in the body.
const std::string kUtf8 = "日本語";

// GoogleTest builds a new fixture for each test, so neither cached offsets nor saved files carry
// over from one test to the next.
class FormMethods : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so no test goes on without an object or
  // a folder.
  void SetUp() override {
    ASSERT_NE(yz.get(), nullptr);
    yz.Put("CodePage", Long(932));
    ASSERT_TRUE(tmp_.ok());
    dir = tmp_.path();
  }

  std::string Form(const std::string& body, const std::string& name, LONG type = 0) {
    Value r = yz.Call("Form", {Bytes(body), Text(name), Long(type)});
    EXPECT_EQ(r.hr, S_OK);
    EXPECT_EQ(r.vt(), VT_BSTR);
    return r.Text();
  }
  std::string FileName(const std::string& body, const std::string& name, LONG type = 0) {
    Value r = yz.Call("FormFileName", {Bytes(body), Text(name), Long(type)});
    EXPECT_EQ(r.hr, S_OK);
    return r.Text();
  }
  // Takes a ready Value, not a string, so that one byte array can serve several calls and a test
  // can pass text where an array is expected.
  LONG FileSize(const Value& body, const std::string& name) {
    Value r = yz.Call("FormFileSize", {body, Text(name)});
    EXPECT_EQ(r.hr, S_OK);
    return r.Long();
  }
  // Error codes such as -2 are results, not failed calls: hr must be S_OK and the type VT_I4 for
  // them too.
  LONG SaveAs(const Value& body, const std::string& name, const std::string& path) {
    Value r = yz.Call("FormSaveAs", {body, Text(name), Text(path)});
    EXPECT_EQ(r.hr, S_OK);
    EXPECT_EQ(r.vt(), VT_I4);
    return r.Long();
  }
  // A file that cannot be opened reads as "", the same as an empty one, so tests that care about
  // the difference also ask the file system.
  static std::string Read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  Script yz{"Yorozu"};
  yztest::TempDir tmp_{"yz-form"};
  fs::path dir;
};

TEST_F(FormMethods, Form) {
  std::string body = Field("c", "x") + Field("c", "y") + File("c", "z.txt", "Z") + Field("c", "w") +
                     File("f", "p.txt", "P") + Field("n", std::string("ab\0cd", 5)) + Field("e", "") +
                     Field(kSjis, kSjis) + kEnd;
  // The file part named c ends the series: w, sent after it, is not joined to x and y.
  EXPECT_EQ(Form(body, "c"), "x\ty");
  EXPECT_EQ(Form(body, "f"), "");  // the first part of that name is a file
  EXPECT_EQ(Form(body, "missing"), "");
  EXPECT_EQ(Form(body, "n"), "ab");  // a NUL ends the value
  EXPECT_EQ(Form(body, "e"), "");
  EXPECT_EQ(Form(body, kUtf8), kUtf8);  // name and value in the code page (932)
  // The same object, another body: nothing of the first one's offsets is used.
  std::string other = Field("c", "1") + Field("q", "2") + Field("c", "3") + kEnd;
  EXPECT_EQ(Form(other, "c"), "1\t3");
  // Back to the first body after another has been through the cache: the answer must be the same
  // as before.
  EXPECT_EQ(Form(body, "c"), "x\ty");

  EXPECT_EQ(yz.Call("Form", {Bytes(""), Text("c")}).Text(), "");
  // A string instead of a byte array counts as no body: an empty result, not an error.
  Value notArray = yz.Call("Form", {Text(body), Text("c")});
  EXPECT_EQ(notArray.hr, S_OK);
  EXPECT_EQ(notArray.Text(), "");
}

TEST_F(FormMethods, FormConvertsBySentCode) {
  struct {
    std::string sent;
    LONG type;
  } cases[] = {{kSjis, 0}, {kSjis, 1}, {kEuc, 2}, {kJis, 3}, {kUtf8, 5}};
  for (auto& c : cases) {
    // Two equal fields force the path that joins the values with a TAB and converts them together,
    // so the TAB must survive the conversion.
    std::string body = Field("t", c.sent) + Field("t", c.sent) + kEnd;
    EXPECT_EQ(Form(body, "t", c.type), kUtf8 + "\t" + kUtf8) << c.type;
  }
  // type 0 never detects: EUC-JP bytes are left to the code page.
  EXPECT_NE(Form(Field("t", kEuc) + kEnd, "t", 0), kUtf8);
}

TEST_F(FormMethods, FormFileName) {
  std::string body = File("f", "C:\\My Documents\\p.txt", "P") + File("e", "", "") + Field("t", "v") +
                     File("j", kSjis + ".txt", "J") + File("u", "\xE3\x81\x82", "U") + kEnd;
  EXPECT_EQ(FileName(body, "f"), "C:\\My Documents\\p.txt");  // exactly as sent
  // A file field sent without a file, a plain field and a missing name all give "". FormFileSize
  // tells the first from the others: 0 against -1.
  EXPECT_EQ(FileName(body, "e"), "");
  EXPECT_EQ(FileName(body, "t"), "");
  EXPECT_EQ(FileName(body, "missing"), "");
  EXPECT_EQ(FileName(body, "j"), kUtf8 + ".txt");
  EXPECT_EQ(FileName(body, "u", 5), "あ");
  EXPECT_EQ(FileName(body, "*"), "");  // no directory
  EXPECT_EQ(yz.Call("FormFileName", {Bytes(""), Text("f")}).Text(), "");
  // A " filename=" inside a field's value, not in its header, makes no file.
  std::string inside = Field("t", "; filename=\"evil.txt\"") + kEnd;
  EXPECT_EQ(FileName(inside, "t"), "");
  EXPECT_EQ(FileSize(Bytes(inside), "t"), -1);
  EXPECT_EQ(Form(inside, "t"), "; filename=\"evil.txt\"");

  std::string dirBody = DirectoryBody({{"C:\\x\\a.txt", "AAAA"}, {"/home/u/b.bin", "BB"}, {"c.txt", "C"}});
  // Each name is followed by a TAB, the last one included.
  EXPECT_EQ(FileName(dirBody, "*"), "a.txt\tb.bin\tc.txt\t");
  EXPECT_EQ(FileName(dirBody, "xfile001"), "C:\\x\\a.txt");  // whole, path kept
  // The lookup answers -1, the parser then finds no part of that name either, and the result is
  // empty.
  EXPECT_EQ(FileName(dirBody, "xfile004"), "");
}

TEST_F(FormMethods, FormFileSize) {
  std::string body = File("f", "p.txt", "12345") + File("e", "", "") + Field("t", "v") + kEnd;
  Value b = Bytes(body);
  EXPECT_EQ(FileSize(b, "f"), 5);
  EXPECT_EQ(FileSize(b, "e"), 0);
  EXPECT_EQ(FileSize(b, "t"), -1);
  EXPECT_EQ(FileSize(b, "missing"), -1);
  EXPECT_EQ(FileSize(b, "*"), -1);
  EXPECT_EQ(FileSize(Bytes(""), "f"), -1);
  EXPECT_EQ(FileSize(Text(body), "f"), -1);
  Value d = Bytes(DirectoryBody({{"a.txt", "AAAA"}, {"b.bin", "BB"}}));
  // Read from record 0 as the total, 4 + 2.
  EXPECT_EQ(FileSize(d, "*"), 6);
  EXPECT_EQ(FileSize(d, "xfile002"), 2);
  // This is the method's own starting value; the lookup's result is only tested for being above 0.
  EXPECT_EQ(FileSize(d, "xfile003"), -1);
}

TEST_F(FormMethods, FormSaveAs) {
  // 14 bytes with a NUL and, inside the data, a line that begins with two dashes but must not end
  // the part.
  std::string data("\0\x01\xff\r\n--XY\r\nend", 14);
  std::string body = File("f", "p.bin", data) + File("e", "", "") + Field("t", "v") + kEnd;
  Value b = Bytes(body);
  fs::path target = dir / "p.bin";
  { std::ofstream(target) << std::string(1000, 'o'); }  // replaced, not overwritten in place
  EXPECT_EQ(SaveAs(b, "f", target.string()), static_cast<LONG>(data.size()));
  EXPECT_EQ(Read(target), data);

  struct {
    const char* name;
    std::string path;
    LONG result;
  } cases[] = {
      {"e", (dir / "empty").string(), -2},  // no file chosen
      {"t", (dir / "text").string(), -2},
      {"missing", (dir / "missing").string(), -2},
      {"f", (dir / "no-such-dir" / "x").string(), -3},
      {"f", "/dev/full", -3},  // a device other than the null device
  };
  for (auto& c : cases) {
    EXPECT_EQ(SaveAs(b, c.name, c.path), c.result) << c.name;
    // -2 is returned before the target is opened, so no file may appear. The -3 rows are left out
    // because /dev/full exists anyway.
    if (c.result == -2) {
      EXPECT_FALSE(fs::exists(c.path));
    }
  }
  EXPECT_EQ(SaveAs(Bytes(""), "f", (dir / "x").string()), -1);
  // Without a directory "*" has nothing to list, which differs from the -1 for an empty body.
  EXPECT_EQ(SaveAs(b, "*", dir.string()), -2);  // no directory
}

TEST_F(FormMethods, FormSaveAsEveryFileOfTheDirectory) {
  std::string bin;
  // Holds each byte value once, so text handling anywhere on the way to the file would show.
  for (int i = 0; i < 256; ++i) bin += static_cast<char>(i);
  fs::create_directory(dir / "up");
  { std::ofstream(dir / "up" / "a.txt") << "an older, longer file"; }
  std::string body = DirectoryBody({{"C:\\x\\a.txt", "AAAA"},
                                    {"/home/u/b.bin", bin},
                                    {"..\\..\\evil1", "E1"},
                                    {"../evil2", "E2"},
                                    {"", "E3"},
                                    {".", "E4"},
                                    {"..", "E5"},
                                    {"C:\\x\\..", "E6"},
                                    {std::string(600, 'n'), "E7"},
                                    {"empty.txt", ""}});
  // The count from record 0, not the number of files written.
  EXPECT_EQ(SaveAs(Bytes(body), "*", (dir / "up").string()), 10);
  EXPECT_EQ(Read(dir / "up" / "a.txt"), "AAAA");
  EXPECT_EQ(Read(dir / "up" / "b.bin"), bin);
  EXPECT_EQ(Read(dir / "up" / "evil1"), "E1");  // last component only
  EXPECT_EQ(Read(dir / "up" / "evil2"), "E2");
  // An empty file is created here, while saving one by its field name gives -2.
  EXPECT_TRUE(fs::exists(dir / "up" / "empty.txt"));
  EXPECT_EQ(fs::file_size(dir / "up" / "empty.txt"), 0u);
  size_t inUp = 0, besideUp = 0;
  for (auto& e : fs::directory_iterator(dir / "up")) inUp += e.is_regular_file();
  // Counts whatever landed next to the target folder, where a name with ".." could have led.
  for (auto& e : fs::directory_iterator(dir)) besideUp += e.path().filename() != "up";
  // a.txt, b.bin, evil1, evil2 and empty.txt. The other five have an empty last component, "." or
  // "..", or a path that does not fit.
  EXPECT_EQ(inUp, 5u);
  EXPECT_EQ(besideUp, 0u);

  // A directory whose records point beyond the body, or are missing: those records are
  // skipped, the count claimed is still the result.
  std::string line;
  std::string good = DirectoryBody({{"one.txt", "1"}, {"two.txt", "2"}}, &line);
  std::string bad = good;
  size_t at = good.find(line);
  // Record 0 now claims 5 files although only two records follow, so the loop ends after record 2.
  bad.replace(at, 20, Record(5, 3));
  // Record 1 starts 2 bytes before the end of the body and claims 100, so one.txt is skipped;
  // record 2 is untouched and two.txt is saved.
  bad.replace(at + 20, 20, Record(static_cast<long>(good.size()) - 2, 100));
  fs::create_directory(dir / "bad");
  EXPECT_EQ(SaveAs(Bytes(bad), "*", (dir / "bad").string()), 5);
  EXPECT_FALSE(fs::exists(dir / "bad" / "one.txt"));
  EXPECT_EQ(Read(dir / "bad" / "two.txt"), "2");

  // A symbolic link named as an upload is not followed.
  fs::create_directory(dir / "link");
  // The link's target does not exist, so following the link would create it, which the check for
  // "outside" would show.
  fs::create_symlink(dir / "outside", dir / "link" / "one.txt");
  // one.txt is the first record, and the first failed write ends the loop with its code.
  EXPECT_EQ(SaveAs(Bytes(good), "*", (dir / "link").string()), -3);
  EXPECT_FALSE(fs::exists(dir / "outside"));
}

TEST_F(FormMethods, FormBinary) {
  std::string data("\0\x01\xff", 3);
  std::string body = Field("t", kSjis) + File("f", "p.bin", data) + Field("e", "") + kEnd;
  struct {
    const char* name;
    bool bytes;
    std::string expected;
  } cases[] = {
      {"t", true, kSjis},  // raw bytes, no conversion
      {"f", true, data},
      {"e", true, ""},
      {"missing", false, "not form data"},
  };
  for (auto& c : cases) {
    Value r = yz.Call("FormBinary", {Bytes(body), Text(c.name)});
    EXPECT_EQ(r.hr, S_OK);
    // Errors arrive as a string in the same VARIANT, so its type is what separates them from data.
    // An empty value is still a byte array.
    EXPECT_EQ(r.vt(), c.bytes ? (VT_ARRAY | VT_UI1) : VT_BSTR) << c.name;
    EXPECT_EQ(c.bytes ? r.Bytes() : r.Text(), c.expected) << c.name;
  }
  EXPECT_EQ(yz.Call("FormBinary", {Text(body), Text("t")}).Text(), "not array");
  EXPECT_EQ(yz.Call("FormBinary", {Bytes(""), Text("t")}).Text(), "not array");

  std::string line;
  std::string dirBody = DirectoryBody({{"a.txt", "AAAA"}}, &line);
  EXPECT_EQ(yz.Call("FormBinary", {Bytes(dirBody), Text("xfile001")}).Bytes(), "AAAA");
  // The empty name matches the directory value itself, so the whole line of records comes back.
  EXPECT_EQ(yz.Call("FormBinary", {Bytes(dirBody), Text("")}).Bytes(), line);
}

// Broken bodies: every method gives its not-found answer, nothing is read or written
// past the body.
TEST_F(FormMethods, BadBodiesAreNotFound) {
  const std::string cd = "Content-Disposition: form-data; name=\"f\"; filename=\"p.txt\"";
  const std::string magic = "--XYZ\r\nContent-Disposition: form-data; name=\"magic\"\r\n\r\n";
  // Its leading CR ends the directory value; without it the "magic" bodies would have no directory
  // at all.
  const std::string tail = "\r\n--XYZ--\r\n";
  struct {
    const char* what;
    std::string body, name;
    LONG star;  // FormSaveAs of "*": -2 without a directory, else the count it claims
  } cases[] = {
      {"boundary line of 256 bytes", "--" + std::string(254, 'b') + "\r\n" + cd + "\r\n\r\nP\r\n--" +
                                         std::string(254, 'b') + "--\r\n", "f", -2},
      {"no CR", "--XYZ\n" + cd + "\n\nP\n--XYZ--\n", "f", -2},
      {"no closing delimiter", "--XYZ\r\n" + cd + "\r\n\r\nP\r\n", "f", -2},
      {"header without its blank line", "--XYZ\r\n" + cd + "\r\nP\r\n--XYZ--\r\n", "f", -2},
      {"name=\" at the very end", "--XYZ\r\nContent-Disposition: form-data; name=\"", "f", -2},
      {"record beyond the body", magic + Record(1, 4) + Record(5000, 4) + tail, "xfile001", 1},
      {"size beyond the body", magic + Record(1, 4000) + Record(60, 4000) + tail, "xfile001", 1},
      {"count larger than its records", magic + Record(3, 4) + Record(60, 4) + tail, "xfile002", 3},
  };
  for (auto& c : cases) {
    Value b = Bytes(c.body);
    fs::path out = dir / "out";
    EXPECT_EQ(Form(c.body, c.name), "") << c.what;
    EXPECT_EQ(FileName(c.body, c.name), "") << c.what;
    EXPECT_EQ(FileSize(b, c.name), -1) << c.what;
    // For the xfile names the lookup gives 0 or -1, the parser is tried next and finds no such
    // part, and nothing is opened.
    EXPECT_EQ(SaveAs(b, c.name, out.string()), -2) << c.what;
    EXPECT_FALSE(fs::exists(out)) << c.what;
    EXPECT_EQ(yz.Call("FormBinary", {b, Text(c.name)}).Text(), "not form data") << c.what;
    EXPECT_EQ(FileName(c.body, "*"), "") << c.what;
    // In the last row record 1 is within the body (60 + 4 against 106 bytes), but no "filename="
    // precedes it, so it is skipped and only the claimed 3 comes back.
    EXPECT_EQ(SaveAs(b, "*", dir.string()), c.star) << c.what;
    // Checked after each row, so a stray file is reported with the body that caused it.
    EXPECT_TRUE(fs::is_empty(dir)) << c.what;
  }
}

}  // namespace
