// RcvMail through the component against a private Dovecot on 127.0.0.1: the fetched files
// are byte for byte what curl's RETR gives, "new" and "delete" keep their promises, a
// connection cut half-way loses nothing, and failures read clearly. Then one table of
// rows against a POP3 server of the tests that misbehaves on purpose (pop3_peer.py
// script): each row checks the result, the files, the mailbox left on the server, the
// UIDL store and, where the server stalls or drips, the time the call took.
#include <gtest/gtest.h>
#include <dirent.h>
#include <poll.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "testing/peer.h"
#include "testing/script.h"
#include "testing/tempdir.h"
#include "tests/mail/dovecot.h"

using namespace script;

namespace {

// These go to the Dovecot constructor, to RcvMail and into curl's URL as they stand, so characters
// with a meaning in a URL or in the shell, such as @, : or a quote, would break CurlRetr.
const char kUser[] = "mailuser";
const char kPassword[] = "s3cret-Pa55";

using yztest::ReadFile;

// The messages of the mailbox: dot lines, no final line end, 8-bit bytes, CR LF, a large one.
std::vector<std::string> TestMessages() {
  std::string big = "From: big@example.test\nSubject: big\n\n";
  // A line holds about 80 bytes, so the 4000 lines come to some 320 KB, far more than one read of
  // a socket is likely to bring.
  for (int i = 0; i < 4000; ++i) big += "line " + std::to_string(i) + " " + std::string(70, 'x') + "\n";
  // The sources mix LF and CR LF line ends and one lacks a final line end, so the tests compare a
  // fetched file with what curl gets for the same message and not with these strings.
  return {"From: a@example.test\nSubject: one\n\nline\n.starts with a dot\n..two dots\n.\n",
          "From: b@example.test\nSubject: two\n\nno final line end",
          "From: c@example.test\nSubject: three\nContent-Type: text/plain; charset=Shift_JIS\n\n\x93\xfa\x96\x7b\x8c\xea\n",
          "From: d@example.test\r\nSubject: four\r\n\r\nCR LF already\r\n",
          big};
}

// Gives each test a mailbox server, a download directory and a component object of its own. A test
// calls Rcv and tells the outcome by the type of the result: an array of strings on success, a
// plain text on failure.
class Pop3 : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!mailtest::Dovecot::Installed()) {
      // On a CI machine a missing server is a failure, since a skip there would let the whole
      // suite pass without having run. Both macros return from SetUp, which leaves server_ null.
      if (getenv("CI")) FAIL() << "dovecot-pop3d is not installed";
      GTEST_SKIP() << "dovecot-pop3d is not installed";
    }
    // curl obeys these variables, so a proxy set in the environment would otherwise draw the
    // loopback connections away from the test's own server.
    for (const char* v : {"all_proxy", "ALL_PROXY"}) unsetenv(v);
    ASSERT_TRUE(tmp_.ok());
    dir_ = tmp_.path();
    chmod(dir_.c_str(), 0755);  // the server's mail processes run as another user
    out_ = dir_ + "/inbox";
    mkdir(out_.c_str(), 0700);
    server_ = std::make_unique<mailtest::Dovecot>(dir_ + "/server", kUser, kPassword);
    messages_ = TestMessages();
    // The names run from 1000.test to 1004.test. Tests that add mail later use 2000, 3000 and 5000
    // upwards, so no two messages of a mailbox share a name.
    for (size_t i = 0; i < messages_.size(); ++i) server_->AddMessage(std::to_string(1000 + i) + ".test", messages_[i]);
    ASSERT_TRUE(server_->Start()) << ReadFile(dir_ + "/server/dovecot.log");
    // Built after Start, when the server is known to be up on its port. The tls=none is what
    // permits the clear-text login; without it the call ends in a TLS error, as the failure test
    // shows.
    plain_ = "127.0.0.1:" + std::to_string(server_->port()) + " tls=none timeout=10";
  }
  // This runs after a skip or a failed SetUp too, when server_ may be null; resetting an empty
  // pointer does nothing.
  void TearDown() override { server_.reset(); }

  // The arguments of RcvMail go by position: server text, user, password, command, directory. The
  // user and the directory are the same in each call, so all the fetches of a test share one UIDL
  // store.
  Value Rcv(const std::string& server, const std::string& command, const std::string& password = kPassword) {
    return yz_.Call("RcvMail", {Text(server), Text(kUser), Text(password), Text(command), Text(out_)});
  }
  // What curl's RETR of message n gives (the oracle).
  std::string CurlRetr(int n) {
    std::string file = dir_ + "/curl-" + std::to_string(n);
    // A message number as the path of a pop3 URL makes curl send RETR for it and undo the
    // dot-stuffing. The -s keeps the progress meter out of the test's output.
    std::string cmd = "curl -s -o " + file + " pop3://" + std::string(kUser) + ":" + kPassword + "@127.0.0.1:" +
                      std::to_string(server_->port()) + "/" + std::to_string(n);
    // EXPECT and not ASSERT, because an ASSERT needs a function that returns void. After a failure
    // the function still returns whatever the file holds.
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    return ReadFile(file);
  }
  std::vector<std::string> Saved() {
    std::vector<std::string> names;
    // Names that begin with a dot are passed over, which leaves out the UIDL store .yzpop3.uidl
    // that lies beside the mails.
    for (auto& e : std::filesystem::directory_iterator(out_))
      if (e.path().filename().string()[0] != '.') names.push_back(e.path().string());
    // The order is that of text, so within one second "-10.eml" sorts before "-2.eml". Matching
    // files to messages by index therefore suits a test with a few files, such as the two of the
    // cut connection.
    std::sort(names.begin(), names.end());
    return names;
  }
  // The result is one string, "MESSAGES BYTES", for example "0 0" for an empty mailbox. at(0)
  // throws when there is no string, which gtest reports as a failure of the test.
  std::string Count() { return Rcv(plain_, "count").Texts().at(0); }

  yztest::TempDir tmp_{"yz-pop3"};  // outlives the server, which is stopped first
  Script yz_{"Yorozu"};
  std::unique_ptr<mailtest::Dovecot> server_;
  std::vector<std::string> messages_;
  std::string dir_, out_, plain_;
};

TEST_F(Pop3, FetchesEveryMessageAsTheServerSendsIt) {
  std::vector<std::string> oracle;
  // POP3 numbers messages from 1, so oracle[i] holds message i + 1. curl's sessions delete
  // nothing, and the later fetches see the same mailbox.
  for (size_t i = 1; i <= messages_.size(); ++i) oracle.push_back(CurlRetr(static_cast<int>(i)));
  // An ASSERT inside the lambda returns from the lambda alone, so a failure over one kind of
  // connection does not keep the others from being tried.
  auto check = [&](const std::string& server) {
    Value r = Rcv(server, "");
    std::vector<std::string> paths = r.Texts();
    ASSERT_EQ(paths.size(), messages_.size()) << r.Text();
    for (size_t i = 0; i < paths.size(); ++i) {
      // rfind with position 0 can match at the start only, which makes it a test for a prefix. The
      // same idiom recurs throughout the file.
      EXPECT_EQ(paths[i].rfind(out_ + "/", 0), 0u) << paths[i];
      EXPECT_EQ(ReadFile(paths[i]), oracle[i]) << paths[i];
    }
  };
  check(plain_);
  // With TLS the same mailbox is fetched twice more: on the plain port upgraded by STARTTLS, and
  // on the port that speaks TLS from the first byte. The cacert option names the server's own
  // certificate, as no system store would vouch for it.
  if (server_->tls()) {
    check("127.0.0.1:" + std::to_string(server_->port()) + " tls=starttls cacert=" + server_->cert());
    check("127.0.0.1:" + std::to_string(server_->tlsPort()) + " tls=implicit cacert=" + server_->cert());
  }
  // Every fetch kept the messages on the server and gave every file a name of its own.
  EXPECT_EQ(Saved().size(), (server_->tls() ? 3 : 1) * messages_.size());
  // "list" gives the server's sizes (a message without a final line end is counted
  // without the one RETR adds), "count" their sum.
  std::vector<std::string> listing = Rcv(plain_, "list").Texts();
  ASSERT_EQ(listing.size(), messages_.size());
  long total = 0;
  for (size_t i = 0; i < listing.size(); ++i) {
    EXPECT_EQ(listing[i].rfind(std::to_string(i + 1) + " ", 0), 0u) << listing[i];
    // A listing line reads "NUMBER SIZE". The conversion starts at the space, which atol skips, so
    // "2 345" adds 345.
    total += std::atol(listing[i].c_str() + listing[i].find(' '));
  }
  // Message 1 ends with a line end, so its listed size equals the length curl received. Message 2
  // would not do here, because RETR adds a line end that the listed size leaves out.
  EXPECT_EQ(listing[0], "1 " + std::to_string(oracle[0].size()));
  EXPECT_EQ(Count(), std::to_string(messages_.size()) + " " + std::to_string(total));
}

TEST_F(Pop3, NewFetchesEachMessageOnceAndDeleteEmptiesTheMailbox) {
  EXPECT_EQ(Rcv(plain_, "new").Texts().size(), messages_.size());
  Value again = Rcv(plain_, "NEW");
  // Nothing new is a success: the result is an empty array and not a text. The command in capitals
  // also checks that case does not matter.
  EXPECT_EQ(again.vt(), VT_ARRAY | VT_VARIANT);
  EXPECT_TRUE(again.Texts().empty());
  // One more message arrives: only it is new.
  server_->AddMessage("2000.test", "Subject: late\n\nlate\n");
  std::vector<std::string> late = Rcv(plain_, "new").Texts();
  ASSERT_EQ(late.size(), 1u);
  EXPECT_NE(ReadFile(late[0]).find("Subject: late"), std::string::npos);

  // "delete" without "new" takes the whole mailbox, whatever the UIDL store already holds, so the
  // six messages are fetched a second time before they are removed.
  std::vector<std::string> all = Rcv(plain_, "delete").Texts();
  EXPECT_EQ(all.size(), messages_.size() + 1);
  EXPECT_EQ(Count(), "0 0");
  // Five files came from the first "new", one from the late message and six from "delete", which
  // makes twelve, or 2 * (5 + 1).
  EXPECT_EQ(Saved().size(), 2 * (messages_.size() + 1));
}

TEST_F(Pop3, MoreMessagesThanTheListHoldsComeInTurns) {
  for (int i = 0; i < 300; ++i) server_->AddMessage(std::to_string(5000 + i) + ".test", "Subject: n\n\nx\n");
  // With the five messages of SetUp the mailbox holds 305. One call returns at most 255 paths and
  // uses a 256th string to say how many remain, here "more: 50".
  const size_t total = messages_.size() + 300;
  std::vector<std::string> first = Rcv(plain_, "new").Texts();
  ASSERT_EQ(first.size(), 256u);
  EXPECT_EQ(first.back(), "more: " + std::to_string(total - 255));
  // The first call recorded the UIDLs of its 255 messages, so the second finds the other 50 and
  // needs no "more:" string.
  std::vector<std::string> second = Rcv(plain_, "new").Texts();
  EXPECT_EQ(second.size(), total - 255);
  EXPECT_EQ(Saved().size(), total);
  // "list" does not look at the store: although all the messages have been fetched by now, it
  // still shows 255 of 305 and "more: 50".
  std::vector<std::string> listing = Rcv(plain_, "list").Texts();
  ASSERT_EQ(listing.size(), 256u);
  EXPECT_EQ(listing.back(), "more: " + std::to_string(total - 255));
}

TEST_F(Pop3, AConnectionCutHalfWayLosesNothing) {
  // The peer stands between the component and Dovecot and cuts the connection, so that the mailbox
  // behind it is a real one whose state can be read afterwards.
  yztest::Peer proxy;
  ASSERT_TRUE(proxy.Start({"/usr/bin/python3", std::string(getenv("YOROZU_SOURCE")) + "/tests/mail/pop3_peer.py",
                           "drop", std::to_string(server_->port()), "2"}));
  // The peer prints the port it listens on as its first line. Text that is no number becomes 0 and
  // is caught by the next check.
  int port = std::atoi(proxy.ReadUntil("\n", 10000).c_str());
  ASSERT_GT(port, 0);
  // These two come straight from Dovecot and not through the proxy, so the cut cannot touch them.
  std::vector<std::string> oracle = {CurlRetr(1), CurlRetr(2)};
  // With "delete" a loss would show: POP3 removes marked messages only when the session ends with
  // QUIT, so a session cut before that must leave the mailbox as it was.
  Value r = Rcv("127.0.0.1:" + std::to_string(port) + " tls=none timeout=5", "delete");
  ASSERT_EQ(r.vt(), VT_BSTR);
  EXPECT_NE(r.Text().find("connection lost"), std::string::npos) << r.Text();
  std::vector<std::string> saved = Saved();
  ASSERT_EQ(saved.size(), 2u);
  EXPECT_EQ(ReadFile(saved[0]), oracle[0]);
  EXPECT_EQ(ReadFile(saved[1]), oracle[1]);
  // No temporary file is left (beside the two mails only the UIDL store, which every
  // fetch keeps), and the server still holds every message.
  size_t entries = 0;
  // The comparison yields 0 or 1, so the sum counts the entries other than the store. Unlike
  // Saved, this loop sees names that begin with a dot, where a leftover temporary file would hide.
  for (auto& e : std::filesystem::directory_iterator(out_)) entries += e.path().filename() != ".yzpop3.uidl";
  EXPECT_EQ(entries, 2u);
  // Two characters are enough while the mailbox has fewer than ten messages: "5 " is compared with
  // the start of "5 BYTES". A larger TestMessages needs a longer prefix.
  EXPECT_EQ(Count().substr(0, 2), std::to_string(messages_.size()) + " ");
}

TEST_F(Pop3, EveryFetchRecordsTheUidlsSoNewAfterAllFetchesNothing) {
  ASSERT_EQ(Rcv(plain_, "all").Texts().size(), messages_.size());
  // The first call was "all" and not "new", so an empty answer here proves that a plain fetch
  // writes to the store as well.
  Value again = Rcv(plain_, "new");
  EXPECT_EQ(again.vt(), VT_ARRAY | VT_VARIANT) << again.Text();
  EXPECT_TRUE(again.Texts().empty());
  struct stat st;
  ASSERT_EQ(stat((out_ + "/.yzpop3.uidl").c_str(), &st), 0);
  // The store and the mails are private to their owner. Comparing all nine permission bits also
  // catches a file whose mode was left to the umask.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  for (const std::string& p : Saved()) {
    ASSERT_EQ(stat(p.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << p;
  }
  // Two sessions with delete, the second after a new message: each QUIT committed.
  EXPECT_EQ(Rcv(plain_, "all delete").Texts().size(), messages_.size());
  EXPECT_EQ(Count(), "0 0");
  server_->AddMessage("3000.test", "Subject: later\n\nlater\n");
  EXPECT_EQ(Rcv(plain_, "new delete").Texts().size(), 1u);
  EXPECT_EQ(Count(), "0 0");
}

TEST_F(Pop3, FailuresReadClearlyAndNeverShowThePassword) {
  yztest::Peer silent;
  // This peer is the one behind the "timed out" row below; its timeout=1 keeps the wait to about a
  // second.
  ASSERT_TRUE(silent.Start({"/usr/bin/python3", std::string(getenv("YOROZU_SOURCE")) + "/tests/mail/pop3_peer.py", "silent"}));
  int quiet = std::atoi(silent.ReadUntil("\n", 10000).c_str());
  ASSERT_GT(quiet, 0);
  const std::string port = std::to_string(server_->port());
  // In each row, expected is a part of the error text, since the whole holds ports that change
  // from run to run. An empty expected matches any text, so such a row checks that the call fails
  // and that the password stays hidden.
  struct Case {
    std::string server, command, password, expected;
  } cases[] = {
      {plain_, "", "wrong-Pa55", "login refused by 127.0.0.1:" + port},
      {"127.0.0.1:" + std::to_string(mailtest::FreePort()) + " tls=none", "", kPassword, "cannot connect to 127.0.0.1:"},
      {"127.0.0.1:" + std::to_string(quiet) + " tls=none timeout=1", "", kPassword, "timed out: 127.0.0.1:"},
      {"127.0.0.1:" + port, "", kPassword, server_->tls() ? "TLS: certificate not verified" : "no TLS"},
      {"127.0.0.1:" + port + " tls=implicit cacert=" + server_->cert(), "", kPassword, ""},
      {"127.0.0.1:99999", "", kPassword, "bad server text"},
      {"127.0.0.1 bogus=1", "", kPassword, "bad server text"},
      {plain_, "fetch everything", kPassword, "bad command"},
      {plain_, "list delete", kPassword, "bad command"},
  };
  for (const Case& c : cases) {
    Value r = Rcv(c.server, c.command, c.password);
    ASSERT_EQ(r.vt(), VT_BSTR) << c.server;
    EXPECT_NE(r.Text().find(c.expected), std::string::npos) << c.server << ": " << r.Text();
    // The search is for the password the row used, so the refused login is checked for the wrong
    // password that was typed and not for the right one.
    EXPECT_EQ(r.Text().find(c.password), std::string::npos) << r.Text();
  }
  // None of the failing calls may leave a mail behind, not even those that reached the server.
  EXPECT_TRUE(Saved().empty());
  std::string log = ReadFile(dir_ + "/server/dovecot.log");
  EXPECT_EQ(log.find(kPassword), std::string::npos);
}

}  // namespace

// ---- A POP3 server of the tests that misbehaves on purpose (pop3_peer.py script) ----

namespace faults {

// Some rows of the table write "mailuser" out in their store text, so a change of this name has to
// be made there too.
const char kUser[] = "mailuser";
const char kPassword[] = "s3cret-Pa55";
// The rows carry this number as text in their options, timeout=3, and the limits in Run are
// computed from it. The two must change together.
constexpr int kTimeout = 3;  // seconds, the time-out of the rows (timeout=3)

// The mailbox: a short one, one with dot lines, a longer one; rows of a larger count
// add one of 220 KB of dot lines, then small ones.
std::string Mail(int i) {
  // The texts are the messages as they should lie on disk, with CR LF line ends and without
  // dot-stuffing, so that Run can compare files with them directly.
  if (i == 0) return "From: a@example.test\r\nSubject: one\r\n\r\nfirst\r\n";
  // The line with a single dot is the critical one: sent unstuffed it would end the reply, and the
  // text after it would be read as the answer to the next command.
  if (i == 1) return "From: b@example.test\r\nSubject: two\r\n\r\n.dot line\r\n..two dots\r\n.\r\n\r\nend\r\n";
  if (i == 2) {
    std::string m = "From: c@example.test\r\nSubject: three\r\n\r\n";
    // This makes message 3 the largest of the usual three, with 40 bytes of header and 9190 of
    // lines, 9230 in all. The rows with max= build on that: a limit of 9230 lets it through and
    // 9229 refuses it.
    for (int k = 0; k < 300; ++k) m += "line " + std::to_string(k) + " of the third message\r\n";
    return m;
  }
  if (i == 3) {  // lines of dots, over many reads: a read ends on a dot again and again
    std::string m = "Subject: dots\r\n\r\n";
    // The three lines take 3, 4 and 4 bytes, so 20000 rounds give 220000 bytes. All 60000 lines
    // begin with a dot and so travel with one more, which the reader has to strip wherever a read
    // happens to end.
    for (int k = 0; k < 20000; ++k) m += ".\r\n.a\r\n..\r\n";
    return m;
  }
  return "Subject: " + std::to_string(i) + "\r\n\r\nx\r\n";
}
// Indexes here start at 0 but POP3 numbers start at 1: a fault at "RETR 2" hits Mail(1), whose UID
// is uid-1.
std::string Uid(int i) { return "uid-" + std::to_string(i); }

// Produces a quoted JSON string of pure ASCII, so that control characters and the CR LF of the
// mails survive the configuration file.
std::string Json(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7F) {
      // The escape takes six characters and the terminating zero a seventh, so eight bytes are
      // enough.
      char b[8];
      snprintf(b, sizeof b, "\\u%04x", c);  // Latin-1: one byte each
      out += b;
    } else out += static_cast<char>(c);
  }
  return out + "\"";
}

// One case of the table. The defaults describe an undisturbed "all" over three messages in one
// session, so a row names just what differs. Designated initialisers must follow the order of the
// declarations, which matters when a field is added or moved.
struct Row {
  std::string name{};
  std::string former{};  // the commit that mended it; "" for a check that held before
  std::string faults = "[]";  // pop3_peer.py's faults (JSON)
  std::string command = "all";
  std::string options = "tls=none timeout=3";
  std::string expect{};                  // "": an array of paths; else in the text result
  std::vector<std::string> saved{};      // the files of the directory after the call, whole
  // The default suits the failing delete rows as well: a deletion that was not committed by a
  // successful QUIT must leave the whole mailbox.
  std::vector<std::string> left = {"*"};  // UIDs left on the server ("*": all of them)
  // For a row that succeeds and leaves this empty, the test fills in the UIDs of the saved
  // messages, unless its faults mention UIDL.
  std::vector<std::string> uidls{};      // UIDs in the store for this account
  std::string last{};                    // the array's last string when not a path ("more: K")
  bool timed = false;                  // ends by a time-out: after kTimeout, within +1.5 s
  std::vector<std::string> notSent{};    // commands never sent (a whole line, or a verb)
  // 0 means that the call must be refused before it connects at all. 1 also rules out a silent
  // reconnect after a fault.
  int sessions = 1;
  std::string serverText{};              // replaces "127.0.0.1:PORT options"
  // Passed on to the peer. If a second session took place, Run expects uid-0 to be gone from the
  // mailbox; the row that sets this demands a single session.
  bool renumber = false;
  int count = 3;                       // messages on the server
  std::string store{};                   // the UIDL file before the call ({port}: the port)
  std::string user = kUser;
  bool taken = false;  // "STAMP-1.eml" taken for this and the next seconds
  bool quick = false;  // ends within 1.5 s: nothing waits on the server
};

std::vector<std::string> All(int n) {
  std::vector<std::string> v;
  for (int i = 0; i < n; ++i) v.push_back(Mail(i));
  return v;
}
std::vector<std::string> Uids(std::initializer_list<int> which) {
  std::vector<std::string> v;
  for (int i : which) v.push_back(Uid(i));
  return v;
}

// XDUMP: the server's state after every session before it.
struct Dump {
  // Stays at -1 when no dump could be read, a number no row expects, so a dead server fails the
  // row and does not pass for one without sessions.
  int sessions = -1;
  std::vector<std::string> mailbox;
  std::vector<std::string> commands;  // of every session, in order
};

// Asks the peer for its records over a fresh connection and parses the lines "sessions N",
// "mailbox UID UID" and "log COMMAND|COMMAND". Any failure on the way yields a Dump with less in
// it, which the comparisons in Run then report.
Dump Ask(int port) {
  Dump d;
  int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  std::string text;
  if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && send(s, "XDUMP\r\n", 7, MSG_NOSIGNAL) == 7) {
    // An overall limit of 20 s, so that a peer which stays silent or never closes cannot hang the
    // row.
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < end) {
      struct pollfd p = {s, POLLIN, 0};
      // A second without data, or an interrupted poll, leads back to the loop condition, where the
      // deadline is tested again.
      if (poll(&p, 1, 1000) <= 0) continue;
      char buf[65536];
      ssize_t n = recv(s, buf, sizeof buf, 0);
      // The peer's closing of the connection marks the end of the dump; an error ends the reading
      // in the same way.
      if (n <= 0) break;
      text.append(buf, static_cast<size_t>(n));
    }
  }
  close(s);
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    // The peer greets and answers with +OK lines, which carry no data of the dump.
    if (line.rfind("+OK", 0) == 0) continue;
    std::string word = line.substr(0, line.find(' '));
    // A line of one word, such as "mailbox" for an empty mailbox, has no rest. The test keeps
    // substr from being asked for a position past the end.
    std::string rest = line.size() > word.size() ? line.substr(word.size() + 1) : "";
    std::istringstream items(rest);
    std::string item;
    if (word == "sessions") {
      d.sessions = std::atoi(rest.c_str());
    } else if (word == "mailbox") {
      while (items >> item) d.mailbox.push_back(item);
    } else if (word == "log") {
      while (std::getline(items, item, '|')) d.commands.push_back(item);
    }
  }
  return d;
}

// Gives the first 15 characters of a mail's file name, in local time. localtime_r writes into the
// caller's struct, which matters because the rows run in several threads.
std::string Stamp(time_t t) {
  struct tm tm;
  localtime_r(&t, &tm);
  char buf[32];
  strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", &tm);
  return buf;
}

bool StampedName(const std::string& name) {
  // YYYYMMDD-hhmmss-N.eml, N from 1
  if (name.size() < 21 || name.compare(name.size() - 4, 4, ".eml") != 0 || name[8] != '-' || name[15] != '-')
    return false;
  // The stamp and its dash take 16 characters and ".eml" takes 4, so N is what remains: a name of
  // 21 characters leaves one digit. A leading zero is refused, which also rules out N = 0.
  std::string n = name.substr(16, name.size() - 20);
  return !n.empty() && n[0] != '0' && n.find_first_not_of("0123456789") == std::string::npos;
}

// Carries out one row: start a peer with the row's faults, call RcvMail once, then compare the
// result, the directory, the store and the peer's records. Directory, peer and component are local
// to the call, which lets rows run in parallel. An ASSERT ends this row and no other.
void Run(const Row& row) {
  const std::string who = "row \"" + row.name + "\"";
  yztest::TempDir tmp("yz-pop3-fault");
  ASSERT_TRUE(tmp.ok());
  const std::string out = tmp / "inbox";
  mkdir(out.c_str(), 0700);
  // The row's faults are JSON already and go in unquoted, while the other texts pass through Json.
  // The peer is always given kUser, so the row with a malformed user changes what RcvMail receives
  // and not the server.
  std::string config = "{\"user\": " + Json(kUser) + ", \"password\": " + Json(kPassword) +
                       ", \"dir\": " + Json(out) + ", \"renumber\": " + (row.renumber ? "true" : "false") +
                       ", \"faults\": " + row.faults + ", \"messages\": [";
  for (int i = 0; i < row.count; ++i)
    config += std::string(i ? ", " : "") + "{\"uid\": " + Json(Uid(i)) + ", \"data\": " + Json(Mail(i)) + "}";
  yztest::WriteFile(tmp / "config.json", config + "]}");
  yztest::Peer server;
  ASSERT_TRUE(server.Start({"/usr/bin/python3", std::string(getenv("YOROZU_SOURCE")) + "/tests/mail/pop3_peer.py",
                            "script", tmp / "config.json"}));
  const int port = std::atoi(server.ReadUntil("\n", 10000).c_str());
  ASSERT_GT(port, 0) << who;
  // The key of an account in the UIDL store. A line there is this key, a tab and the UID, so the
  // user, the host and the port all set accounts apart.
  const std::string account = row.user + "@127.0.0.1:" + std::to_string(port);
  const std::string storePath = out + "/.yzpop3.uidl";
  if (!row.store.empty()) {
    std::string s = row.store;
    // Replaces each placeholder with the port, which is not known before the peer has started.
    // Digits cannot form a new placeholder, so the loop ends.
    for (size_t at; (at = s.find("{port}")) != std::string::npos;) s.replace(at, 6, std::to_string(port));
    yztest::WriteFile(storePath, s);
    // The mode is set by hand because the check further down wants 0600 whether the file was made
    // here or by the component.
    chmod(storePath.c_str(), 0600);
  }
  std::set<std::string> decoys;  // taken names, not mail
  // The component names files after the current second, which cannot be foretold here. The name
  // ending in -1 is therefore taken for six seconds from now on, and a mail saved in that time has
  // to end in -2.
  if (row.taken)
    for (time_t t = time(nullptr), k = 0; k < 6; ++k) {
      std::string name = Stamp(t + k) + "-1.eml";
      yztest::WriteFile(out + "/" + name, "taken\r\n");
      decoys.insert(name);
    }

  Script yz("Yorozu");
  const std::string serverText =
      row.serverText.empty() ? "127.0.0.1:" + std::to_string(port) + " " + row.options : row.serverText;
  auto start = std::chrono::steady_clock::now();
  Value r = yz.Call("RcvMail", {Text(serverText), Text(row.user), Text(kPassword), Text(row.command), Text(out)});
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // Printed for each row, passed or failed, so that the times of the stalling rows can be read
  // from the log.
  printf("  %-58s %5.2f s  %s\n", row.name.c_str(), seconds, r.vt() == VT_BSTR ? r.Text().c_str() : "(array)");

  // The result.
  std::vector<std::string> paths;
  // An empty expect means success, and the result must then be an array. Any text is a failure,
  // and it is shown in the message.
  if (row.expect.empty()) {
    ASSERT_EQ(r.vt(), VT_ARRAY | VT_VARIANT) << who << ": " << r.Text();
    paths = r.Texts();
    if (!row.last.empty()) {
      ASSERT_FALSE(paths.empty()) << who;
      EXPECT_EQ(paths.back(), row.last) << who;
      // Once the closing string is off, what remains should be paths: 256 strings with "more: 1"
      // at the end leave 255 to compare with the saved files.
      paths.pop_back();
    }
    if (row.command == "list" || row.command == "count") paths.clear();  // no paths
    EXPECT_EQ(paths.size(), row.saved.size()) << who;
  } else {
    ASSERT_EQ(r.vt(), VT_BSTR) << who;
    EXPECT_NE(r.Text().find(row.expect), std::string::npos) << who << ": " << r.Text();
    // The text has an upper limit of 79 bytes, which holds for all failing rows, also where the
    // server's own words are much longer.
    EXPECT_LE(r.Text().size(), 79u) << who;
    EXPECT_EQ(r.Text().find(kPassword), std::string::npos) << who;
  }
  // Half the time-out: a call that waited for the stalled answer to QUIT would take about 3 s and
  // fail here.
  if (row.quick) {
    EXPECT_LT(seconds, 1.5) << who;
  }
  // With a time-out of 3 s the call has to take from 2.5 to 4.5 s. In the drip rows a byte arrives
  // every 0.2 or 0.3 s, so a clock restarted by each byte would overrun the upper limit.
  if (row.timed) {
    EXPECT_GE(seconds, kTimeout - 0.5) << who;
    EXPECT_LT(seconds, kTimeout + 1.5) << who;
  }

  // The files: each a message whole, mode 0600, under a stamped name; no temporary file.
  std::multiset<std::string> files, wanted(row.saved.begin(), row.saved.end());
  for (auto& e : std::filesystem::directory_iterator(out)) {
    std::string name = e.path().filename().string();
    if (name == ".yzpop3.uidl" || decoys.count(name)) continue;
    EXPECT_NE(name.rfind(".yz-", 0), 0u) << who << ": a temporary file is left: " << name;
    EXPECT_TRUE(StampedName(name)) << who << ": " << name;
    struct stat st;
    // If stat fails the mode counts as 0, so a file that cannot be examined fails the check.
    EXPECT_EQ(stat(e.path().c_str(), &st) == 0 ? st.st_mode & 0777 : 0, 0600u) << who << ": " << name;
    files.insert(ReadFile(e.path().string()));
  }
  EXPECT_TRUE(files == wanted) << who << ": " << files.size() << " files, " << wanted.size() << " expected";
  for (const std::string& p : paths) EXPECT_EQ(p.rfind(out + "/", 0), 0u) << who << ": " << p;
  for (const std::string& p : paths) {
    if (row.taken) {
      EXPECT_EQ(p.compare(p.size() - 6, 6, "-2.eml"), 0) << who << ": " << p;
    }
  }

  // The UIDL store of this account.
  std::set<std::string> recorded;
  std::istringstream store(ReadFile(storePath));
  // The tab belongs to the prefix: without it port 4000 would also match the lines of port 40001.
  // Lines of other accounts are left out, so a row's uidls speak for its own account.
  for (std::string line; std::getline(store, line);)
    if (line.rfind(account + "\t", 0) == 0) recorded.insert(line.substr(account.size() + 1));
  EXPECT_EQ(recorded, std::set<std::string>(row.uidls.begin(), row.uidls.end())) << who;
  struct stat st;
  // A call that fails early may not have written a store, so its mode is checked only if the file
  // exists.
  if (stat(storePath.c_str(), &st) == 0) {
    EXPECT_EQ(st.st_mode & 0777, 0600u) << who;
  }

  // The server: what is left, how many sessions, what was never sent.
  Dump d = Ask(port);
  std::vector<std::string> left = row.left;
  if (left == std::vector<std::string>{"*"}) {
    left.clear();
    // The asterisk stands for all UIDs from uid-0 on. The start moves to uid-1 only when the row
    // renumbers and the peer counted more than one session.
    for (int i = row.renumber && d.sessions > 1 ? 1 : 0; i < row.count; ++i) left.push_back(Uid(i));
  }
  EXPECT_EQ(d.mailbox, left) << who;
  EXPECT_EQ(d.sessions, row.sessions) << who;
  // An entry of notSent matches the whole command or its beginning up to a space: "DELE" forbids
  // "DELE 1", while "DELE 2" does not forbid "DELE 20".
  for (const std::string& c : d.commands)
    for (const std::string& never : row.notSent)
      EXPECT_FALSE(c == never || c.rfind(never + " ", 0) == 0) << who << ": sent " << c;
}

}  // namespace faults

TEST(Pop3Faults, EveryFaultOfTheServerLosesNoMail) {
  using faults::All;
  using faults::Mail;
  using faults::Row;
  using faults::Uids;
  // The texts stop before the port, which is chosen when the peer starts. Run looks for them
  // anywhere in the result.
  const std::string cut = "connection lost: 127.0.0.1:";
  const std::string timedOut = "timed out: 127.0.0.1:";
  const std::vector<std::string> none;
  // Longer than the 79 bytes an error text may have, so the text must be cut; the row using it
  // expects "zzz (1 saved)", that is, the cut falls in the server's words and spares the count.
  std::string longText(120, 'z');
  // Message numbers in the faults start at 1, indexes of Mail and Uids at 0: a drop at "RETR 2"
  // leaves Mail(0) saved and uid-0 recorded. Most failing delete rows forbid QUIT, because it
  // would commit the deletions made so far. The first store row changes user, port and host one at
  // a time, so that each is shown to be part of the account.
  std::vector<Row> rows = {
      // Former bugs of POP3 over libcurl (commit 556bd7f).
      {.name = "drop inside RETR 2, delete", .former = "556bd7f",
       .faults = R"([{"at": "RETR 2", "do": "drop"}])", .command = "all delete",
       .expect = cut, .saved = {Mail(0)}, .uidls = Uids({0}), .notSent = {"QUIT"}},
      {.name = "drop inside RETR 2, a renumbered mailbox at a reconnect", .former = "556bd7f",
       .faults = R"([{"at": "RETR 2", "do": "drop"}])", .command = "delete",
       .expect = "(1 saved)", .saved = {Mail(0)}, .uidls = Uids({0}), .notSent = {"QUIT"}, .renumber = true},
      {.name = "RETR 1 closed before its terminating line, new", .former = "556bd7f",
       .faults = R"([{"at": "RETR 1", "do": "no-end"}])", .command = "new",
       .expect = cut, .saved = none, .uidls = {}, .notSent = {"QUIT"}},
      {.name = "a lone dot inside RETR 2 ends it; what follows is no reply", .former = "556bd7f",
       .faults = R"([{"at": "RETR 2", "do": "lone-dot"}])", .command = "all delete",
       .expect = "bad reply from 127.0.0.1:", .saved = {Mail(0), "From: b@example.test\r\n"},
       .uidls = Uids({0, 1}), .notSent = {"QUIT"}},
      {.name = "-ERR greeting", .former = "556bd7f",
       .faults = R"([{"at": "greeting", "do": "err", "text": "go away"}])",
       .expect = "server: -ERR go away (0 saved)", .notSent = {"USER"}},
      {.name = "-ERR to USER", .former = "", .faults = R"([{"at": "USER", "do": "err", "text": "who"}])",
       .expect = "login refused by 127.0.0.1:", .notSent = {"PASS"}},
      {.name = "-ERR to PASS", .former = "556bd7f", .faults = R"([{"at": "PASS", "do": "err", "text": "[AUTH] no"}])",
       .expect = ": -ERR [AUTH] no (0 saved)", .notSent = {"LIST"}},
      {.name = "-ERR to LIST", .former = "556bd7f", .faults = R"([{"at": "LIST", "do": "err", "text": "busy"}])",
       .expect = "server: -ERR busy (0 saved)", .notSent = {"RETR", "QUIT"}},
      {.name = "-ERR to UIDL with new", .former = "556bd7f",
       .faults = R"([{"at": "UIDL", "do": "err", "text": "no uidl"}])",
       .command = "new", .expect = "server: -ERR no uidl (0 saved)", .notSent = {"RETR", "QUIT"}},
      {.name = "-ERR to UIDL with all: fetched, nothing recorded", .former = "",
       .faults = R"([{"at": "UIDL", "do": "err"}])", .saved = All(3)},
      {.name = "-ERR to RETR 2, delete", .former = "556bd7f",
       .faults = R"([{"at": "RETR 2", "do": "err", "text": "gone"}])", .command = "delete",
       .expect = "server: -ERR gone (1 saved)", .saved = {Mail(0)}, .uidls = Uids({0}), .notSent = {"QUIT", "DELE 2"}},
      {.name = "-ERR to DELE 2", .former = "556bd7f", .faults = R"([{"at": "DELE 2", "do": "err", "text": "locked"}])",
       .command = "delete", .expect = "server: -ERR locked (2 saved)", .saved = {Mail(0), Mail(1)},
       .uidls = Uids({0, 1}), .notSent = {"QUIT", "RETR 3"}},
      {.name = "-ERR to QUIT after delete", .former = "556bd7f",
       .faults = R"([{"at": "QUIT", "do": "err", "text": "not now"}])",
       .command = "delete", .expect = "server: -ERR not now (3 saved)", .saved = All(3), .uidls = Uids({0, 1, 2})},
      {.name = "-ERR to STAT (count)", .former = "556bd7f",
       .faults = R"([{"at": "STAT", "do": "err", "text": "later"}])",
       .command = "count", .expect = "server: -ERR later"},
      {.name = "-ERR with control and 8-bit bytes shown as ?", .former = "556bd7f",
       .faults = "[{\"at\": \"LIST\", \"do\": \"err\", \"text\": \"a\\u0001b\\u00ffc\\u001bd\"}]",
       .expect = "server: -ERR a?b?c?d (0 saved)"},
      {.name = "-ERR text cut to 79 bytes, the count kept", .former = "556bd7f",
       .faults = R"([{"at": "RETR 2", "do": "err", "text": ")" + longText + R"("}])",
       .expect = "zzz (1 saved)", .saved = {Mail(0)}, .uidls = Uids({0})},
      {.name = "LIST size 99999999999999999999", .former = "556bd7f",
       .faults = R"([{"at": "LIST", "do": "raw", "lines": ["1 99999999999999999999"]}])",
       .expect = "bad reply from 127.0.0.1:", .notSent = {"RETR"}},
      {.name = "LIST size -5", .former = "556bd7f", .faults = R"([{"at": "LIST", "do": "raw", "lines": ["1 -5"]}])",
       .expect = "bad reply from 127.0.0.1:", .notSent = {"RETR"}},
      {.name = "LIST size -5 with list", .former = "556bd7f",
       .faults = R"([{"at": "LIST", "do": "raw", "lines": ["1 10", "2 -5"]}])",
       .command = "list", .expect = "bad reply from 127.0.0.1:"},
      {.name = "STAT of 99999999999999999999 bytes (count)", .former = "556bd7f",
       .faults = R"([{"at": "STAT", "do": "raw", "text": "3 99999999999999999999"}])",
       .command = "count", .expect = "bad reply from 127.0.0.1:"},
      {.name = "UIDL of 71 characters", .former = "556bd7f",
       .faults = R"([{"at": "UIDL", "do": "raw", "lines": ["1 )" + std::string(71, 'u') + R"("]}])",
       .expect = "bad reply from 127.0.0.1:", .notSent = {"RETR"}},
      {.name = "UIDL holding a space", .former = "556bd7f",
       .faults = R"([{"at": "UIDL", "do": "raw", "lines": ["1 a b"]}])",
       .command = "new", .expect = "bad reply from 127.0.0.1:", .notSent = {"RETR"}},
      {.name = "UIDL empty", .former = "556bd7f", .faults = R"([{"at": "UIDL", "do": "raw", "lines": ["1 "]}])",
       .expect = "bad reply from 127.0.0.1:", .notSent = {"RETR"}},
      {.name = "UIDL with a control byte", .former = "556bd7f",
       .faults = "[{\"at\": \"UIDL\", \"do\": \"raw\", \"lines\": [\"1 a\\u0001\"]}]",
       .expect = "bad reply from 127.0.0.1:", .notSent = {"RETR"}},
      {.name = "UIDL of 70 characters is taken", .former = "",
       .faults = R"([{"at": "UIDL", "do": "raw", "lines": ["1 )" + std::string(70, 'u') + R"("]}])",
       .saved = All(3), .uidls = {std::string(70, 'u')}},
      {.name = "a taken name: the first free N", .former = "556bd7f", .saved = {Mail(0)}, .uidls = Uids({0}),
       .count = 1, .taken = true},
      {.name = "all records the UIDLs (new then fetches nothing)", .former = "556bd7f", .saved = All(3),
       .uidls = Uids({0, 1, 2})},
      // Every wait bounded by the time-out (3 s), each reply as a whole.
      {.name = "stall: greeting", .former = "", .faults = R"([{"at": "greeting", "do": "stall"}])",
       .expect = timedOut, .timed = true, .notSent = {"USER"}},
      {.name = "stall: USER", .former = "", .faults = R"([{"at": "USER", "do": "stall"}])",
       .expect = timedOut, .timed = true, .notSent = {"PASS", "QUIT"}},
      {.name = "stall: PASS", .former = "", .faults = R"([{"at": "PASS", "do": "stall"}])",
       .expect = timedOut, .timed = true, .notSent = {"LIST", "QUIT"}},
      {.name = "stall: LIST (after PASS)", .former = "556bd7f", .faults = R"([{"at": "LIST", "do": "stall"}])",
       .expect = timedOut, .timed = true, .notSent = {"QUIT"}},
      {.name = "stall: UIDL", .former = "556bd7f", .faults = R"([{"at": "UIDL", "do": "stall"}])",
       .expect = timedOut, .timed = true, .notSent = {"RETR", "QUIT"}},
      {.name = "stall: RETR 2", .former = "556bd7f", .faults = R"([{"at": "RETR 2", "do": "stall"}])",
       .command = "delete", .expect = timedOut, .saved = {Mail(0)}, .uidls = Uids({0}), .timed = true,
       .notSent = {"QUIT"}},
      {.name = "stall: inside the data of RETR 3", .former = "556bd7f",
       .faults = R"([{"at": "RETR 3", "do": "stall-data"}])", .command = "delete", .expect = timedOut,
       .saved = {Mail(0), Mail(1)}, .uidls = Uids({0, 1}), .timed = true, .notSent = {"QUIT"}},
      {.name = "stall: DELE 1", .former = "556bd7f", .faults = R"([{"at": "DELE 1", "do": "stall"}])",
       .command = "delete", .expect = timedOut, .saved = {Mail(0)}, .uidls = Uids({0}), .timed = true,
       .notSent = {"QUIT", "RETR 2"}},
      {.name = "stall: QUIT after delete", .former = "556bd7f", .faults = R"([{"at": "QUIT", "do": "stall"}])",
       .command = "delete", .expect = timedOut, .saved = All(3), .uidls = Uids({0, 1, 2}), .timed = true},
      {.name = "stall: STAT (count)", .former = "556bd7f", .faults = R"([{"at": "STAT", "do": "stall"}])",
       .command = "count", .expect = timedOut, .timed = true},
      {.name = "drip: greeting, a byte each 0.3 s", .former = "",
       .faults = R"([{"at": "greeting", "do": "drip", "rate": 0.3}])", .expect = timedOut, .timed = true,
       .notSent = {"USER"}},
      {.name = "drip: the answer to PASS", .former = "", .faults = R"([{"at": "PASS", "do": "drip", "rate": 0.3}])",
       .expect = timedOut, .timed = true, .notSent = {"LIST"}},
      {.name = "drip: the data of RETR 1, a byte each 0.2 s", .former = "556bd7f",
       .faults = R"([{"at": "RETR 1", "do": "drip-data", "rate": 0.2}])", .command = "delete",
       .expect = timedOut, .timed = true, .notSent = {"DELE", "QUIT"}},
      // Security and data.
      {.name = "no STLS and no tls=: no clear-text login, and the text says how to allow one", .former = "",
       .options = "timeout=3",
       .expect = ": tls=none allows a clear-text login", .notSent = {"USER", "PASS"}},
      {.name = "bytes after +OK to STLS refused", .former = "",
       .faults = R"([{"at": "STLS", "do": "ok", "text": "go\r\n+OK injected"}])", .options = "tls=starttls timeout=3",
       .expect = "data before the handshake", .notSent = {"USER", "PASS"}},
      {.name = "a mail that cannot be linked into place, delete: no DELE", .former = "",
       .faults = R"([{"at": "RETR 2", "do": "unlink"}])", .command = "delete",
       .expect = "cannot write into the directory (1 saved)", .saved = {Mail(0)}, .uidls = Uids({0}),
       .notSent = {"DELE 2", "QUIT"}},
      {.name = "a user holding CR LF is refused", .former = "556bd7f", .expect = "bad user or password",
       .sessions = 0, .user = std::string(kUser) + "\r\nDELE 1"},
      {.name = "server text max=0", .former = "", .options = "tls=none max=0", .expect = "bad server text",
       .sessions = 0},
      {.name = "server text user=", .former = "", .options = "tls=none user=x", .expect = "bad server text",
       .sessions = 0},
      {.name = "server text password= (empty)", .former = "556bd7f", .options = "tls=none password=",
       .expect = "bad server text", .sessions = 0},
      {.name = "a message of exactly max bytes is fetched", .former = "",
       .options = "tls=none timeout=3 max=" + std::to_string(Mail(2).size()), .saved = All(3),
       .uidls = Uids({0, 1, 2})},
      {.name = "a message of max + 1 bytes is not", .former = "",
       .options = "tls=none timeout=3 max=" + std::to_string(Mail(2).size() - 1),
       .expect = "message 3 larger than max (2 saved)",
       .saved = {Mail(0), Mail(1)}, .uidls = Uids({0, 1}), .notSent = {"RETR 3"}},
      {.name = "a LIST size that lies is bounded while reading", .former = "",
       .faults = R"([{"at": "LIST", "do": "raw", "lines": ["1 10", "2 10", "3 10"]}])",
       .options = "tls=none timeout=3 max=" + std::to_string(Mail(2).size() - 1),
       .expect = "message 3 larger than max (2 saved)", .saved = {Mail(0), Mail(1)}, .uidls = Uids({0, 1})},
      {.name = "no port means 110", .former = "", .expect = "127.0.0.1:110", .sessions = 0,
       .serverText = "127.0.0.1 tls=none timeout=3"},
      {.name = "the UIDLs of another account hide nothing from new", .former = "", .command = "new",
       .saved = All(3), .uidls = Uids({0, 1, 2}),
       .store = "other@127.0.0.1:{port}\tuid-0\nmailuser@127.0.0.1:1\tuid-1\nmailuser@127.0.0.2:{port}\tuid-2\n"},
      {.name = "new skips what the store holds for this account", .former = "", .command = "NEW",
       .saved = {Mail(1), Mail(2)}, .uidls = Uids({0, 1, 2}), .store = "mailuser@127.0.0.1:{port}\tuid-0\n"},
      {.name = "255 messages: all fetched, no more:", .former = "", .saved = All(255), .count = 255},
      {.name = "256 messages: 255 fetched and more: 1", .former = "", .saved = All(255), .last = "more: 1",
       .count = 256},
      {.name = "all new is a bad command", .former = "", .command = "all new", .expect = "bad command", .sessions = 0},
      {.name = "stall: QUIT after all: nothing depends on its answer", .former = "3e32c10",
       .faults = R"([{"at": "QUIT", "do": "stall"}])", .saved = All(3), .quick = true},
      {.name = "stall: QUIT after list", .former = "3e32c10", .faults = R"([{"at": "QUIT", "do": "stall"}])",
       .command = "list", .last = "3 " + std::to_string(Mail(2).size()), .quick = true},
      {.name = "220 KB of dot lines, unstuffed across reads", .former = "", .saved = All(4), .count = 4},
  };
  // A fetch that succeeds records the UIDL of each message it saved.
  for (Row& row : rows)
    if (row.expect.empty() && row.uidls.empty() && row.faults.find("UIDL") == std::string::npos)
      for (size_t i = 0; i < row.saved.size(); ++i) row.uidls.push_back(faults::Uid(static_cast<int>(i)));
  // The rows run side by side, six at a time (most of them wait on a server).
  std::atomic<size_t> next{0};
  // The rows are complete before the first thread starts, and the threads only read them, so the
  // table needs no lock.
  std::vector<std::thread> workers;
  for (int w = 0; w < 6; ++w)
    workers.emplace_back([&] {
      // The atomic increment hands each index to one thread. At the end every thread draws one
      // index past the table and stops, so next finishes six above the number of rows.
      for (size_t i; (i = next++) < rows.size();) faults::Run(rows[i]);
    });
  // All threads must have ended before rows and next, which they use by reference, go out of
  // scope.
  for (std::thread& t : workers) t.join();
}
