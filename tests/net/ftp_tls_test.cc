// Explicit TLS (AUTH TLS, PROT P) against vsftpd with ssl_enable and a certificate made
// by the test: transfers both ways, certificate checks, and a server without TLS.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "libs/yzsmtp/yzsmtp.h"
#include "testing/script.h"
#include "tests/net/servers.h"

using namespace script;
using namespace nettest;

namespace {

// Makes two certificates, starts vsftpd with the first and leaves the second as a CA that did not
// sign it. The tests append their TLS options to base_, so they differ in what the client trusts
// and not in the server.
class FtpTls : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_PROGRAM("/usr/sbin/vsftpd");
    REQUIRE_PROGRAM("/usr/bin/openssl");
    ASSERT_FALSE(dir_.empty());
    root_ = dir_ + "/root";
    mkdir(root_.c_str(), 0755);
    mkdir((root_ + "/up").c_str(), 0777);
    chmod((root_ + "/up").c_str(), 0777);
    binary_ = BinaryBytes(500000);
    WriteFile(root_ + "/data.bin", binary_);
    cert_ = dir_ + "/cert.pem";
    other_ = dir_ + "/other.pem";
    // Both certificates are self-signed with the same subject and address, so a refusal of other_
    // comes from trust and not from the name. The keys have no passphrase, which lets vsftpd start
    // unattended.
    for (const std::string& c : {cert_, other_}) {
      std::string make = "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 "
                         "-addext subjectAltName=IP:127.0.0.1 -keyout " + c + ".key -out " + c + " >/dev/null 2>&1";
      ASSERT_EQ(std::system(make.c_str()), 0);
    }
    // TLS is forced for the login and for the data, so an unprotected transfer cannot pass by
    // mistake.
    ASSERT_TRUE(vsftpd_.Start(dir_, root_,
                              "ssl_enable=YES\nallow_anon_ssl=YES\nforce_anon_logins_ssl=YES\n"
                              "force_anon_data_ssl=YES\nrsa_cert_file=" + cert_ +
                                  "\nrsa_private_key_file=" + cert_ + ".key\n"));
    base_ = "127.0.0.1:" + std::to_string(vsftpd_.port()) + ":10";
  }
  void TearDown() override {
    // tmp_ is destroyed before vsftpd_, so the server is stopped here, while its folder still
    // exists.
    vsftpd_.Stop();
  }
  LONG Connect(Script& ftp, const std::string& svr) {
    return ftp.Call("Connect", {Text(svr), Text("anonymous"), Text("pw")}).Long();
  }
  Vsftpd vsftpd_;
  TestDir tmp_{"tls"};
  std::string dir_ = tmp_.path(), root_, cert_, other_, base_, binary_;
};

TEST_F(FtpTls, ProtectedSessionTransfersBothWays) {
  Script ftp("Yorozu.FTP");
  std::string log = dir_ + "/session.log";
  ASSERT_EQ(ftp.Call("OpenLog", {Text(log)}).Long(), 0);
  // A self-signed certificate is its own CA, so the server's certificate serves as cacert.
  ASSERT_EQ(Connect(ftp, base_ + " tls=1 cacert=" + cert_), 0);
  EXPECT_EQ(ftp.Call("GetFile", {Text("data.bin"), Text(dir_ + "/got.bin"), Long(1)}).Long(), 1);
  EXPECT_TRUE(ReadFile(dir_ + "/got.bin") == binary_);
  EXPECT_EQ(ftp.Call("PutFile", {Text(dir_ + "/got.bin"), Text("up"), Long(1)}).Long(), 1);
  EXPECT_TRUE(ReadFile(root_ + "/up/got.bin") == binary_);
  EXPECT_EQ(ftp.Call("GetDir", {Text(""), Long(1)}).Texts(), std::vector<std::string>{"up"});
  EXPECT_EQ(ftp.Call("Close", {}).Long(), 0);
  std::string text = ReadFile(log);
  // Command and reply are searched for as one piece, so each of the three TLS steps must have been
  // accepted and not merely sent.
  for (const char* step : {"> AUTH TLS\n< 234", "> PBSZ 0\n< 200", "> PROT P\n< 200", "> PASS ****\n"})
    EXPECT_NE(text.find(step), std::string::npos) << step << "\n" << text;
}

TEST_F(FtpTls, CertificatesAreChecked) {
  // One object serves all the attempts, so a failed Connect must leave it able to try again.
  Script ftp("Yorozu.FTP");
  // Another CA, the system's store (which does not know the test's certificate), and a
  // name the certificate does not carry: all refused before any login is sent.
  EXPECT_EQ(Connect(ftp, base_ + " tls=1 cacert=" + other_), YZ_SOCKET_TLS);
  EXPECT_EQ(Connect(ftp, base_ + " tls=1"), YZ_SOCKET_TLS);
  EXPECT_EQ(Connect(ftp, "localhost:" + std::to_string(vsftpd_.port()) + ":10 tls=1 cacert=" + cert_), YZ_SOCKET_TLS);
  EXPECT_EQ(Connect(ftp, base_ + " tls=1 cacert=" + dir_ + "/missing.pem"), YZ_SOCKET_TLS);
  // Without TLS the server refuses the anonymous login.
  EXPECT_EQ(Connect(ftp, base_), 530);
}

TEST_F(FtpTls, AServerWithoutTlsIsRefused) {
  Vsftpd plain;
  // Start writes vsftpd.conf and vsftpd.log into the folder it is given, so a second server needs
  // its own; the served root can be shared.
  std::string d = dir_ + "/plain";
  mkdir(d.c_str(), 0755);
  ASSERT_TRUE(plain.Start(d, root_));
  Script ftp("Yorozu.FTP");
  // With tls=1 there is no fall back to a plain login, though this server would accept one.
  EXPECT_EQ(Connect(ftp, "127.0.0.1:" + std::to_string(plain.port()) + ":10 tls=1 cacert=" + cert_), YZ_SOCKET_TLS);
  // The server's last reply can still be read after the failed Connect.
  EXPECT_EQ(ftp.Call("GetReply", {}).Text().substr(0, 3), "530");  // vsftpd: AUTH TLS refused
  plain.Stop();
}

}  // namespace
