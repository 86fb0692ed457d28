// A body that headless Chromium posts from an HTML form with a file input (a Shift_JIS
// page, as the component's pages are), captured on loopback and handed to the form
// methods. Skipped when chromium is not installed.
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

// The page is Shift_JIS: the browser sends its fields and file names in that code.
const char kPage[] =
    "<!DOCTYPE html><html><head><meta charset=\"Shift_JIS\"><title>upload</title></head><body>\n"
    "<form id=\"f\" method=\"post\" action=\"/upload\" enctype=\"multipart/form-data\">\n"
    "<input type=\"text\" name=\"title\" value=\"&#x65E5;&#x672C;&#x8A9E;&#x8868;\">\n"
    "<input type=\"text\" name=\"ascii\" value=\"hello world\">\n"
    "<textarea name=\"memo\">line1\nline2</textarea>\n"
    "<input type=\"file\" name=\"upload\" id=\"upload\">\n"
    "<input type=\"file\" name=\"nofile\">\n"
    "<input type=\"hidden\" name=\"title\" value=\"second\">\n"
    "</form>\n<script>\n"
    "const bytes = new Uint8Array(4096);\n"
    "for (let i = 0; i < bytes.length; i++) bytes[i] = (i * 31) & 255;\n"
    "const dt = new DataTransfer();\n"
    "dt.items.add(new File([bytes], \"\\u8868\\u5199\\u771F.bin\", {type: \"application/octet-stream\"}));\n"
    "document.getElementById(\"upload\").files = dt.files;\n"
    "document.getElementById(\"f\").submit();\n"
    "</script></body></html>\n";

// Reads in binary mode so that bytes compare exactly; a file that cannot be opened gives "".
std::string Read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The served page fills its own file input by script and submits itself, so no user action is
// needed. The captured body is then passed to the form methods, and their results are compared
// with values built here independently.
TEST(ChromiumBody, FormWithFileInput) {
  if (!yztest::HaveProgram("chromium")) YZ_PEER_MISSING("chromium is not installed");
  yztest::TempDir tmp("yz-chromium");
  ASSERT_TRUE(tmp.ok());
  fs::path dir = tmp.path();
  fs::create_directory(dir / "profile");

  // Declared outside the block so that the body outlives the server and the browser.
  std::string body, type;
  {
    yztest::CaptureServer server(kPage, "text/html; charset=Shift_JIS");
    ASSERT_GT(server.port(), 0);
    // Its own temporary files go into the test's folder too, and go with it.
    std::vector<std::string> argv{"env", "TMPDIR=" + dir.string(), "chromium", "--headless", "--disable-gpu"};
    // Chromium refuses to start as root with its sandbox on.
    if (geteuid() == 0) argv.push_back("--no-sandbox");
    for (const char* flag : {"--disable-background-networking", "--disable-component-update", "--disable-sync",
                             "--no-first-run"})
      argv.push_back(flag);
    argv.push_back("--user-data-dir=" + (dir / "profile").string());
    argv.push_back(server.url("/"));
    yztest::Child browser(argv, (dir / "chromium.log").string());
    ASSERT_TRUE(browser.started());
    // The result is kept and asserted after Stop, so a failed assertion reads the log of a browser
    // that has ended.
    bool posted = server.WaitForPost(milliseconds(60000), &body, &type);
    browser.Stop();
    ASSERT_TRUE(posted) << Read(dir / "chromium.log");
  }
  ASSERT_NE(type.find("multipart/form-data"), std::string::npos) << type;

  std::string bytes;
  // The same formula as the page's script: for i = 9, 279 & 255 gives 23.
  for (int i = 0; i < 4096; ++i) bytes += static_cast<char>((i * 31) & 255);

  Script yz("Yorozu");
  yz.Put("CodePage", Long(932));
  Value b = Bytes(body);
  // Two inputs are named title; their values come back in page order, joined by a tab.
  EXPECT_EQ(yz.Call("Form", {b, Text("title")}).Text(), "日本語表\tsecond");
  EXPECT_EQ(yz.Call("Form", {b, Text("title"), Long(1)}).Text(), "日本語表\tsecond");
  EXPECT_EQ(yz.Call("Form", {b, Text("ascii")}).Text(), "hello world");
  // Browsers send the line breaks of a textarea as CR LF, whatever the page source holds.
  EXPECT_EQ(yz.Call("Form", {b, Text("memo")}).Text(), "line1\r\nline2");
  // FormBinary gives the first title alone, unconverted. Its last byte, 0x5C, is the second half
  // of 表 and not a backslash.
  EXPECT_EQ(yz.Call("FormBinary", {b, Text("title")}).Bytes(), "\x93\xfa\x96\x7b\x8c\xea\x95\x5c");

  // 表 is 0x95 0x5C in Shift_JIS, so taking that 0x5C for a path separator or an escape would
  // damage this name.
  EXPECT_EQ(yz.Call("FormFileName", {b, Text("upload")}).Text(), "表写真.bin");
  EXPECT_EQ(yz.Call("FormFileSize", {b, Text("upload")}).Long(), 4096);
  EXPECT_EQ(yz.Call("FormBinary", {b, Text("upload")}).Bytes(), bytes);
  fs::path out = dir / "saved.bin";
  EXPECT_EQ(yz.Call("FormSaveAs", {b, Text("upload"), Text(out.string())}).Long(), 4096);
  EXPECT_EQ(Read(out), bytes);

  // A file input left empty is still sent, as a part with an empty file name. Its size is
  // therefore 0, while saving it gives -2 and creates nothing.
  EXPECT_EQ(yz.Call("FormFileName", {b, Text("nofile")}).Text(), "");
  EXPECT_EQ(yz.Call("FormFileSize", {b, Text("nofile")}).Long(), 0);
  EXPECT_EQ(yz.Call("FormSaveAs", {b, Text("nofile"), Text((dir / "none").string())}).Long(), -2);
  EXPECT_FALSE(fs::exists(dir / "none"));
}

}  // namespace
