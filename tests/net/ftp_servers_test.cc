// The FTP object against real servers on loopback: vsftpd, pyftpdlib, and pyftpdlib
// listing in the DOS/IIS form, each over the same fixture tree and the same calls.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <algorithm>
#include <ctime>
#include <string>
#include <vector>

#include "testing/script.h"
#include "tests/net/servers.h"

using namespace script;
using namespace nettest;

namespace {

// The value selects the server in SetUp and the expectations where servers differ: listing a
// missing directory, and deleting with a wildcard that also matches directories.
enum class Server { kVsftpd, kPyftpd, kPyftpdDos };

// A distinctive text, so that finding it anywhere in the session log can only mean the password
// was written there.
const char kPassword[] = "secret-p4ss";

// SetUp builds a new tree for each test and server: root_ is what the server shows, local_ is the
// client's side. Tests judge a call by its number, by the files on both sides and by the session
// log, so the log must be open throughout.
class FtpServers : public ::testing::TestWithParam<Server> {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.empty());
    root_ = dir_ + "/root";
    local_ = dir_ + "/local";
    for (const char* d : {"/root", "/root/empty", "/root/sub", "/root/up", "/root/up/logs", "/root/up/today",
                          "/local", "/local/in", "/local/out"})
      mkdir((dir_ + d).c_str(), 0755);
    // mkdir's mode is reduced by the umask, so chmod is needed to make the upload directories
    // writable for a server that runs under another account.
    for (const char* d : {"/root/up", "/root/up/logs", "/root/up/today"}) chmod((dir_ + d).c_str(), 0777);
    WriteFile(root_ + "/hello.txt", "hello\nworld\n");
    WriteFile(root_ + "/a.txt", "a\n");
    WriteFile(root_ + "/b.txt", "b\n");
    binary_ = BinaryBytes(300000);
    WriteFile(root_ + "/c.bin", binary_);
    // The space in this name matters in GetDirModes, where the listing modes treat it differently.
    WriteFile(root_ + "/with space.bin", binary_.substr(0, 1000));
    WriteFile(root_ + "/sub/x.txt", "x\n");
    for (const char* f : {"/up/logs/1.log", "/up/logs/2.log", "/up/logs/keep.txt", "/up/del.txt", "/up/r1.txt"})
      WriteFile(root_ + f, "log\n");
    // A server under another account must be able to pass through this directory to reach root_.
    chmod(dir_.c_str(), 0755);
    if (GetParam() == Server::kVsftpd) {
      REQUIRE_PROGRAM("/usr/sbin/vsftpd");
      ASSERT_TRUE(vsftpd_.Start(dir_, root_));
      port_ = vsftpd_.port();
      user_ = "anonymous";
    } else {
      REQUIRE_PROGRAM("/usr/bin/python3");
      std::vector<std::string> args = {Source("tests/net/ftp_peer.py"), "pyftpd", root_};
      if (GetParam() == Server::kPyftpdDos) args.push_back("--dos");
      ASSERT_TRUE(python_.Start(args)) << "pyftpdlib did not start";
      port_ = python_.port();
      user_ = "u";
    }
    log_ = dir_ + "/session.log";
    // The log is opened before Connect so that it includes the login, whose USER and PASS lines a
    // later test looks for.
    ASSERT_EQ(Call("OpenLog", {Text(log_)}), 0);
    // The server text is host, port and time-out in seconds, here 10.
    ASSERT_EQ(Call("Connect", {Text("127.0.0.1:" + std::to_string(port_) + ":10"), Text(user_),
                               Text(GetParam() == Server::kVsftpd ? kPassword : "p")}),
              0);
    // 230 is FTP's reply for a completed login, so GetReply must still hold the last reply after
    // Connect returns.
    EXPECT_EQ(Reply().substr(0, 3), "230");
  }
  // The client closes first, while its server is still running. Stop is called on both servers
  // although only one was started.
  void TearDown() override {
    Call("Close", {});
    vsftpd_.Stop();
    python_.Stop();
  }
  LONG Call(const char* method, std::initializer_list<Value> args) { return ftp_.Call(method, args).Long(); }
  std::string Reply() { return ftp_.Call("GetReply", {}).Text(); }
  // Servers list in different orders, so the names are sorted before comparison. The optional text
  // receives the value as one string, which is how "no entry" or a server's refusal can be read
  // when there are no names.
  std::vector<std::string> Dir(const std::string& remote, LONG mode, std::string* text = nullptr) {
    Value v = ftp_.Call("GetDir", {Text(remote), Long(mode)});
    if (text) *text = v.Text();
    std::vector<std::string> names = v.Texts();
    std::sort(names.begin(), names.end());
    return names;
  }

  Script ftp_{"Yorozu.FTP"};
  Vsftpd vsftpd_;
  PythonPeer python_;
  TestDir tmp_{"ftp"};
  // dir_ is initialised from tmp_, so tmp_ has to stay declared before it.
  std::string dir_ = tmp_.path(), root_, local_, log_, user_, binary_;
  int port_ = 0;
};

TEST_P(FtpServers, GetFileSingleWildcardAndFailures) {
  std::string in = local_ + "/in";
  // Text: the server's line ends arrive as LF.
  EXPECT_EQ(Call("GetFile", {Text("hello.txt"), Text(in)}), 1);
  EXPECT_EQ(ReadFile(in + "/hello.txt"), "hello\nworld\n");
  EXPECT_EQ(Reply().substr(0, 3), "226");
  // Binary, byte for byte, into a named file and under a name with a space.
  EXPECT_EQ(Call("GetFile", {Text("c.bin"), Text(in + "/copy.bin"), Long(1)}), 1);
  // Comparing inside EXPECT_TRUE keeps 300000 binary bytes out of a failure message.
  EXPECT_TRUE(ReadFile(in + "/copy.bin") == binary_);
  EXPECT_EQ(Call("GetFile", {Text("with space.bin"), Text(in), Long(1)}), 1);
  EXPECT_TRUE(ReadFile(in + "/with space.bin") == binary_.substr(0, 1000));
  // A missing file: the refusal's digit negated, nothing left behind.
  EXPECT_EQ(Call("GetFile", {Text("missing.txt"), Text(in)}), -5);
  EXPECT_EQ(Reply().substr(0, 3), "550");
  // The exact list also proves that the refused fetch left no empty or partial missing.txt.
  EXPECT_EQ(Names(in), (std::vector<std::string>{"copy.bin", "hello.txt", "with space.bin"}));
  // Wildcards: every listed file that matches, into a directory only.
  std::string out = local_ + "/out";
  // The result is the number of files fetched: a.txt, b.txt and hello.txt match, while the two
  // .bin files and the directories do not.
  EXPECT_EQ(Call("GetFile", {Text("*.txt"), Text(out)}), 3);
  EXPECT_EQ(Names(out), (std::vector<std::string>{"a.txt", "b.txt", "hello.txt"}));
  // The remote directory is dropped from the local name, so sub/x.txt arrives as out/x.txt.
  EXPECT_EQ(Call("GetFile", {Text("sub/*"), Text(out)}), 1);
  EXPECT_EQ(ReadFile(out + "/x.txt"), "x\n");
  // For a wildcard, -1 means the local target is not a directory, whether it is a file or absent.
  // That differs from 0, where the target is good but nothing matches.
  EXPECT_EQ(Call("GetFile", {Text("*.txt"), Text(in + "/hello.txt")}), -1);
  EXPECT_EQ(Call("GetFile", {Text("*.txt"), Text(local_ + "/no-such-dir")}), -1);
  EXPECT_EQ(Call("GetFile", {Text("*.none"), Text(out)}), 0);
  EXPECT_EQ(Call("GetFile", {Text("c.bin"), Text(local_ + "/no-such-dir/c.bin"), Long(1)}), -3);
}

TEST_P(FtpServers, PutFileStoreAppendWildcardAndToday) {
  std::string in = local_ + "/in";
  WriteFile(in + "/data.bin", binary_);
  EXPECT_EQ(Call("PutFile", {Text(in + "/data.bin"), Text("up"), Long(1)}), 1);
  // The remote argument names a directory, so the file is stored under its local name, as
  // up/data.bin.
  EXPECT_TRUE(ReadFile(root_ + "/up/data.bin") == binary_);
  EXPECT_EQ(Reply().substr(0, 3), "226");
  // Text: LF leaves as CR LF and the server stores what it gets in ASCII mode.
  WriteFile(in + "/b.csv", "2\n");
  WriteFile(in + "/A.csv", "1\n");
  WriteFile(in + "/c.csv", "3\n");
  WriteFile(in + "/skip.txt", "-\n");
  // A directory whose name matches *.csv; the count of 3 below shows that it is passed over.
  mkdir((in + "/dir.csv").c_str(), 0755);
  EXPECT_EQ(Call("PutFile", {Text(in + "/*.csv"), Text("up")}), 3);
  EXPECT_EQ(Names(root_ + "/up"),
            (std::vector<std::string>{"A.csv", "b.csv", "c.csv", "data.bin", "del.txt", "logs", "r1.txt", "today"}));
  std::string log = ReadFile(log_);
  // The files were written in the order b, A, c, so these positions show that the upload is sorted
  // by name.
  size_t a = log.find("> STOR up/A.csv"), b = log.find("> STOR up/b.csv"), c = log.find("> STOR up/c.csv");
  // npos is the largest size_t. A missing A.csv or b.csv already fails a comparison, but a missing
  // c.csv would satisfy b < c, so it needs its own test.
  EXPECT_TRUE(a != std::string::npos && a < b && b < c && c != std::string::npos) << log;
  // APPE adds to the remote file.
  EXPECT_EQ(Call("PutFile", {Text(in + "/data.bin"), Text("up"), Long(3)}), 1);
  // Mode 3 sends APPE where mode 1 sent STOR, so the remote file now holds the same bytes twice.
  EXPECT_TRUE(ReadFile(root_ + "/up/data.bin") == binary_ + binary_);
  EXPECT_NE(ReadFile(log_).find("> APPE up/data.bin"), std::string::npos);
  // A missing single file, or a directory: 0, nothing sent.
  size_t before = ReadFile(log_).size();
  for (const char* none : {"/missing.csv", "/*.none", "/dir.csv"}) EXPECT_EQ(Call("PutFile", {Text(in + none), Text("up")}), 0) << none;
  // Commands are logged as they are sent, so an unchanged size shows that the server was not even
  // asked.
  EXPECT_EQ(ReadFile(log_).size(), before);
  // A refused store: the digit negated.
  EXPECT_EQ(Call("PutFile", {Text(in + "/A.csv"), Text("no-such-dir")}), -5);
  // PutToday: only files last written today.
  WriteFile(in + "/old.csv", "old\n");
  // Three days back, 259200 seconds, is an earlier date in every time zone.
  struct utimbuf old = {time(nullptr) - 3 * 86400, time(nullptr) - 3 * 86400};
  utime((in + "/old.csv").c_str(), &old);
  // Four .csv files match by now; old.csv is dropped for its date, which leaves 3.
  EXPECT_EQ(Call("PutToday", {Text(in + "/*.csv"), Text("up/today")}), 3);
  EXPECT_EQ(Names(root_ + "/up/today"), (std::vector<std::string>{"A.csv", "b.csv", "c.csv"}));
  // The date rule holds for a single named file too, and gives 0 as if nothing matched.
  EXPECT_EQ(Call("PutToday", {Text(in + "/old.csv"), Text("up/today")}), 0);
  EXPECT_EQ(Call("PutToday", {Text(in + "/A.csv"), Text("up/today"), Long(2)}), 1);
  // A name in the code page (932) is the file of its system spelling (former bug bf3caa9:
  // the time was asked of the name's code-page bytes, and no such file was found).
  WriteFile(in + "/日本.csv", "j\n");
  EXPECT_EQ(Call("PutToday", {Text(in + "/日本.csv"), Text("up/today")}), 1);
}

TEST_P(FtpServers, GetDirModes) {
  std::string text;
  // Mode 0 gives files only, and of "with space.bin" only the part after the space. Mode 3 below
  // keeps that name whole and includes the directories.
  EXPECT_EQ(Dir("", 0), (std::vector<std::string>{"a.txt", "b.txt", "c.bin", "hello.txt", "space.bin"}));
  EXPECT_EQ(Dir("", 1), (std::vector<std::string>{"empty", "sub", "up"}));
  std::vector<std::string> lines = Dir("", 2);
  // Five files and three directories make 8 lines. ASSERT is needed because the next line reads
  // lines[0].
  ASSERT_EQ(lines.size(), 8u);
  EXPECT_NE(lines[0].find("a.txt"), std::string::npos);
  EXPECT_EQ(Dir("", 3), (std::vector<std::string>{"a.txt", "b.txt", "c.bin", "empty", "hello.txt", "sub", "up",
                                                  "with space.bin"}));
  EXPECT_EQ(Dir("sub", 0), (std::vector<std::string>{"x.txt"}));
  // An unknown mode gives no names.
  EXPECT_EQ(Dir("", 7), std::vector<std::string>{});
  EXPECT_TRUE(Dir("empty", 0, &text).empty());
  EXPECT_EQ(text, "no entry");
  EXPECT_TRUE(Dir("missing", 0, &text).empty());
  // vsftpd lists a missing directory as empty; pyftpdlib refuses it.
  if (GetParam() == Server::kVsftpd) EXPECT_EQ(text, "no entry");
  else EXPECT_EQ(text.substr(0, 4), "550 ");
}

TEST_P(FtpServers, DeleteRenameCommandAndTheLog) {
  EXPECT_EQ(Call("DeleteFile", {Text("up/del.txt")}), 1);
  EXPECT_FALSE(Exists(root_ + "/up/del.txt"));
  // A refused single delete returns the negated first digit of the reply, while a wildcard that
  // matches nothing returns 0, as further down.
  EXPECT_EQ(Call("DeleteFile", {Text("up/del.txt")}), -5);
  EXPECT_EQ(Call("DeleteFile", {Text("up/logs/*.log")}), 2);
  EXPECT_EQ(Names(root_ + "/up/logs"), std::vector<std::string>{"keep.txt"});
  EXPECT_EQ(Call("DeleteFile", {Text("up/logs/*.log")}), 0);
  // RenameFile returns the reply's first digit unnegated: 2 for success here, and 5 for the
  // missing file below.
  EXPECT_EQ(Call("RenameFile", {Text("up/r1.txt"), Text("up/r2.txt")}), 2);
  EXPECT_TRUE(Exists(root_ + "/up/r2.txt"));
  EXPECT_EQ(Call("RenameFile", {Text("up/none.txt"), Text("up/r3.txt")}), 5);
  EXPECT_EQ(Reply().substr(0, 3), "550");
  EXPECT_EQ(Call("command", {Text("NOOP")}), 2);
  EXPECT_EQ(Reply().substr(0, 3), "200");
  // These commands need a data connection, which a bare command does not open, so they are refused
  // with -1 in upper or lower case, with or without an argument.
  for (const char* refused : {"list", "Stor x", "RETR a.txt", "nlst", "APPE x"})
    EXPECT_EQ(Call("command", {Text(refused)}), -1) << refused;
  EXPECT_EQ(Reply().substr(0, 3), "200");  // nothing was sent
  for (const char* two : {"NOOP\r\nDELE up/r2.txt", "NOOP\rDELE up/r2.txt", "NOOP\nDELE up/r2.txt"})
    EXPECT_EQ(Call("command", {Text(two)}), -1);  // one command line only
  // The file's survival proves that the DELE behind each kind of line break never reached the
  // server.
  EXPECT_TRUE(Exists(root_ + "/up/r2.txt"));
  // A wildcard deletes the files; a DOS listing's directories get no DELE (a Unix
  // listing's do, and the server refuses them).
  EXPECT_EQ(Call("DeleteFile", {Text("up/*")}), 1);
  EXPECT_FALSE(Exists(root_ + "/up/r2.txt"));
  EXPECT_EQ(Call("CloseLog", {}), 0);
  // Mode 1 appends to the log, mode 0 starts it afresh.
  std::string kept = ReadFile(log_);
  ASSERT_EQ(Call("OpenLog", {Text(log_), Long(1)}), 0);
  EXPECT_EQ(Call("command", {Text("NOOP")}), 2);
  EXPECT_EQ(Call("CloseLog", {}), 0);
  std::string appended = ReadFile(log_);
  // The earlier session must survive unchanged as the beginning of the file.
  EXPECT_EQ(appended.substr(0, kept.size()), kept);
  // "> NOOP" with its line end is 7 characters and "< 200" is 5, hence 12.
  EXPECT_EQ(appended.substr(kept.size(), 12), "> NOOP\n< 200");
  EXPECT_EQ(Call("Close", {}), 0);

  std::string log = ReadFile(log_);
  EXPECT_EQ(log.find(kPassword), std::string::npos) << log;
  // This server's password is the single letter p, too common to search for alone, so the whole
  // PASS line is sought.
  EXPECT_EQ(log.find("> PASS p\n"), std::string::npos) << log;
  // Entries that span a line end also check that the reply directly follows its command.
  for (const char* expected : {"> USER ", "> PASS ****\n", "< 230", "> DELE up/del.txt\n", "> DELE up/logs/1.log\n",
                               "> DELE up/logs/2.log\n", "> RNFR up/r1.txt\n", "> RNTO up/r2.txt\n",
                               "> RNFR up/none.txt\n< 550", "> NOOP\n< 200", "> LIST up/logs\n", "< 226"})
    EXPECT_NE(log.find(expected), std::string::npos) << expected << "\n" << log;
  // RNFR was refused for the missing file, so RNTO must not follow.
  EXPECT_EQ(log.find("RNTO up/r3.txt"), std::string::npos);
  EXPECT_EQ(log.find("DELE up/logs/keep.txt"), std::string::npos);
  if (GetParam() == Server::kPyftpdDos) {
    for (const char* dir : {"> DELE up/logs\n", "> DELE up/today\n"}) EXPECT_EQ(log.find(dir), std::string::npos) << dir;
  } else {
    EXPECT_NE(log.find("> DELE up/logs\n< 550"), std::string::npos) << log;
  }
  // A second object reopens the same file with mode 0 and empties it. The counts below still work
  // because log holds the text read earlier.
  Script fresh("Yorozu.FTP");
  ASSERT_EQ(fresh.Call("OpenLog", {Text(log_), Long(0)}).Long(), 0);
  EXPECT_EQ(fresh.Call("CloseLog", {}).Long(), 0);
  EXPECT_EQ(ReadFile(log_), "");
  // Every reply line is logged: as many "< " lines as replies, at least one per command.
  size_t commands = 0, replies = 0;
  // The leading line end ties the match to a line's start, so "> " inside a reply is not counted;
  // neither is the file's first line.
  for (size_t p = 0; (p = log.find("\n> ", p)) != std::string::npos; ++p) ++commands;
  for (size_t p = 0; (p = log.find("\n< ", p)) != std::string::npos; ++p) ++replies;
  EXPECT_GE(replies, commands);
}

// The prefix is empty, so a test is named like FtpServers.GetDirModes/vsftpd.
INSTANTIATE_TEST_SUITE_P(, FtpServers, ::testing::Values(Server::kVsftpd, Server::kPyftpd, Server::kPyftpdDos),
                         [](const ::testing::TestParamInfo<Server>& i) {
                           // GoogleTest accepts only letters, digits and underscores in these
                           // names, and they must be unique.
                           return i.param == Server::kVsftpd ? "vsftpd" : i.param == Server::kPyftpd ? "pyftpdlib"
                                                                                                    : "pyftpdlib_dos";
                         });

}  // namespace
