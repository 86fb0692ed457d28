// YzSendMail and YzComposeMail through the library's exported interface, without a
// server: what is refused before connecting, the message buffer's limit, and the
// shape of composed headers. Delivery itself is tested against a real server in
// tests/mail/.
#include <gtest/gtest.h>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "libs/yzsmtp/server_words.h"
#include "libs/yzsmtp/yzsmtp.h"
#include "testing/tempdir.h"

namespace {

// Nothing listens on port 1 of loopback: a call that got that far would say so.
constexpr char kServer[] = "127.0.0.1:1 timeout=2";

// Makes a call that must fail and returns its reason. The buffer is 8 bytes longer than the
// library is told, and those bytes must still hold '#' afterwards, which shows a write past the
// limit.
std::string Send(const char* server, const char* to, const char* from, const char* subject, const char* files,
                 unsigned codepage = 65001) {
  char msg[YZ_SENDMAIL_MSG_SIZE + 8];
  memset(msg, '#', sizeof msg);
  int sent = YzSendMail(server, to, from, subject, "body", files, msg, codepage);
  EXPECT_EQ(sent, 0);
  EXPECT_EQ(std::string(msg + YZ_SENDMAIL_MSG_SIZE, 8), "########") << "wrote beyond 128 bytes";
  EXPECT_LT(strlen(msg), static_cast<size_t>(YZ_SENDMAIL_MSG_SIZE));
  return msg;
}

// The expected texts rely on the order of the checks in Send: server text, then password file,
// then the mail itself, and only then libcurl. Each case therefore spoils one part and keeps the
// parts checked before it valid, or another reason would be reported first.
TEST(YzSendMail, RefusesBadInputBeforeConnecting) {
  struct Case {
    const char* server;
    const char* to;
    const char* from;
    const char* subject;
    const char* files;
    const char* expected;
  } cases[] = {
      {kServer, "a@x.jp\r\nBcc: v@x.jp", "me@x.jp", "s", "", "CR or LF in To: refused"},
      {kServer, "a@x.jp", "me@x.jp\n", "s", "", "CR or LF in From: refused"},
      {kServer, "a@x.jp", "me@x.jp", "a\rb", "", "CR or LF in Subject: refused"},
      {kServer, "a@x.jp", "me@x.jp", "s", "/tmp/a\tb\nc", "CR or LF in a file name: refused"},
      {kServer, "someone", "me@x.jp", "s", "", "bad address in To: 'someone'"},
      {kServer, "<a@x.jp>>", "me@x.jp", "s", "", "bad address in To: '<a@x.jp>>'"},
      {kServer, "a@x.jp, cc:", "me@x.jp", "s", "", "bad address in Cc: ''"},
      {kServer, "a <b> <c@x.jp>", "me@x.jp", "s", "", "bad address in To: 'a <b> <c@x.jp>'"},
      {kServer, "<c@x.jp> a", "me@x.jp", "s", "", "bad address in To: '<c@x.jp> a'"},
      {kServer, " , ; ", "me@x.jp", "s", "", "no recipient in To"},
      {kServer, "a@x.jp", "Me <me@x.jp", "s", "", "bad address in From: 'Me <me@x.jp'"},
      {kServer, "a@x.jp", "me@x.jp", "s", "/nonexistent/a.txt", "attachment /nonexistent/a.txt: not found"},
      {kServer, "a@x.jp", "me@x.jp", "s", "/tmp", "attachment /tmp: is a directory"},
      {kServer, "a@x.jp", "me@x.jp", "s", "/dev/null", "attachment /dev/null: not a regular file"},
      {"", "a@x.jp", "me@x.jp", "s", "", "server text: no host"},
      {"127.0.0.1:", "a@x.jp", "me@x.jp", "s", "", "server text: bad port (1-65535)"},
      {"[::1]:99999", "a@x.jp", "me@x.jp", "s", "", "server text: bad port (1-65535)"},
      {"[::1", "a@x.jp", "me@x.jp", "s", "", "server text: bad IPv6 address"},
      {"host timeout=0", "a@x.jp", "me@x.jp", "s", "", "server text: bad value of timeout"},
      {"host tls=maybe", "a@x.jp", "me@x.jp", "s", "", "server text: bad value of tls"},
      {"host user=a user=b", "a@x.jp", "me@x.jp", "s", "", "server text: user given twice"},
      {"host password=x", "a@x.jp", "me@x.jp", "s", "", "server text: password without user"},
      {"host \"password=a b", "a@x.jp", "me@x.jp", "s", "", "server text: unclosed quote"},
      {"host helo=a/b", "a@x.jp", "me@x.jp", "s", "", "server text: bad value of helo"},
      {"host password-file=/tmp/pw", "a@x.jp", "me@x.jp", "s", "", "server text: password without user"},
      {"host user=a password-file=", "a@x.jp", "me@x.jp", "s", "", "server text: bad value of password-file"},
      {"host user=a password=x password-file=/tmp/pw", "a@x.jp", "me@x.jp", "s", "",
       "server text: password and password-file both given"},
      {"127.0.0.1:1 user=a password-file=/nonexistent/pw", "a@x.jp", "me@x.jp", "s", "",
       "password-file /nonexistent/pw cannot be read: not found"},
      {"127.0.0.1:1 user=a password-file=/tmp", "a@x.jp", "me@x.jp", "s", "",
       "password-file /tmp cannot be read: not a regular file"},
  };
  for (const Case& c : cases) {
    // The table has no case names, so a failure is traced by the reason that was expected.
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(Send(c.server, c.to, c.from, c.subject, c.files), c.expected);
  }
}

// The servers fail at different points: a login with tls=none, a repeated option, a control
// character in the password, and a connection attempt. The last gets that far because user=
// without tls= selects STARTTLS on port 1.
TEST(YzSendMail, PasswordsNeverAppearInTheText) {
  for (const char* server : {"127.0.0.1:1 user=me password=hunter2 tls=none",
                             "127.0.0.1:1 user=me password=hunter2 password=hunter2",
                             "127.0.0.1:1 user=me password=hunter2\x01", "127.0.0.1:1 user=me password=hunter2 timeout=1"}) {
    std::string text = Send(server, "a@x.jp", "me@x.jp", "s", "");
    EXPECT_EQ(text.find("hunter2"), std::string::npos) << text;
    // An empty text would pass the search above without proving anything.
    EXPECT_FALSE(text.empty());
  }
  // A password file is read (its first line), and its content never shows either.
  char path[] = "/tmp/yz-password-XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  // The 17 bytes are two lines, the first ended by CR LF and the second by LF, so the reader has
  // to stop at the first line end.
  ASSERT_EQ(write(fd, "hunter2\r\nhunter3\n", 17), 17);
  close(fd);
  std::string server = std::string("127.0.0.1:1 user=me timeout=1 password-file=") + path;
  std::string text = Send(server.c_str(), "a@x.jp", "me@x.jp", "s", "");
  // The password file is loaded before the mail is composed and the connection tried, so this
  // reason shows that the file was accepted. Comparing the whole text also rules out both of its
  // lines.
  EXPECT_EQ(text, "cannot connect to 127.0.0.1:1: connection refused");
  unlink(path);
}

// SendMailEx and the spool program find a password= option as the library splits the
// text, so that no secret is spooled or sent from a spool file.
TEST(ServerText, PasswordOptionsAreFoundAsTheLibrarySplitsTheText) {
  // The cases follow the splitting rules: quotes may open in the middle of a word, a tab separates
  // like a space, and an empty value or an unclosed quote still counts as a password. "password="
  // inside the value of user does not.
  struct Case {
    const char* text;
    bool holds;
  } cases[] = {
      {"host user=a password=x", true},         {"host user=a \"password=a b\"", true},
      {"host user=a \"password=a b", true},      {"host\tuser=a\tpassword=", true},
      {"host user=a pass\"word=\"x", true},      {"host user=a password-file=/tmp/pw", false},
      {"host user=password=x", false},          {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(yzsmtp::ServerTextHoldsPassword(c.text), c.holds) << c.text;
}

TEST(YzSendMail, LongReasonsAreCutBetweenCharactersOfTheCallersCodePage) {
  std::string name = "/nonexistent/";
  for (int i = 0; i < 60; ++i) name += "\xE8\xA1\xA8";  // 表
  // The name is shortened in the text, and the text cut to the buffer, by whole characters.
  struct Case {
    unsigned codepage;
    std::string kanji;
  } cases[] = {{65001, "\xE8\xA1\xA8"}, {932, "\x95\x5C"}};  // 表: in CP932 its trail byte is '\'
  for (const Case& c : cases) {
    SCOPED_TRACE(c.codepage);
    std::string path = "/nonexistent/";
    // With the 24 bytes before them, sixty characters make 204 bytes in UTF-8 and 144 in CP932.
    // Both exceed the 127 that fit before the terminating NUL, so the reason has to be shortened
    // in either code page.
    for (int i = 0; i < 60; ++i) path += c.kanji;
    std::string text = Send(kServer, "a@x.jp", "me@x.jp", "s", path.c_str(), c.codepage);
    ASSERT_EQ(text.compare(0, 24, "attachment /nonexistent/"), 0) << text;
    size_t dots = text.find("...");
    ASSERT_NE(dots, std::string::npos) << text;
    EXPECT_EQ(text.substr(dots), "...: not found");
    // 24 is the length of "attachment /nonexistent/". What follows up to the dots must be a
    // multiple of 3 bytes in UTF-8 or 2 in CP932; a remainder would mean a split character.
    EXPECT_EQ((dots - 24) % c.kanji.size(), 0u);
    for (size_t i = 24; i < dots; i += c.kanji.size()) EXPECT_EQ(text.substr(i, c.kanji.size()), c.kanji);
  }
  // The reason is plain ASCII and must reach the caller even though the code page it names cannot
  // be used.
  EXPECT_EQ(Send(kServer, "a@x.jp", "me@x.jp", "s", "", 12345), "code page 12345 not supported");
}

// GoogleTest builds a new fixture for each test, so every test gets its own directory and counts
// its files from 1.
class Compose : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tmp_.ok());
    dir_ = tmp_.path();
  }
  // Composes into a file of its own and returns the bytes. The name must be new each time because
  // YzComposeMail creates its file with O_EXCL and refuses an existing one.
  std::string Composed(const YzMail& mail) {
    std::string path = dir_ + "/m" + std::to_string(++count_) + ".eml";
    char msg[YZ_SENDMAIL_MSG_SIZE];
    EXPECT_EQ(YzComposeMail(&mail, path.c_str(), msg, sizeof msg), 1) << msg;
    struct stat st;
    EXPECT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(YzComposeMail(&mail, path.c_str(), msg, sizeof msg), 0) << "an existing file is not replaced";
    // Read only after the refused second call, so the returned bytes also show that the refusal
    // left the first file in place.
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  yztest::TempDir tmp_{"yz-compose"};
  std::string dir_;
  int count_ = 0;
};

// The count includes "." and ".." and the descriptor opendir itself uses. These are the same at
// each call, so only the difference between two counts means anything.
int OpenDescriptors() {
  int n = 0;
  if (DIR* d = opendir("/proc/self/fd")) {
    while (readdir(d)) ++n;
    closedir(d);
  }
  return n;
}

// Attachments are open files from composing to the end of the mail: every path closes
// them, whether the mail was composed, refused for a later attachment or not sent.
TEST_F(Compose, ManyMailsWithAttachmentsLeakNoDescriptor) {
  std::string a = dir_ + "/a.txt", b = dir_ + "/b.bin";
  std::ofstream(a) << "attached\n";
  // Base64 turns 200,000 bytes into 266,668 characters, more than the 262,144 YzComposeMail asks
  // for at a time, so the file must stay open across several reads.
  std::ofstream(b) << std::string(200000, 'b');
  // A tab separates file names. In the second list the first file is already open when the missing
  // one is refused.
  std::string both = a + "\t" + b, missing = a + "\t" + dir_ + "/missing.txt";
  int before = OpenDescriptors();
  for (int i = 0; i < 300; ++i) {
    YzMail mail{nullptr, "a@x.jp", "me@x.jp", "s", "body", both.c_str(), 65001};
    std::string path = dir_ + "/m.eml";
    char msg[YZ_SENDMAIL_MSG_SIZE];
    ASSERT_EQ(YzComposeMail(&mail, path.c_str(), msg, sizeof msg), 1) << msg;
    // Without this the next round would be refused, as the file would already exist.
    unlink(path.c_str());
    // Composing succeeds here and creating the output fails, so both attachments are open and must
    // be closed unread.
    ASSERT_EQ(YzComposeMail(&mail, "/nonexistent/m.eml", msg, sizeof msg), 0);
    mail.files = missing.c_str();
    ASSERT_EQ(YzComposeMail(&mail, path.c_str(), msg, sizeof msg), 0);
  }
  // This path runs through libcurl up to the refused connection, so its sockets and handles count
  // as well. "cannot connect " is 15 characters long.
  for (int i = 0; i < 20; ++i) EXPECT_EQ(Send(kServer, "a@x.jp", "me@x.jp", "s", both.c_str()).substr(0, 15), "cannot connect ");
  EXPECT_EQ(OpenDescriptors(), before);
}

// Each header line at most 76 characters, each encoded word at most 75, each
// ISO-2022-JP word back in ASCII at its end.
TEST_F(Compose, HeadersAreFoldedWithWholeCharactersInEachWord) {
  std::string subject, name;
  for (int i = 0; i < 40; ++i) subject += "\xE4\xBC\x9A\xE8\xAD\xB0 a";  // 会議 a
  for (int i = 0; i < 30; ++i) name += "\xE5\xB1\xB1";                  // 山
  // Each text is composed twice, once as it is and once with the extra character, so both
  // encodings go through the same checks.
  for (const std::string& extra : {std::string(), std::string("\xE2\x91\xA0")}) {  // ① forces UTF-8
    std::string s = subject + extra, n = name + extra;
    std::string to = n + " <a@x.jp>, " + n + " <b@x.jp>";
    YzMail mail{nullptr, to.c_str(), ("\"Me, Myself\" <me@x.jp>"), s.c_str(), "body\n", nullptr, 65001};
    std::string m = Composed(mail);
    // Keeps the CR LF of the last header line, so each find in the loop below has a line end to
    // hit.
    std::string head = m.substr(0, m.find("\r\n\r\n") + 2);
    size_t start = 0;
    while (start < head.size()) {
      size_t end = head.find("\r\n", start);
      std::string line = head.substr(start, end - start);
      EXPECT_LE(line.size(), 76u) << line;
      // Encoded words contain no white space, so splitting there yields them whole.
      std::istringstream words(line);
      std::string w;
      while (words >> w) {
        if (w.compare(0, 2, "=?") != 0) continue;
        if (w.back() == ',') w.pop_back();
        EXPECT_LE(w.size(), 75u) << w;
        if (w.compare(0, 16, "=?ISO-2022-JP?B?") == 0) {
          // 16 characters of prefix and the closing "?=" make 18. A word of 75 leaves 57 for
          // Base64, which decodes to at most 42 bytes, well within raw.
          std::string b64 = w.substr(16, w.size() - 18);
          char raw[80];
          size_t k = YzBase64(YZ_BASE64_DECODE, b64.data(), b64.size(), raw, sizeof raw);
          std::string jis(raw, k);
          size_t last = jis.rfind('\x1B');
          // A word without an escape sequence is ASCII throughout and needs no return to it.
          if (last != std::string::npos) {
            EXPECT_EQ(jis.substr(last, 3), "\x1B(B") << w;
          }
        }
      }
      start = end + 2;
    }
    EXPECT_NE(head.find("From: \"Me, Myself\" <me@x.jp>\r\n"), std::string::npos) << head;
    // Without this the loop could pass on a header that held no encoded word at all.
    EXPECT_NE(head.find(extra.empty() ? "=?ISO-2022-JP?B?" : "=?UTF-8?B?"), std::string::npos);
  }
}

TEST_F(Compose, PlainAsciiSubjectsStayReadable) {
  std::string subject = "Report for the week";
  // The subject grows to 19 + 8 * 21 = 187 characters, too long for one line, so it has to be
  // folded though it needs no encoding.
  for (int i = 0; i < 8; ++i) subject += " with some more words";
  YzMail mail{nullptr, "a@x.jp", "me@x.jp", subject.c_str(), "", nullptr, 932};
  std::string m = Composed(mail);
  size_t at = m.find("Subject: Report for the week");
  ASSERT_NE(at, std::string::npos);
  // Relies on MIME-Version being the header right after Subject.
  std::string field = m.substr(at, m.find("\r\nMIME-Version") - at);
  std::string unfolded;
  for (size_t i = 0; i < field.size(); ++i) {
    // Unfolding drops only the CR LF. The space that starts the next line belongs to the subject
    // and stays, so the result must equal the original exactly.
    if (field.compare(i, 2, "\r\n") == 0) {
      ++i;
      continue;
    }
    unfolded.push_back(field[i]);
  }
  EXPECT_EQ(unfolded, "Subject: " + subject);
  EXPECT_NE(m.find("To: a@x.jp\r\n"), std::string::npos);
  EXPECT_NE(m.find("Content-Type: text/plain; charset=ISO-2022-JP\r\nContent-Transfer-Encoding: 7bit\r\n"),
            std::string::npos);
}

// The whole message is searched, so the address may not show in any header, and To holds an empty
// group in place of an address.
TEST_F(Compose, BccOnlyMailsShowNoRecipients) {
  YzMail mail{nullptr, "bcc:hidden@x.jp", "me@x.jp", "", "", nullptr, 932};
  std::string m = Composed(mail);
  EXPECT_EQ(m.find("hidden"), std::string::npos);
  EXPECT_NE(m.find("To: undisclosed-recipients:;\r\n"), std::string::npos);
}

}  // namespace
