// W3get through the component against real HTTP and HTTPS servers on 127.0.0.1.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "testing/script.h"
#include "testing/peer.h"
#include "testing/tempdir.h"

using namespace script;

namespace {

// Runs W3get downloads against a local Python server and checks both the returned number and what
// is on disk afterwards. SetUp makes a throwaway certificate, starts the server and reads its
// ports. A test then joins a Url, a target path and options into the one string that Get passes
// on. Results are an HTTP status such as 200 or 404, or a negative code for a failure.
class W3get : public ::testing::Test {
 protected:
  void SetUp() override {
    // Loopback only: no proxy from the environment may take the requests elsewhere.
    for (const char* v : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"})
      unsetenv(v);
    setenv("NO_PROXY", "*", 1);
    ASSERT_TRUE(tmp_.ok());
    dir_ = tmp_.path();
    std::string cert = dir_ + "/cert.pem", key = dir_ + "/key.pem";
    // The address goes into subjectAltName because TLS clients match an IP address there. -nodes
    // leaves the key unencrypted, so the server needs no passphrase.
    std::string make = "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 "
                       "-addext subjectAltName=IP:127.0.0.1 -keyout " + key + " -out " + cert + " >/dev/null 2>&1";
    // A failure here clears tls_ without failing SetUp, so the plain HTTP tests still run.
    tls_ = std::system(make.c_str()) == 0;
    std::string script = std::string(getenv("YOROZU_SOURCE")) + "/tests/files/http_peer.py";
    std::vector<std::string> argv = {"python3", script};
    if (tls_) argv.insert(argv.end(), {cert, key});
    ASSERT_TRUE(peer_.Start(argv));
    std::string line = peer_.ReadUntil("\n", 10000);
    std::istringstream in(line);
    in >> http_ >> silent_ >> closed_;
    if (tls_) in >> https_;
    // The ports are read in order and a failed read leaves the later ones 0, so checking the third
    // covers the first three.
    ASSERT_GT(closed_, 0) << line;
    cert_ = cert;
  }
  // tmp_ is declared after peer_ and so destroyed before it; stopping here ends the server while
  // its directory still exists.
  void TearDown() override {
    peer_.Stop();
  }
  std::string Url(int port, const std::string& path, const char* scheme = "http") {
    return std::string(scheme) + "://127.0.0.1:" + std::to_string(port) + path;
  }
  // A missing file reads as "", the same as an empty one, so tests for absence use access()
  // instead.
  std::string Contents(const std::string& p) {
    std::ifstream f(p);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }
  LONG Get(const std::string& arg) { return yz_.Call("W3get", {Text(arg)}).Long(); }
  Script yz_{"Yorozu"};
  yztest::Peer peer_;
  yztest::TempDir tmp_{"yz-w3get"};
  std::string dir_, cert_;
  int http_ = 0, silent_ = 0, closed_ = 0, https_ = 0;
  bool tls_ = false;
};

TEST_F(W3get, AnswersOfTheServer) {
  std::string out = dir_ + "/page.txt";
  EXPECT_EQ(Get(Url(http_, "/ok") + " " + out), 200);
  EXPECT_EQ(Contents(out), "hello from the peer\n");
  struct stat st;
  ASSERT_EQ(stat(out.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  // A 404 is reported and leaves the saved file as it was.
  EXPECT_EQ(Get(Url(http_, "/missing") + " " + out), 404);
  EXPECT_EQ(Contents(out), "hello from the peer\n");
  // A redirect is followed; a loop of them ends.
  std::string spaced = dir_ + "/with space.txt";
  // The quotes keep the blank in the path from ending the target argument.
  EXPECT_EQ(Get(Url(http_, "/redirect") + " \"" + spaced + "\""), 200);
  EXPECT_EQ(Contents(spaced), "hello from the peer\n");
  EXPECT_EQ(Get(Url(http_, "/loop") + " " + out + " redirects=3"), -8);
  // With a limit of 0 the first redirect already fails. The count at the end allows page.txt,
  // "with space.txt" and big, so a no-follow file would break it.
  EXPECT_EQ(Get(Url(http_, "/redirect") + " " + dir_ + "/no-follow redirects=0"), -8);
  // Bodies larger than allowed are refused and leave nothing behind.
  std::string big = dir_ + "/big";
  EXPECT_EQ(Get(Url(http_, "/big") + " " + big), 200);
  EXPECT_EQ(Contents(big).size(), 300000u);
  EXPECT_EQ(Get(Url(http_, "/big") + " " + dir_ + "/small max=1000"), -6);
  EXPECT_NE(access((dir_ + "/small").c_str(), F_OK), 0);
  // Nothing but the finished files is left in the directory (no temporary names).
  EXPECT_EQ(std::system(("test $(ls -A '" + dir_ + "' | grep -vc pem) -eq 3").c_str()), 0);
}

TEST_F(W3get, FailuresWithoutAnAnswer) {
  std::string out = dir_ + "/x";
  EXPECT_EQ(Get(Url(closed_, "/ok") + " " + out), -3);
  // The short timeout bounds the wait for a port that gives no answer; -4 tells this from the -3
  // of a refused connection.
  EXPECT_EQ(Get(Url(silent_, "/ok") + " " + out + " timeout=1"), -4);
  EXPECT_EQ(Get(Url(http_, "/ok") + " " + dir_ + "/no/such/dir/file"), -2);
  // Malformed requests: an empty string, no target, another scheme, a zero timeout and an unknown
  // option.
  for (const std::string& bad : {std::string(""), Url(http_, "/ok"), "file:///etc/passwd " + out,
                                 Url(http_, "/ok") + " " + out + " timeout=0",
                                 Url(http_, "/ok") + " " + out + " bogus=1"})
    EXPECT_EQ(Get(bad), -1) << bad;
  EXPECT_NE(access(out.c_str(), F_OK), 0);
}

TEST_F(W3get, SchemesInAnyCase) {
  EXPECT_EQ(Get(Url(http_, "/ok", "HTTP") + " " + dir_ + "/upper"), 200);
  EXPECT_EQ(Contents(dir_ + "/upper"), "hello from the peer\n");
  EXPECT_EQ(Get(Url(closed_, "/ok", "Http") + " " + dir_ + "/mixed"), -3);  // taken, then no peer
}

TEST_F(W3get, OnlyAMissingOrRegularFileIsReplaced) {
  // These three and "target" are the four names that the count at the end expects.
  const std::string fifo = dir_ + "/fifo", link = dir_ + "/link", sub = dir_ + "/sub";
  std::ofstream(dir_ + "/target") << "kept";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  ASSERT_EQ(symlink("target", link.c_str()), 0);
  ASSERT_EQ(mkdir(sub.c_str(), 0700), 0);
  // Opening a FIFO for writing normally waits for a reader, so the refusal has to come before such
  // an open or the test would hang.
  for (const std::string& target : {fifo, link, sub}) EXPECT_EQ(Get(Url(http_, "/ok") + " " + target), -2) << target;
  struct stat st;
  // lstat looks at the name itself; stat would follow the link and report the regular file behind
  // it.
  EXPECT_TRUE(lstat(fifo.c_str(), &st) == 0 && S_ISFIFO(st.st_mode));
  EXPECT_TRUE(lstat(link.c_str(), &st) == 0 && S_ISLNK(st.st_mode));
  EXPECT_EQ(Contents(dir_ + "/target"), "kept");
  // A regular file is replaced, as before.
  EXPECT_EQ(Get(Url(http_, "/ok") + " " + dir_ + "/target"), 200);
  EXPECT_EQ(Contents(dir_ + "/target"), "hello from the peer\n");
  // No temporary file is left beside the refused targets.
  EXPECT_EQ(std::system(("test $(ls -A '" + dir_ + "' | grep -vc pem) -eq 4").c_str()), 0);
}

TEST_F(W3get, HttpsChecksCertificates) {
  if (!tls_) YZ_PEER_MISSING("openssl is not installed");
  std::string out = dir_ + "/secure";
  EXPECT_EQ(Get(Url(https_, "/ok", "https") + " " + out), -5);  // self-signed: refused
  // The self-signed certificate is its own issuer, so naming it as the CA turns the same request
  // from -5 into 200.
  EXPECT_EQ(Get(Url(https_, "/ok", "https") + " " + out + " cacert=" + cert_), 200);
  EXPECT_EQ(Contents(out), "hello from the peer\n");
}

}  // namespace
