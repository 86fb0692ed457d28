// ConvertCode and DetectCode against nkf and glibc iconv on real Japanese text (the
// corpus of make-corpus.sh, in $KCONV_CORPUS), and the differences by design on small
// fixtures.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "kconv/convert.h"
#include "kconv/detect.h"
#include "testing/peer.h"
#include "testing/tempdir.h"

namespace {

using std::string;
using std::vector;

string Corpus(const string& name) {
  const char* dir = std::getenv("KCONV_CORPUS");
  return string(dir ? dir : "") + "/" + name;
}

string Slurp(const string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

bool Have(const char* program) {
  const string probe = string("command -v ") + program + " >/dev/null 2>&1";
  return std::system(probe.c_str()) == 0;
}

// Runs a program (no shell) with the input on its standard input; its standard output,
// and whether it exited with 0.
struct Output {
  string bytes;
  bool ok;
};
Output RunTool(const vector<string>& argv, const string& input) {
  yztest::TempDir tmp("kconv-peer");
  const string inName = tmp / "in";
  const int in = open(inName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (in < 0) return {"", false};
  for (size_t done = 0; done < input.size();) {
    const ssize_t k = write(in, input.data() + done, input.size() - done);
    if (k <= 0) break;
    done += static_cast<size_t>(k);
  }
  lseek(in, 0, SEEK_SET);
  unlink(inName.c_str());
  int pipes[2];
  if (pipe(pipes) != 0) return {"", false};
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(in, 0);
    dup2(pipes[1], 1);
    close(pipes[0]);
    vector<char*> args;
    for (const string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  close(in);
  close(pipes[1]);
  string out;
  char buf[65536];
  for (ssize_t k; (k = read(pipes[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(k));
  close(pipes[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return {out, WIFEXITED(status) && WEXITSTATUS(status) == 0};
}

string Ours(const string& in, int from, int to) {
  size_t length = 0;
  std::unique_ptr<char[]> out = ConvertCode(in.data(), in.size(), from, to, &length, 932);
  if (!out) return "<no memory>";
  return string(out.get(), length);
}

// "same", or where and how two outputs first differ.
string Compare(const string& ours, const string& theirs) {
  if (ours == theirs) return "same";
  size_t k = 0;
  while (k < ours.size() && k < theirs.size() && ours[k] == theirs[k]) ++k;
  auto hex = [&](const string& s) {
    std::ostringstream o;
    for (size_t i = k < 8 ? 0 : k - 8; i < std::min(s.size(), k + 8); ++i)
      o << std::hex << (static_cast<unsigned>(static_cast<unsigned char>(s[i])) | 0x100) << ' ';
    return o.str();
  };
  std::ostringstream o;
  o << "first difference at byte " << k << " (lengths " << ours.size() << ", " << theirs.size()
    << ")\n  ours:   " << hex(ours) << "\n  theirs: " << hex(theirs);
  return o.str();
}

// Replaces every ESC ( B by ESC ( J, and makes the katakana bytes after ESC ( I 8-bit:
// the two ways our JIS differs from the others' by design.
string AsOurJis(const string& jis) {
  string out;
  bool kana = false;
  for (size_t i = 0; i < jis.size(); ++i) {
    if (jis[i] == '\x1b' && i + 2 < jis.size()) {
      const string esc = jis.substr(i, 3);
      if (esc == "\x1b(B" || esc == "\x1b(J") {
        out += "\x1b(J";
        kana = false;
        i += 2;
        continue;
      }
      kana = esc == "\x1b(I";
      if (esc[1] == '$') kana = false;
      out += esc;
      i += 2;
      continue;
    }
    const unsigned char c = static_cast<unsigned char>(jis[i]);
    out += static_cast<char>(kana && c >= 0x21 && c <= 0x5F ? c | 0x80 : c);
  }
  return out;
}

class Peers : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!Have("nkf") || !Have("iconv")) YZ_PEER_MISSING("needs nkf and iconv");
    if (Slurp(Corpus("ja.sjis")).size() < 1000000)
      YZ_PEER_MISSING("no corpus in $KCONV_CORPUS (make-corpus.sh)");
  }
};

// Where the definitions agree: ASCII and JIS X 0208, the CP932 mapping for Unicode
// (nkf asked for it; its default maps a few symbols the JIS way).
TEST_F(Peers, AgreeOnRealText) {
  const struct {
    const char* name;
    int from, to;
    const char* file;
    vector<string> iconv, nkf;
  } cases[] = {
      {"SJIS to EUC-JP", 1, 2, "ja.sjis", {"-f", "CP932", "-t", "EUC-JP-MS"}, {"-S", "-e"}},
      {"EUC-JP to SJIS", 2, 1, "ja.eucjp", {"-f", "EUC-JP-MS", "-t", "CP932"}, {"-E", "-s"}},
      {"SJIS to JIS", 1, 3, "ja.sjis", {"-f", "CP932", "-t", "ISO-2022-JP"}, {"-S", "-j"}},
      {"JIS to SJIS", 3, 1, "ja.jis", {"-f", "ISO-2022-JP", "-t", "CP932"}, {"-J", "-s"}},
      {"EUC-JP to JIS", 2, 3, "ja.eucjp", {"-f", "EUC-JP-MS", "-t", "ISO-2022-JP"}, {"-E", "-j"}},
      {"JIS to EUC-JP", 3, 2, "ja.jis", {"-f", "ISO-2022-JP", "-t", "EUC-JP-MS"}, {"-J", "-e"}},
      {"UTF-8 to SJIS", 5, 1, "ja.utf8", {"-f", "UTF-8", "-t", "CP932"},
       {"--ic=UTF-8", "--oc=CP932"}},
      {"SJIS to UTF-8", 1, 5, "ja.sjis", {"-f", "CP932", "-t", "UTF-8"},
       {"--ic=CP932", "--oc=UTF-8"}},
      {"EUC-JP to UTF-8", 2, 5, "ja.eucjp", {"-f", "EUC-JP-MS", "-t", "UTF-8"}, {}},
      {"UTF-8 to UTF-16LE", 5, 4, "ja.utf8", {"-f", "UTF-8", "-t", "UTF-16LE"}, {}},
      {"UTF-16LE to UTF-8", 4, 5, "ja.utf16le", {"-f", "UTF-16LE", "-t", "UTF-8"}, {}},
      {"UTF-16LE to SJIS", 4, 1, "ja.utf16le", {"-f", "UTF-16LE", "-t", "CP932"}, {}},
  };
  for (const auto& c : cases) {
    const string in = Slurp(Corpus(c.file));
    string ours = Ours(in, c.from, c.to);
    if (c.to == 3) {
      // We switch back with ESC ( J, never ESC ( B.
      EXPECT_EQ(ours.find("\x1b(B"), string::npos) << c.name;
    }
    vector<string> iconv = {"iconv"};
    iconv.insert(iconv.end(), c.iconv.begin(), c.iconv.end());
    const Output byIconv = RunTool(iconv, in);
    ASSERT_TRUE(byIconv.ok) << c.name;
    const string theirs = c.to == 3 ? AsOurJis(byIconv.bytes) : byIconv.bytes;
    EXPECT_EQ(Compare(ours, theirs), "same") << c.name << " against iconv";
    if (c.nkf.empty()) continue;
    vector<string> nkf = {"nkf", "-m0", "-x"};  // no MIME decoding, katakana kept half-width
    nkf.insert(nkf.end(), c.nkf.begin(), c.nkf.end());
    const Output byNkf = RunTool(nkf, in);
    ASSERT_TRUE(byNkf.ok) << c.name;
    EXPECT_EQ(Compare(ours, c.to == 3 ? AsOurJis(byNkf.bytes) : byNkf.bytes), "same")
        << c.name << " against nkf";
  }
}

// Half-width katakana. In EUC-JP all agree (0x8E and the byte). In JIS we write them as
// 8-bit bytes after ESC ( I and switch back with ESC ( J; nkf writes 7-bit bytes and
// ESC ( B, and iconv's ISO-2022-JP has no half-width katakana at all.
TEST_F(Peers, HalfWidthKatakana) {
  const string sjis = "\xb1\xb2\xb3 \xb6\xde\xb7\xde \xca\xdf\r\n\x82\xa0";  // ｱｲｳ ｶﾞｷﾞ ﾊﾟ あ
  const string euc = "\x8e\xb1\x8e\xb2\x8e\xb3 \x8e\xb6\x8e\xde\x8e\xb7\x8e\xde \x8e\xca\x8e\xdf\r\n\xa4\xa2";
  EXPECT_EQ(Ours(sjis, 1, 2), euc);
  EXPECT_EQ(RunTool({"iconv", "-f", "CP932", "-t", "EUC-JP-MS"}, sjis).bytes, euc);
  EXPECT_EQ(RunTool({"nkf", "-m0", "-x", "-S", "-e"}, sjis).bytes, euc);
  EXPECT_EQ(Ours(euc, 2, 1), sjis);

  const string jis = Ours(sjis, 1, 3);
  EXPECT_EQ(jis, "\x1b(I\xb1\xb2\xb3\x1b(J \x1b(I\xb6\xde\xb7\xde\x1b(J \x1b(I\xca\xdf\x1b(J\r\n"
                 "\x1b$B$\"\x1b(J");
  const Output nkf = RunTool({"nkf", "-m0", "-x", "-S", "-j"}, sjis);
  ASSERT_TRUE(nkf.ok);
  EXPECT_EQ(AsOurJis(nkf.bytes), jis);
  EXPECT_EQ(Ours(jis, 3, 1), sjis);
  EXPECT_EQ(Ours(jis, 3, 2), euc);
  // Our readers take the bytes after ESC ( I as they come: nkf's 7-bit katakana stay
  // 7-bit bytes.
  EXPECT_EQ(Ours(nkf.bytes, 3, 1), "123 6^7^ J_\r\n\x82\xa0");
}

// Characters outside JIS X 0208: the vendor rows of Shift_JIS go through the pair
// arithmetic into EUC-JP and JIS like any other pair; iconv maps them by table (to
// JIS X 0212 and elsewhere) or refuses them, nkf maps the IBM extensions onto their
// NEC-selected twins. Rows that the arithmetic keeps within 8 bits (NEC row 13, the NEC
// selection of IBM extensions, the first user rows) come back unchanged.
TEST_F(Peers, OutsideJisX0208) {
  const struct {
    const char* name;
    string sjis, euc;
    bool nkfAgrees;
  } cases[] = {
      {"NEC row 13: circled one", "\x87\x40", "\xad\xa1", true},
      {"NEC-selected IBM extension", "\xed\x40", "\xf9\xa1", true},
      {"user-defined area", "\xf0\x40", "\xff\xa1", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Ours(c.sjis, 1, 2), c.euc) << c.name;
    EXPECT_EQ(Ours(c.euc, 2, 1), c.sjis) << c.name;
    EXPECT_EQ(Ours(Ours(c.sjis, 1, 3), 3, 1), c.sjis) << c.name;
    if (c.nkfAgrees) {
      EXPECT_EQ(RunTool({"nkf", "-m0", "-x", "-S", "-e"}, c.sjis).bytes, c.euc) << c.name;
    }
  }
  const string ext = "\x87\x40\xed\x40";
  EXPECT_NE(RunTool({"iconv", "-f", "CP932", "-t", "EUC-JP-MS"}, ext).bytes, Ours(ext, 1, 2));
  EXPECT_FALSE(RunTool({"iconv", "-f", "CP932", "-t", "ISO-2022-JP"}, ext).ok);
  EXPECT_EQ(Ours(ext, 1, 3), "\x1b$B-!y!\x1b(J");
}

// The code of each corpus file, with nkf's guess beside it. UTF-8 is never detected.
TEST_F(Peers, DetectsEachFile) {
  const struct {
    const char* file;
    int code;  // -1: none to expect
  } cases[] = {{"ja.sjis", 1}, {"ja.eucjp", 2}, {"ja.jis", 3}, {"ja.utf16le", 4}, {"ja.utf8", -1}};
  for (const auto& c : cases) {
    const string in = Slurp(Corpus(c.file));
    const int code = DetectCode(in.data(), in.size());
    string guess = RunTool({"nkf", "--guess"}, in).bytes;
    while (!guess.empty() && (guess.back() == '\n' || guess.back() == '\r')) guess.pop_back();
    std::cout << c.file << ": DetectCode " << code << ", nkf --guess " << guess << "\n";
    if (c.code >= 0) {
      EXPECT_EQ(code, c.code) << c.file;
    }
  }
}

}  // namespace
