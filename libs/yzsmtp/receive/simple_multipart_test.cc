// Multipart mails split without GMime must give what GMime's parse gives. A mail of up
// to 1 MiB is read whole and split here when plainly well formed; the same mail padded
// past 1 MiB in its epilogue is read from its file by GMime: both must give the same
// strings and the same saved files, over crafted mails and many generated ones.
#include "libs/yzsmtp/receive/simple_multipart.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "libs/yzsmtp/yzsmtp.h"
#include "testing/tempdir.h"

namespace fs = std::filesystem;

namespace {

// Checks the splitter in two ways: Splits asks only whether it accepts a mail, and the fixture
// compares what YzMIME gives for a mail as it is with what it gives for the same mail padded. Read
// turns a result into plain strings, so that two results can be compared with EXPECT_EQ. One test
// runs fixed mails with a known verdict; the other draws mails from a seeded generator and counts
// how many split. The header block has to be parsed first, because the splitter takes its fields
// and offsets.
bool Splits(const std::string& mail) {
  size_t end = 0, start = 0;
  // The offsets come back as end, start but are passed on as start, end; both are size_t, so a
  // swap would compile.
  std::vector<HeaderField> top = ParseHeaderBlock(mail.data(), mail.size(), &end, &start);
  std::vector<SimplePart> parts;
  return SplitSimpleMultipart(mail.data(), mail.size(), top, start, end, &parts);
}

class SimpleMultipart : public ::testing::Test {
 protected:
  // A fatal failure in SetUp keeps the test body from running without its directory.
  void SetUp() override { ASSERT_TRUE(tmp_.ok()); }

  // YzMIME's strings of mail (files by their name and bytes) in a folder of its own.
  std::vector<std::string> Read(const std::string& mail, const std::string& sub) {
    const std::string dir = tmp_.path() + "/" + sub;
    // The same two folder names serve every mail, so what the mail before saved must go first, or
    // its files could mix with the new ones.
    fs::remove_all(dir);
    fs::create_directory(dir);
    const std::string path = dir + "/mail.eml";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before YzMIME opens it.
    std::ofstream(path, std::ios::binary) << mail;
    YzMailList list{};
    char message[YZ_MAIL_MESSAGE_SIZE];
    const int32_t rc = YzMIME("get", path.c_str(), dir.c_str(), &list, message, 65001);
    // The return code stands first, so equal strings with different codes still compare unequal.
    // The message is read only for codes below 1, as it is not initialised here.
    std::vector<std::string> out{std::to_string(rc) + " " + (rc < 1 ? message : "")};
    for (int32_t i = 0; i < list.count; ++i) {
      std::string item = list.strings[i];
      // A saved file is listed by its path, which differs between the two folders. Its name and
      // bytes take the path's place, so that both lists can be equal.
      if (item.rfind("file:", 0) == 0) {
        const std::string utf8 = item.substr(5);
        // A path made from a u8string is taken as UTF-8 on every platform; from a plain
        // std::string, Windows would read it in a code page.
        const fs::path file(std::u8string(utf8.begin(), utf8.end()));
        std::ifstream f(file, std::ios::binary);
        item = "file:" + file.filename().string() + " = " + std::string(std::istreambuf_iterator<char>(f), {});
      }
      out.push_back(item);
    }
    YzFreeArray(&list);
    return out;
  }

  // The mail read whole and, padded, by GMime: the same result.
  void ExpectAsGMime(const std::string& mail, const std::string& name) {
    // 1100 * 1024 is 1126400 bytes, more than the 1048576 of 1 MiB, so even the shortest mail
    // passes the limit. Each variant has a folder of its own, so neither sees the other's files.
    EXPECT_EQ(Read(mail, "whole"), Read(mail + "\r\n" + std::string(1100 * 1024, 'x') + "\r\n", "padded")) << name;
  }

  yztest::TempDir tmp_{"yz-simple-mp"};
};

TEST_F(SimpleMultipart, CraftedMailsSplitOnlyWhenPlain) {
  const std::string head = "Subject: s\r\nContent-Type: multipart/mixed; boundary=\"q\"\r\n\r\n";
  // The content is one character and a line end; the second line end belongs to the delimiter that
  // follows.
  const std::string text = "--q\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n\xe6\x97\xa5\r\n\r\n";
  const std::string file =
      "--q\r\nContent-Type: application/octet-stream; name=a.bin\r\nContent-Transfer-Encoding: base64\r\n"
      "Content-Disposition: attachment; filename*=UTF-8''%E6%97%A5.bin\r\n\r\nAAECAw==\r\n";
  // The flag is the verdict expected of the splitter. False does not mean a broken mail: nested or
  // quoted-printable mails are valid and only left to GMime, and they are still compared below
  // when they end in a line end.
  struct Case {
    const char* name;
    std::string mail;
    bool splits;
  } cases[] = {
      {"text and a file", head + "preamble\r\n" + text + file + "--q--\r\nepilogue\r\n", true},
      {"LF line ends", "Content-Type: multipart/alternative; boundary=q\n\n--q\nContent-Type: text/plain\n\nplain\n\n"
                       "--q\nContent-Type: text/html\n\n<p>html</p>\n--q--\n",
       true},
      {"closing delimiter without a line end", head + text + "--q--", false},
      {"a part without fields", head + "--q\r\n\r\nno fields\r\n--q--\r\n", true},
      {"empty content", head + "--q\r\nContent-Type: text/plain\r\n\r\n\r\n--q--\r\n", true},
      {"8bit, binary, 7bit", head + "--q\r\nContent-Transfer-Encoding: 8bit\r\n\r\n\x82\xa0\r\n--q\r\n"
                             "Content-Type: image/png\r\nContent-Transfer-Encoding: Binary\r\n\r\n\x89PNG\x01\r\n"
                             "--q\r\nContent-Transfer-Encoding: 7bit\r\nContent-Disposition: attachment\r\n\r\nx\r\n--q--\r\n",
       true},
      {"raw Shift_JIS name", head + "--q\r\nContent-Type: text/plain; name=\"\x83\x5c.txt\"\r\n\r\nt\r\n--q--\r\n", true},
      {"folded fields", "Content-Type: multipart/mixed;\r\n boundary=q\r\n\r\n--q\r\nContent-Disposition: attachment;\r\n\t"
                        "filename=\"=?UTF-8?B?5pel5pys?=.txt\"\r\n\r\nt\r\n--q--\r\n",
       true},
      {"upper-case type, mixed line ends, a lone CR",
       "Content-Type: MULTIPART/Mixed; BOUNDARY=q\r\n\n--q\nContent-Type: text/plain\r\n\r\nx\r\r\n--q\r\n\nCR\r"
       "\n\n--Q\nnot a delimiter\n--q--\r\n",
       true},
      {"no closing delimiter", head + text + file, false},
      {"nested multipart", head + "--q\r\nContent-Type: multipart/mixed; boundary=r\r\n\r\n--r\r\n\r\nin\r\n--r--\r\n--q--\r\n",
       false},
      {"message part", head + "--q\r\nContent-Type: message/rfc822\r\n\r\nSubject: in\r\n\r\nx\r\n--q--\r\n", false},
      {"quoted-printable", head + "--q\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\na=3Db\r\n--q--\r\n", false},
      {"a delimiter and more", head + text + "--qq\r\n\r\nx\r\n--q--\r\n", false},
      {"delimiter with white space", head + text + "--q \r\n\r\nx\r\n--q--\r\n", false},
      {"a delimiter in the epilogue", head + text + "--q--\r\n--q\r\n", false},
      {"two types", head + "--q\r\nContent-Type: text/plain\r\nContent-type: text/html\r\n\r\nx\r\n--q--\r\n", false},
      {"no empty line in a part", head + "--q\r\nContent-Type: text/plain\r\n--q--\r\n", false},
      {"a line that is no field", head + "--q\r\nContent-Type: text/plain\r\nnot a field\r\n\r\nx\r\n--q--\r\n", false},
      {"space before a colon", head + "--q\r\nContent-Type : image/png\r\n\r\nx\r\n--q--\r\n", false},
      {"digest", "Content-Type: multipart/digest; boundary=q\r\n\r\n--q\r\n\r\nSubject: x\r\n\r\ny\r\n--q--\r\n", false},
      {"boundary in RFC 2231", "Content-Type: multipart/mixed; boundary*=''q\r\n\r\n" + text + "--q--\r\n", false},
      {"two boundaries", "Content-Type: multipart/mixed; boundary=q; Boundary=r\r\n\r\n" + text + "--q--\r\n", false},
      {"a comment", "Content-Type: multipart/mixed; (c) boundary=q\r\n\r\n" + text + "--q--\r\n", false},
      {"From line first", "From someone\r\n" + head + text + "--q--\r\n", false},
      {"NUL in a field", head + std::string("--q\r\nContent-Type: text/pl\0ain\r\n\r\nx\r\n--q--\r\n", 40), false},
  };
  for (const Case& c : cases) {
    // EXPECT and not ASSERT, so that one wrong verdict does not hide the cases after it.
    EXPECT_EQ(Splits(c.mail), c.splits) << c.name;
    // Padding in the epilogue, after a closing delimiter's line end.
    if (c.mail.find("--q--") != std::string::npos && c.mail.back() == '\n') ExpectAsGMime(c.mail, c.name);
  }
}

// Generated mails: line ends, boundaries, charsets, encodings, file names in every form
// the fields take them, contents that end in empty lines or hold delimiter-like lines.
TEST_F(SimpleMultipart, GeneratedMailsGiveWhatGMimeGives) {
  // The fixed seed makes a failing mail come back on the next run.
  std::mt19937 rng(23);
  // n must not be 0. All draws share one generator, so a pick added or removed changes the mails
  // drawn after it.
  auto pick = [&](size_t n) { return static_cast<size_t>(rng() % n); };
  const char* boundaries[] = {"q", "===============5793224469742022973==", "Ab-1", "b'()+_,-./:=?"};
  struct Text {
    const char *charset, *bytes;
  } texts[] = {
      {"utf-8", "\xe3\x81\x93\xe3\x82\x93\xe3\x81\xab\xe3\x81\xa1\xe3\x81\xaf"},
      {"iso-2022-jp", "\x1b$B$3$s$K$A$O\x1b(B"},
      {"Shift_JIS", "\x82\xb1\x82\xf1\x82\xc9\x82\xbf\x82\xcd"},
      {"euc-jp", "\xa4\xb3\xa4\xf3\xa4\xcb\xa4\xc1\xa4\xcf"},
      {"x-unknown", "\xe6\x97\xa5 plain"},
      {nullptr, "ascii only"},
  };
  // A null entry in this table or the next two leaves the field out. The picks below give the
  // table sizes as plain numbers, so a longer table needs its pick changed too.
  const char* types[] = {"text/plain", "TEXT/Plain", "text/html", "application/octet-stream", "image/png", nullptr};
  const char* encodings[] = {nullptr, "base64", " BASE64 ", "7bit", "8bit", "binary", "quoted-printable"};  // the last rarely
  // The continued name is folded with CR LF whatever line end the mail uses, so an LF mail with it
  // has mixed line ends.
  const char* names[] = {
      nullptr,
      "attachment; filename=\"a.bin\"",
      "inline",
      "attachment",
      "attachment; filename*=UTF-8''%E6%97%A5%E6%9C%AC.txt",
      "attachment; filename=\"=?UTF-8?B?5pel5pys?=.dat\"",
      "attachment;\r\n filename*0=\"long\"; filename*1=\"-name.txt\"",
      "attachment; filename=\"\x93\xfa\x96\x7b.txt\"",
  };
  int split = 0;
  // Each compared mail is also parsed with more than 1 MiB of padding, so this number sets the
  // running time.
  const int mails = 400;
  for (int n = 0; n < mails; ++n) {
    const std::string eol = pick(2) ? "\r\n" : "\n";
    // The last boundary comes up in one mail of ten, each of the others in three of ten.
    const std::string b = boundaries[pick(10) ? pick(3) : 3];
    std::string mail = "Subject: generated " + std::to_string(n) + eol + "Content-Type: multipart/" +
                       (pick(2) ? "mixed" : "alternative") + ";" + (pick(2) ? eol + " " : " ") + "boundary=\"" + b +
                       "\"" + eol + eol;
    if (pick(2)) mail += "This is a multi-part message." + eol;
    const size_t parts = 1 + pick(4);
    for (size_t p = 0; p < parts; ++p) {
      mail += "--" + b + eol;
      const char* type = types[pick(6)];
      const Text& text = texts[pick(6)];
      // The charset is named only inside Content-Type. A part without a type therefore carries the
      // bytes of its text with no label.
      if (type) {
        mail += std::string("Content-Type: ") + type;
        if (text.charset) mail += std::string("; charset=\"") + text.charset + "\"";
        if (!pick(4)) mail += "; name=\"n" + std::to_string(p) + ".txt\"";
        mail += eol;
      }
      // Index 6, quoted-printable, comes up in one part of twelve. The splitter refuses it, so an
      // even draw would leave fewer mails that split.
      const char* encoding = encodings[pick(12) ? pick(6) : 6];
      if (encoding) mail += std::string("Content-Transfer-Encoding: ") + encoding + eol;
      if (const char* name = names[pick(8)]) mail += std::string("Content-Disposition: ") + name + eol;
      // When no type was drawn above, this is the part's only type and declares a nested
      // multipart; the splitter refuses both forms.
      if (!pick(20)) mail += "Content-Type: multipart/mixed; boundary=inner" + eol;  // a second type
      mail += eol;
      std::string content;
      const size_t lines = pick(4);
      for (size_t l = 0; l < lines; ++l) content += std::string(text.bytes) + eol;
      // The line starts like a delimiter but goes on. In a base64 part it is encoded below and no
      // longer shows as such a line.
      if (!pick(20)) content += "--" + b + "-not" + eol;
      if (!pick(6)) content += eol + eol;
      // The length is given because the first byte is NUL, which would end a C string at once.
      if (!pick(6)) content += std::string("\0\x01\xff", 3);
      // Matching the digits finds both spellings in the table without folding case.
      if (encoding && std::string(encoding).find("64") != std::string::npos) {
        // Room for the full groups, one padded group and 4 bytes more: 10 bytes of content need 16
        // characters and get 3 * 4 + 8 = 20.
        std::string coded(content.size() / 3 * 4 + 8, '\0');
        coded.resize(YzBase64(YZ_BASE64_ENCODE, content.data(), content.size(), coded.data(), coded.size()));
        content.clear();
        for (size_t at = 0; at < coded.size(); at += 76) content += coded.substr(at, 76) + eol;
        if (!pick(5) && !content.empty()) content.pop_back();  // a short last group or a cut line end
      }
      mail += content;
      // The delimiter must start a line. Empty content needs nothing, as the empty line after the
      // fields already ends in one; content cut after its CR gets a full line end and so ends in
      // CR CR LF.
      if (!content.empty() && content.back() != '\n') mail += eol;
    }
    const bool closed = pick(12) != 0;
    if (closed) {
      mail += "--" + b + "--";
      // Half of the closed mails get an epilogue; of the rest, one in eight ends right after the
      // closing delimiter. Those count for the verdict but are not compared.
      mail += pick(2) ? eol + "epilogue" + eol : pick(8) ? eol : "";
    }
    split += Splits(mail);
    // Padding in the epilogue, after a closing delimiter's line end.
    if (closed && mail.back() == '\n') ExpectAsGMime(mail, "mail " + std::to_string(n) + ":\n" + mail);
  }
  // Both ways were taken.
  EXPECT_GT(split, mails / 10);
  // At least one mail must be refused; more than 40 of the 400 must split by the check before.
  EXPECT_LT(split, mails);
}

}  // namespace
