// Bodies that curl -F sends, captured on loopback and handed to the form methods: every
// value and every file's bytes come back exactly.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "testing/script.h"
#include "testing/peer.h"
#include "testing/tempdir.h"

namespace {

using namespace script;
namespace fs = std::filesystem;
using std::chrono::milliseconds;

const std::string kSjis = "\x93\xfa\x96\x7b\x8c\xea\x95\x5c\x83\x5c";  // 日本語表ソ: 0x5C trail bytes
const std::string kSjisText = "日本語表ソ";
const std::string kUtf8 = "日本語のテキスト";

std::string Read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The temporary stream closes at the end of the statement, so the data is in the file before curl
// reads it. An existing file is truncated.
void Write(const fs::path& p, const std::string& data) { std::ofstream(p, std::ios::binary) << data; }

// Sends real curl requests to a capture server and reads the bodies back through the component.
// Post returns the raw body of one request, and Call runs a method on it and checks that it
// succeeded.
class CurlBodies : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!yztest::HaveProgram("curl")) YZ_PEER_MISSING("curl is not installed");
    ASSERT_TRUE(tmp_.ok());
    dir = tmp_.path();
    yz.Put("CodePage", Long(932));
  }

  // Runs curl with the form arguments against a capture server: the body it sent.
  std::string Post(const std::vector<std::string>& form) {
    yztest::CaptureServer server;
    // Expectations, not assertions: gtest's fatal assertions need a function returning void, and
    // this one returns the body.
    EXPECT_GT(server.port(), 0);
    // curl gives up after 20 seconds, before the 30 second wait below ends, so a stall still
    // yields an exit status. -S keeps error messages in the log despite -s.
    std::vector<std::string> argv{"curl", "-s", "-S", "--max-time", "20", "--noproxy", "*", "-o", "/dev/null"};
    argv.insert(argv.end(), form.begin(), form.end());
    argv.push_back(server.url("/upload"));
    yztest::Child curl(argv, (dir / "curl.log").string());
    EXPECT_TRUE(curl.started());
    int status = curl.Wait(milliseconds(30000));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << Read(dir / "curl.log");
    std::string body, type;
    EXPECT_TRUE(server.WaitForPost(milliseconds(1000), &body, &type));
    // The delimiter is the boundary of the request's content type.
    size_t b = type.find("boundary=");
    EXPECT_NE(b, std::string::npos);
    if (b != std::string::npos) {
      // Searching backwards from position 0 can match only at the start, which makes this a prefix
      // test. The 9 skips "boundary=", and the rest of the header is taken as the boundary.
      EXPECT_EQ(body.rfind("--" + type.substr(b + 9) + "\r\n", 0), 0u);
    }
    return body;
  }

  Value Call(const char* method, std::initializer_list<Value> args) {
    Value r = yz.Call(method, args);
    EXPECT_EQ(r.hr, S_OK) << method;
    return r;
  }

  Script yz{"Yorozu"};
  yztest::TempDir tmp_{"yz-curl"};
  fs::path dir;
};

TEST_F(CurlBodies, FieldsAndFiles) {
  std::string bin;
  // 64 rounds of 256 values make 16384 bytes. The first is 0, so a copy that stops at a terminator
  // would come back empty.
  for (int round = 0; round < 64; ++round)
    for (int i = 0; i < 256; ++i) bin += static_cast<char>(i);
  bin += "\r\n--------------------------\r\n";  // looks like a delimiter, is not one
  Write(dir / "photo.bin", bin);
  Write(dir / "notes.txt", "line 1\r\nline 2\n");
  Write(dir / "empty.bin", "");
  Write(dir / "second.txt", "the second file");

  // --form-string sends its value literally, so the semicolon and quotes in multi stay data. With
  // -F, @ names a file and ;filename= sets the name sent, which for nofile is empty.
  std::string body = Post({
      "--form-string", "name=Yorozu",
      "--form-string", "rep=first",
      "--form-string", "rep=second",
      "--form-string", "sjis=" + kSjis,
      "--form-string", "utf8=" + kUtf8,
      "--form-string", "multi=a\r\nb;c=\"d\"",
      "-F", "photo=@" + (dir / "photo.bin").string(),
      "-F", "notes=@" + (dir / "notes.txt").string() + ";filename=" + kUtf8 + ".txt",
      "-F", "empty=@" + (dir / "empty.bin").string(),
      "-F", "nofile=;filename=",
      "-F", "twice=@" + (dir / "second.txt").string(),
      "-F", "twice=@" + (dir / "notes.txt").string(),
  });
  Value b = Bytes(body);

  // Type 0 uses the CodePage set in SetUp, 1 is Shift_JIS and 5 is UTF-8. A file part and an
  // absent field both read as "".
  struct {
    const char* field;
    LONG type;
    std::string text;
  } texts[] = {
      {"name", 0, "Yorozu"},
      {"rep", 0, "first\tsecond"},
      {"sjis", 0, kSjisText},
      {"sjis", 1, kSjisText},
      {"utf8", 5, kUtf8},
      {"multi", 0, "a\r\nb;c=\"d\""},
      {"photo", 0, ""},
      {"missing", 0, ""},
  };
  for (auto& t : texts)
    EXPECT_EQ(Call("Form", {b, Text(t.field), Long(t.type)}).Text(), t.text) << t.field << " " << t.type;
  EXPECT_EQ(Call("FormBinary", {b, Text("sjis")}).Bytes(), kSjis);
  EXPECT_EQ(Call("FormBinary", {b, Text("utf8")}).Bytes(), kUtf8);

  struct {
    const char* field;
    std::string name;
    LONG nameType;
    std::string data;
  } files[] = {
      {"photo", "photo.bin", 0, bin},
      {"notes", kUtf8 + ".txt", 5, "line 1\r\nline 2\n"},
      {"empty", "empty.bin", 0, ""},
      {"nofile", "", 0, ""},
      {"twice", "second.txt", 0, "the second file"},  // the first part of that name
  };
  for (auto& f : files) {
    EXPECT_EQ(Call("FormFileName", {b, Text(f.field), Long(f.nameType)}).Text(), f.name) << f.field;
    EXPECT_EQ(Call("FormFileSize", {b, Text(f.field)}).Long(), static_cast<LONG>(f.data.size())) << f.field;
    EXPECT_EQ(Call("FormBinary", {b, Text(f.field)}).Bytes(), f.data) << f.field;
    // One output name per field, so the check for absence cannot meet a file saved for another
    // field.
    fs::path out = dir / (std::string("saved-") + f.field);
    LONG saved = Call("FormSaveAs", {b, Text(f.field), Text(out.string())}).Long();
    // An empty upload and a part without a file name both give -2, and no file is created.
    if (f.data.empty()) {
      EXPECT_EQ(saved, -2) << f.field;
      EXPECT_FALSE(fs::exists(out));
    } else {
      EXPECT_EQ(saved, static_cast<LONG>(f.data.size())) << f.field;
      EXPECT_EQ(Read(out), f.data) << f.field;
    }
  }
  // -1 marks a field that is not a file, unlike the 0 of an empty file.
  EXPECT_EQ(Call("FormFileSize", {b, Text("name")}).Long(), -1);
}

TEST_F(CurlBodies, OneFileAlone) {
  std::string data(300000, '\0');
  // Spreads varied bytes over the data: i = 1 gives 7919 >> 3 = 989, stored as 221. A shifted or
  // dropped block would show in the comparison.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>((i * 7919) >> 3);
  Write(dir / "only.dat", data);
  Value b = Bytes(Post({"-F", "only=@" + (dir / "only.dat").string()}));
  EXPECT_EQ(Call("FormFileName", {b, Text("only")}).Text(), "only.dat");
  EXPECT_EQ(Call("FormBinary", {b, Text("only")}).Bytes(), data);
  fs::path out = dir / "out.dat";
  // The old file is longer than the new data, 400000 bytes against 300000, so saving without
  // truncation would leave a tail of x.
  Write(out, std::string(400000, 'x'));  // replaced
  EXPECT_EQ(Call("FormSaveAs", {b, Text("only"), Text(out.string())}).Long(), static_cast<LONG>(data.size()));
  EXPECT_EQ(Read(out), data);
}

}  // namespace
