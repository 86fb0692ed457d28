// Bad input through the yorozu host, as a script gives it: every row is one host run
// (one object, its calls in turn) under a guard of 10 s, and must print its defined
// answer. The rows are calls that used to hang on a FIFO or an endless device, replace
// what is no regular file, run without bound, or report success with data missing.
//
// The time of each row is printed (never asserted). YOROZU_OUT names the build to run
// (set by CTest); ROBUSTNESS_GUARD_S lengthens the guard when timing an older build.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "testing/peer.h"
#include "testing/tempdir.h"

extern char** environ;

namespace {

// Which registry file a row runs with.
enum class Registry {
  kGood,         // the component registered as usual
  kLibraryFifo,  // the class's library entry names a FIFO
  kDamaged,      // a line that is no registry text
  kLongClsid,    // a ProgID whose CLSID value is far too long
};

// The bound of rows that only need to return: the guard.
constexpr const char* kGuard = "10 s guard";

struct Row {
  const char* name;
  const char* bound;  // what limits the call (the guard, or the limit that answers)
  // The host's arguments after "yorozu"; $D is the fixture folder.
  std::vector<std::string> args;
  // What the host prints (standard output, then standard error); "%*" stands for any
  // text, $D for the fixture folder.
  std::string answer;
  Registry registry = Registry::kGood;
  int status = -1;  // the exit status, when it matters
};

struct HostRun {
  std::string out;
  int status = -1;
  bool timedOut = false;
  double seconds = 0;
};

// Whether text matches pattern, where "%*" matches any run of characters.
bool Matches(const std::string& text, const std::string& pattern) {
  std::vector<std::string> pieces;
  for (size_t at = 0;;) {
    size_t star = pattern.find("%*", at);
    pieces.push_back(pattern.substr(at, star == std::string::npos ? std::string::npos : star - at));
    if (star == std::string::npos) break;
    at = star + 2;
  }
  if (pieces.size() == 1) return text == pattern;
  if (text.compare(0, pieces.front().size(), pieces.front()) != 0) return false;
  size_t pos = pieces.front().size();
  for (size_t i = 1; i + 1 < pieces.size(); ++i) {
    size_t found = text.find(pieces[i], pos);
    if (found == std::string::npos) return false;
    pos = found + pieces[i].size();
  }
  const std::string& last = pieces.back();
  return text.size() >= pos + last.size() && text.compare(text.size() - last.size(), last.size(), last) == 0;
}

std::string Replace(std::string s, const std::string& from, const std::string& to) {
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) s.replace(at, from.size(), to);
  return s;
}

class Robustness : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    tmp_ = std::make_unique<yztest::TempDir>("yz-robust");
    ASSERT_TRUE(tmp_->ok());
    char* real = realpath(tmp_->path().c_str(), nullptr);  // as the host's working directory names it
    ASSERT_NE(real, nullptr);
    dir_ = real;
    free(real);
    host_ = std::string(getenv("YOROZU_OUT")) + "/yorozu";
    if (const char* g = getenv("ROBUSTNESS_GUARD_S")) guardSeconds_ = atoi(g);
    ASSERT_EQ(mkfifo((dir_ + "/fifo").c_str(), 0600), 0);
    ASSERT_EQ(mkdir((dir_ + "/a").c_str(), 0700), 0);
    ASSERT_EQ(mkdir((dir_ + "/a/b").c_str(), 0700), 0);
    Write("in.txt", "abc\r\n");
    Write("target.txt", "kept");
    ASSERT_EQ(symlink("target.txt", (dir_ + "/link").c_str()), 0);
    Write("a999999", std::string(999999, 'a'));
    Write("a500000ba500000", std::string(500000, 'a') + "b" + std::string(500000, 'a'));
    Write("x10m", std::string(10000000, 'x'));
    Write("a10m", std::string(10000000, 'a'));
    Write("body",
          "--XX\r\nContent-Disposition: form-data; name=\"f\"; filename=\"a.txt\"\r\n"
          "Content-Type: text/plain\r\n\r\nhello\r\n--XX--\r\n");
    // The registries: the usual one, and its damaged variants.
    HostRun r = Host({"register"}, "registry");
    ASSERT_EQ(r.status, 0) << r.out;
    const std::string good = Read("registry");
    const std::string library = std::string(getenv("YOROZU_OUT")) + "/libyorozu.so";
    Write("registry-fifo", Replace(good, library, dir_ + "/fifo"));
    Write("registry-damaged", good + "not a registry line\n");
    Write("registry-long", good + "[Long]\n\n[Long\\CLSID]\n@=\"{" + std::string(300, '0') + "}\"\n");
    // An HTTP server on loopback, stopped with the suite.
    for (const char* v : {"http_proxy", "HTTP_PROXY", "ALL_PROXY", "all_proxy"}) unsetenv(v);
    setenv("NO_PROXY", "*", 1);
    http_ = std::make_unique<yztest::Peer>();
    ASSERT_TRUE(http_->Start({"python3", std::string(getenv("YOROZU_SOURCE")) + "/tests/files/http_peer.py"}));
    const std::string ports = http_->ReadUntil("\n", 10000);
    ASSERT_NE(ports.find(' '), std::string::npos) << ports;
    url_ = "127.0.0.1:" + ports.substr(0, ports.find(' ')) + "/ok";
  }
  static void TearDownTestSuite() {
    http_.reset();
    tmp_.reset();
  }

  static void Write(const std::string& name, const std::string& text) { yztest::WriteFile(dir_ + "/" + name, text); }
  static std::string Read(const std::string& name) { return yztest::ReadFile(dir_ + "/" + name); }
  static bool IsFifo(const std::string& name) {
    struct stat st;
    return lstat((dir_ + "/" + name).c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
  }
  static bool IsLink(const std::string& name) {
    struct stat st;
    return lstat((dir_ + "/" + name).c_str(), &st) == 0 && S_ISLNK(st.st_mode);
  }

  // Runs the host in its own process group, from $D/a/b, with registry file `registry`
  // of the fixture; past the guard the group is killed. Standard error follows standard
  // output.
  static HostRun Host(const std::vector<std::string>& args, const std::string& registry) {
    HostRun r;
    std::vector<std::string> argv{host_};
    for (const std::string& a : args) argv.push_back(Replace(a, "$D", dir_));
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
      if (strncmp(*e, "YOROZU_REGISTRY=", 16) != 0) env.push_back(*e);
    env.push_back("YOROZU_REGISTRY=" + dir_ + "/" + registry);
    std::vector<char*> cargv, cenv;
    for (std::string& a : argv) cargv.push_back(a.data());
    cargv.push_back(nullptr);
    for (std::string& e : env) cenv.push_back(e.data());
    cenv.push_back(nullptr);
    int out[2], err[2];
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) return r;
    const std::string cwd = dir_ + "/a/b";
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) {
      setpgid(0, 0);
      dup2(out[1], 1);
      dup2(err[1], 2);
      if (chdir(cwd.c_str()) != 0) _exit(126);
      execve(cargv[0], cargv.data(), cenv.data());
      _exit(127);
    }
    close(out[1]);
    close(err[1]);
    if (pid < 0) {
      close(out[0]);
      close(err[0]);
      return r;
    }
    setpgid(pid, pid);
    std::string errors;
    const auto deadline = start + std::chrono::seconds(guardSeconds_);
    struct pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    int open = 2;
    while (open > 0) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) {
        r.timedOut = true;
        break;
      }
      if (poll(fds, 2, static_cast<int>(left.count())) < 0 && errno != EINTR) break;
      for (int i = 0; i < 2; ++i) {
        if (fds[i].fd < 0 || !fds[i].revents) continue;
        char buf[65536];
        ssize_t n = read(fds[i].fd, buf, sizeof buf);
        if (n > 0) {
          (i == 0 ? r.out : errors).append(buf, static_cast<size_t>(n));
        } else if (n == 0 || errno != EINTR) {
          fds[i].fd = -1;
          --open;
        }
      }
    }
    // Whatever is left of the host's group goes on every path.
    kill(-pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    close(out[0]);
    close(err[0]);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out += errors;
    return r;
  }

  static inline std::string dir_, host_;
  static inline std::string url_;  // the server's page, without the scheme
  static inline std::unique_ptr<yztest::TempDir> tmp_;
  static inline std::unique_ptr<yztest::Peer> http_;
  static inline int guardSeconds_ = 10;
};

const char* RegistryFile(Registry r) {
  switch (r) {
    case Registry::kLibraryFifo: return "registry-fifo";
    case Registry::kDamaged: return "registry-damaged";
    case Registry::kLongClsid: return "registry-long";
    default: return "registry";
  }
}

// {"hresult":0,"result":V,"byref":[]} for one call.
std::string Json(const std::string& value, const std::string& hresult = "0") {
  return "{\"hresult\":" + hresult + ",\"result\":" + value + ",\"byref\":[]}\n";
}
std::string Int(long n) { return "{\"vt\":3,\"int\":" + std::to_string(n) + "}"; }
std::string Str(const std::string& s) { return "{\"vt\":8,\"str\":\"" + s + "\"}"; }

TEST_F(Robustness, EveryRowReturnsItsDefinedAnswerWithinTheGuard) {
  std::vector<Row> rows = {
      // Reading "a file" takes only regular files: a FIFO or a device is "cannot open".
      {"FGrep of a FIFO", kGuard, {"call", "--json", "Yorozu", "FGrep", "$D/fifo", "/a/", "i:10", "i:0"}, Json(Str("File notfound"))},
      {"KconvFile from a FIFO", kGuard, {"call", "--json", "Yorozu", "KconvFile", "$D/fifo", "$D/out-k1", "i:2"}, Json(Int(-2))},
      {"KconvFile into a FIFO", kGuard, {"call", "--json", "Yorozu", "KconvFile", "$D/in.txt", "$D/fifo", "i:2"}, Json(Int(-6))},
      {"MD5 of a FIFO", kGuard, {"call", "--json", "Yorozu", "MD5", "$D/fifo", "i:1"}, Json(Str(""))},
      {"MD5 of /dev/zero", kGuard, {"call", "--json", "Yorozu", "MD5", "/dev/zero", "i:1"}, Json(Str(""))},
      {"Base64 6 from a FIFO", kGuard, {"call", "--json", "Yorozu", "Base64", "$D/fifo\t$D/out-b1", "i:6"}, Json(Str("-1"))},
      {"Base64 6 into a FIFO", kGuard, {"call", "--json", "Yorozu", "Base64", "$D/in.txt\t$D/fifo", "i:6"}, Json(Str("-2"))},
      {"Base64 7 from a FIFO", kGuard, {"call", "--json", "Yorozu", "Base64", "$D/fifo\t$D/out-b2", "i:7"}, Json(Str("-1"))},
      {"Base64 7 into a FIFO", kGuard, {"call", "--json", "Yorozu", "Base64", "$D/in.txt\t$D/fifo", "i:7"}, Json(Str("-2"))},
      // The null device takes output.
      {"Base64 6 into /dev/null", kGuard, {"call", "--json", "Yorozu", "Base64", "$D/in.txt\t/dev/null", "i:6"}, Json(Str("10"))},
      {"FormSaveAs into a FIFO", kGuard, {"call", "--json", "Yorozu", "FormSaveAs", "@$D/body", "f", "$D/fifo"}, Json(Int(-3))},
      // Execute keeps its limits: of the mode, of the time, of the output.
      {"Execute, negative mode", kGuard, {"call", "--json", "Yorozu", "Execute", "cat /dev/zero", "i:-1", "ref:"},
       "{\"hresult\":0,\"result\":{\"vt\":3,\"int\":-1},\"byref\":[{\"vt\":8,\"str\":\"\"}]}\n"},
      {"Execute cat /dev/zero, 3001 ms", "3001 ms", {"call", "--json", "Yorozu", "Execute", "cat /dev/zero", "i:3001", "ref:"},
       "{\"hresult\":0,\"result\":{\"vt\":3,\"int\":-2},\"byref\":[{\"vt\":8,\"str\":\"\"}]}\n"},
      {"Execute, 70 MB output (cap 64 MiB)", "64 MiB", {"call", "--json", "Yorozu", "Execute", "head -c 70000000 /dev/zero", "i:1", "ref:"},
       "{\"hresult\":0,\"result\":{\"vt\":3,\"int\":-3},\"byref\":[{\"vt\":8,\"str\":\"\"}]}\n"},
      // The small ones.
      {"CodePage 1, then a string", kGuard, {"call", "--json", "Yorozu", "CodePage", "i:1", "+", "CodePage", "+", "sprintf", "%s", "abc"},
       Json("{\"vt\":0}") + Json(Int(932)) + Json(Str("abc"))},
      {"CodePage 3, then a string", kGuard, {"call", "--json", "Yorozu", "CodePage", "i:3", "+", "CodePage", "+", "sprintf", "%s", "abc"},
       Json("{\"vt\":0}") + Json(Int(932)) + Json(Str("abc"))},
      {"CodePage 2 is refused", kGuard, {"call", "--json", "Yorozu", "CodePage", "i:2", "+", "CodePage"},
       Json("{\"vt\":0}", "-2147024809") + Json(Int(932))},
      {"GetTempFile ../.. from $D/a/b", kGuard, {"call", "--json", "Yorozu", "GetTempFile", "../.."}, Json(Str("$D/YZW%*.tmp"))},
      {"BinaryWrite [a,b,c]", kGuard, {"call", "--json", "Yorozu", "BinaryWrite", "[a,b,c]", "$D/out-w"}, Json(Int(-1))},
      {"sprintf %lx of -1", kGuard, {"call", "--json", "Yorozu", "sprintf", "%lx", "i:-1"}, Json(Str("ffffffff"))},
      {"sprintf %lu of -1", kGuard, {"call", "--json", "Yorozu", "sprintf", "%lu", "i:-1"}, Json(Str("4294967295"))},
      // Patterns are bounded per call: work (1 s of processor time + 0.1 s a MB on long
      // targets) and pieces (4194304).
      {"SplitB (a{1000}){1000} on 999999 a", "1 s CPU + 0.1 s/MB", {"call", "--json", "Yorozu", "SplitB", "/(a{1000}){1000}/", "@$D/a999999"},
       Json(Str("pattern needs too much work for this target (budget of the call spent)"))},
      {"MatchB (a{1000}){1000} on a..ba..", "1 s CPU + 0.1 s/MB", {"call", "--json", "Yorozu", "MatchB", "/(a{1000}){1000}/", "@$D/a500000ba500000"},
       Json(Int(-1))},
      {"SplitB // on 10 MB", "4194304 pieces", {"call", "--json", "Yorozu", "SplitB", "//", "@$D/x10m"},
       Json(Str("too many pieces for one call (more than 4194304)"))},
      {"SplitB (a|(?R)) on 10 MB of a", "4194304 pieces", {"call", "--json", "Yorozu", "SplitB", "/(a|(?R))/", "@$D/a10m"},
       Json(Str("too many pieces for one call (more than 4194304)"))},
      // The registry can be repaired, and its errors have names.
      {"Call with a damaged registry", kGuard, {"call", "Yorozu", "CodePage"},
       "yorozu: Yorozu: 0x80040150 REGDB_E_READREGDB%*$D/registry-damaged: line %* is damaged; "
       "'yorozu register --force' sets it aside%*",
       Registry::kDamaged, 1},
      {"register --force of a damaged registry", kGuard, {"register", "--force"},
       "registered %*the damaged registry file was kept as $D/registry-damaged.damaged\n", Registry::kDamaged, 0},
      {"Call after the repair", kGuard, {"call", "Yorozu", "CodePage"}, "932\n", Registry::kDamaged, 0},
      {"A CLSID value of 302 characters", kGuard, {"call", "Long", "CodePage"},
       "yorozu: Long: 0x800401F3 CO_E_CLASSSTRING: %*", Registry::kLongClsid, 1},
      {"CreateObject, library a FIFO", kGuard, {"call", "--json", "Yorozu", "CodePage"}, Json("{\"vt\":0}", "-2147221000"),
       Registry::kLibraryFifo, 1},
  };
  const std::vector<Row> fetches = {
      // Saving replaces only a missing or regular file; schemes are case-insensitive.
      {"W3get into a FIFO", kGuard, {"call", "--json", "Yorozu", "W3get", "http://" + url_ + " $D/fifo"}, Json(Int(-2))},
      {"W3get onto a symbolic link", kGuard, {"call", "--json", "Yorozu", "W3get", "http://" + url_ + " $D/link"}, Json(Int(-2))},
      {"W3get of HTTP://", kGuard, {"call", "--json", "Yorozu", "W3get", "HTTP://" + url_ + " $D/fetched"}, Json(Int(200))},
  };
  rows.insert(rows.end(), fetches.begin(), fetches.end());
  std::string times = "\n";
  for (const Row& row : rows) {
    const HostRun r = Host(row.args, RegistryFile(row.registry));
    char line[200];
    snprintf(line, sizeof line, "  %-40s %-20s %8.2f s%s\n", row.name, row.bound, r.seconds,
             r.timedOut ? " (guard reached)" : "");
    times += line;
    EXPECT_FALSE(r.timedOut) << row.name << ": no answer within the guard";
    EXPECT_TRUE(Matches(r.out, Replace(row.answer, "$D", dir_))) << row.name << ":\n" << r.out.substr(0, 2000);
    if (row.status >= 0) {
      EXPECT_EQ(r.status, row.status) << row.name;
    }
  }
  EXPECT_TRUE(IsFifo("fifo"));
  EXPECT_TRUE(IsLink("link"));
  EXPECT_EQ(Read("target.txt"), "kept");
  EXPECT_EQ(Read("fetched"), "hello from the peer\n");
  struct stat st;
  EXPECT_NE(lstat((dir_ + "/out-w").c_str(), &st), 0);  // nothing written of the variants
  std::printf("%s", times.c_str());
}

}  // namespace
