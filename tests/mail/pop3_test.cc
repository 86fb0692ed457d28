// RcvMail through the component against a private Dovecot on 127.0.0.1: the fetched files
// are byte for byte what curl's RETR gives, "new" and "delete" keep their promises, a
// connection cut half-way loses nothing, and failures read clearly.
#include <gtest/gtest.h>
#include <dirent.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "testing/peer.h"
#include "testing/script.h"
#include "testing/tempdir.h"
#include "tests/mail/dovecot.h"

using namespace script;

namespace {

const char kUser[] = "mailuser";
const char kPassword[] = "s3cret-Pa55";

using yztest::ReadFile;

// The messages of the mailbox: dot lines, no final line end, 8-bit bytes, CR LF, a large one.
std::vector<std::string> TestMessages() {
  std::string big = "From: big@example.test\nSubject: big\n\n";
  for (int i = 0; i < 4000; ++i) big += "line " + std::to_string(i) + " " + std::string(70, 'x') + "\n";
  return {"From: a@example.test\nSubject: one\n\nline\n.starts with a dot\n..two dots\n.\n",
          "From: b@example.test\nSubject: two\n\nno final line end",
          "From: c@example.test\nSubject: three\nContent-Type: text/plain; charset=Shift_JIS\n\n\x93\xfa\x96\x7b\x8c\xea\n",
          "From: d@example.test\r\nSubject: four\r\n\r\nCR LF already\r\n",
          big};
}

class Pop3 : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!mailtest::Dovecot::Installed()) {
      if (getenv("CI")) FAIL() << "dovecot-pop3d is not installed";
      GTEST_SKIP() << "dovecot-pop3d is not installed";
    }
    for (const char* v : {"all_proxy", "ALL_PROXY"}) unsetenv(v);
    ASSERT_TRUE(tmp_.ok());
    dir_ = tmp_.path();
    chmod(dir_.c_str(), 0755);  // the server's mail processes run as another user
    out_ = dir_ + "/inbox";
    mkdir(out_.c_str(), 0700);
    server_ = std::make_unique<mailtest::Dovecot>(dir_ + "/server", kUser, kPassword);
    messages_ = TestMessages();
    for (size_t i = 0; i < messages_.size(); ++i) server_->AddMessage(std::to_string(1000 + i) + ".test", messages_[i]);
    ASSERT_TRUE(server_->Start()) << ReadFile(dir_ + "/server/dovecot.log");
    plain_ = "127.0.0.1:" + std::to_string(server_->port()) + " tls=none timeout=10";
  }
  void TearDown() override { server_.reset(); }

  Value Rcv(const std::string& server, const std::string& command, const std::string& password = kPassword) {
    return yz_.Call("RcvMail", {Text(server), Text(kUser), Text(password), Text(command), Text(out_)});
  }
  // What curl's RETR of message n gives (the oracle).
  std::string CurlRetr(int n) {
    std::string file = dir_ + "/curl-" + std::to_string(n);
    std::string cmd = "curl -s -o " + file + " pop3://" + std::string(kUser) + ":" + kPassword + "@127.0.0.1:" +
                      std::to_string(server_->port()) + "/" + std::to_string(n);
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    return ReadFile(file);
  }
  std::vector<std::string> Saved() {
    std::vector<std::string> names;
    for (auto& e : std::filesystem::directory_iterator(out_))
      if (e.path().filename().string()[0] != '.') names.push_back(e.path().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  std::string Count() { return Rcv(plain_, "count").Texts().at(0); }

  yztest::TempDir tmp_{"yz-pop3"};  // outlives the server, which is stopped first
  Script yz_{"Yorozu"};
  std::unique_ptr<mailtest::Dovecot> server_;
  std::vector<std::string> messages_;
  std::string dir_, out_, plain_;
};

TEST_F(Pop3, FetchesEveryMessageAsTheServerSendsIt) {
  std::vector<std::string> oracle;
  for (size_t i = 1; i <= messages_.size(); ++i) oracle.push_back(CurlRetr(static_cast<int>(i)));
  auto check = [&](const std::string& server) {
    Value r = Rcv(server, "");
    std::vector<std::string> paths = r.Texts();
    ASSERT_EQ(paths.size(), messages_.size()) << r.Text();
    for (size_t i = 0; i < paths.size(); ++i) {
      EXPECT_EQ(paths[i].rfind(out_ + "/", 0), 0u) << paths[i];
      EXPECT_EQ(ReadFile(paths[i]), oracle[i]) << paths[i];
    }
  };
  check(plain_);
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
    total += std::atol(listing[i].c_str() + listing[i].find(' '));
  }
  EXPECT_EQ(listing[0], "1 " + std::to_string(oracle[0].size()));
  EXPECT_EQ(Count(), std::to_string(messages_.size()) + " " + std::to_string(total));
}

TEST_F(Pop3, NewFetchesEachMessageOnceAndDeleteEmptiesTheMailbox) {
  EXPECT_EQ(Rcv(plain_, "new").Texts().size(), messages_.size());
  Value again = Rcv(plain_, "NEW");
  EXPECT_EQ(again.vt(), VT_ARRAY | VT_VARIANT);
  EXPECT_TRUE(again.Texts().empty());
  // One more message arrives: only it is new.
  server_->AddMessage("2000.test", "Subject: late\n\nlate\n");
  std::vector<std::string> late = Rcv(plain_, "new").Texts();
  ASSERT_EQ(late.size(), 1u);
  EXPECT_NE(ReadFile(late[0]).find("Subject: late"), std::string::npos);

  std::vector<std::string> all = Rcv(plain_, "delete").Texts();
  EXPECT_EQ(all.size(), messages_.size() + 1);
  EXPECT_EQ(Count(), "0 0");
  EXPECT_EQ(Saved().size(), 2 * (messages_.size() + 1));
}

TEST_F(Pop3, MoreMessagesThanTheListHoldsComeInTurns) {
  for (int i = 0; i < 300; ++i) server_->AddMessage(std::to_string(5000 + i) + ".test", "Subject: n\n\nx\n");
  const size_t total = messages_.size() + 300;
  std::vector<std::string> first = Rcv(plain_, "new").Texts();
  ASSERT_EQ(first.size(), 256u);
  EXPECT_EQ(first.back(), "more: " + std::to_string(total - 255));
  std::vector<std::string> second = Rcv(plain_, "new").Texts();
  EXPECT_EQ(second.size(), total - 255);
  EXPECT_EQ(Saved().size(), total);
  std::vector<std::string> listing = Rcv(plain_, "list").Texts();
  ASSERT_EQ(listing.size(), 256u);
  EXPECT_EQ(listing.back(), "more: " + std::to_string(total - 255));
}

TEST_F(Pop3, AConnectionCutHalfWayLosesNothing) {
  yztest::Peer proxy;
  ASSERT_TRUE(proxy.Start({"/usr/bin/python3", std::string(getenv("YOROZU_SOURCE")) + "/tests/mail/pop3_peer.py",
                           "drop", std::to_string(server_->port()), "2"}));
  int port = std::atoi(proxy.ReadUntil("\n", 10000).c_str());
  ASSERT_GT(port, 0);
  std::vector<std::string> oracle = {CurlRetr(1), CurlRetr(2)};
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
  for (auto& e : std::filesystem::directory_iterator(out_)) entries += e.path().filename() != ".yzpop3.uidl";
  EXPECT_EQ(entries, 2u);
  EXPECT_EQ(Count().substr(0, 2), std::to_string(messages_.size()) + " ");
}

TEST_F(Pop3, FailuresReadClearlyAndNeverShowThePassword) {
  yztest::Peer silent;
  ASSERT_TRUE(silent.Start({"/usr/bin/python3", std::string(getenv("YOROZU_SOURCE")) + "/tests/mail/pop3_peer.py", "silent"}));
  int quiet = std::atoi(silent.ReadUntil("\n", 10000).c_str());
  ASSERT_GT(quiet, 0);
  const std::string port = std::to_string(server_->port());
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
    EXPECT_EQ(r.Text().find(c.password), std::string::npos) << r.Text();
  }
  EXPECT_TRUE(Saved().empty());
  std::string log = ReadFile(dir_ + "/server/dovecot.log");
  EXPECT_EQ(log.find(kPassword), std::string::npos);
}

}  // namespace
