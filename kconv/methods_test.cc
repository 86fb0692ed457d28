// KconvFile called late bound, as a script calls it (Kconv: kconv_test.cc).
#include <dirent.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "kconv/convert.h"
#include "kconv/method_samples_test.h"
#include "testing/script.h"
#include "testing/tempdir.h"

namespace {

using namespace script;
using namespace method_samples;
using std::string;

// Each test gets its own folder and its own object. Tests go through Call, which adds the checks
// for leaked descriptors and mappings to every conversion, failed ones included.
class KconvFile : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tmp_.ok());
    dir_ = tmp_.path();
  }

  string Path(const string& name) const { return dir_ + "/" + name; }
  string Write(const string& name, const string& bytes) const {
    // The temporary stream is destroyed at the end of this statement, so the bytes are flushed and
    // the file closed before its path is handed to a conversion.
    std::ofstream(Path(name), std::ios::binary) << bytes;
    return Path(name);
  }
  // A file that cannot be opened reads as the empty string; use Exists to tell a missing file from
  // an empty one.
  static string Read(const string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }
  static bool Exists(const string& path) {
    struct stat st;
    // lstat does not follow links, so a dangling link counts as existing.
    return lstat(path.c_str(), &st) == 0;
  }

  // Open descriptors of this process, and mappings of files in the test folder.
  int Descriptors() const {
    // The count includes "." and ".." and the descriptor opendir itself uses. These are the same
    // each time, so only the difference between two counts means anything.
    int n = 0;
    if (DIR* d = opendir("/proc/self/fd")) {
      while (readdir(d)) ++n;
      closedir(d);
    }
    return n;
  }
  int Mappings() const {
    std::ifstream maps("/proc/self/maps");
    int n = 0;
    // Adds one for each line that names the test folder; mappings of files elsewhere are not seen.
    for (string line; std::getline(maps, line);) n += line.find(dir_) != string::npos;
    return n;
  }

  LONG Call(const Value& in, const Value& out, LONG outtype, LONG intype = 0) {
    const int fds = Descriptors();
    Value r = yz_.Call("KconvFile", {in, out, Long(outtype), Long(intype)});
    EXPECT_EQ(r.hr, S_OK);
    EXPECT_EQ(r.vt(), VT_I4);
    EXPECT_EQ(Descriptors(), fds) << "a file left open";
    EXPECT_EQ(Mappings(), 0) << "a mapping left";
    return r.Long();
  }
  // For plain paths; the tests that need a null name use the overload above.
  LONG Call(const string& in, const string& out, LONG outtype, LONG intype = 0) {
    return Call(Text(in), Text(out), outtype, intype);
  }

  Script yz_{"Yorozu"};
  yztest::TempDir tmp_{"kconv-test"};
  string dir_;
};

TEST_F(KconvFile, Converts) {
  const string in = Write("in.sjis", kSjis);
  const struct {
    LONG outtype, intype;
    string out;
  } cases[] = {
      {5, 0, kUtf8}, {2, 1, kEuc}, {3, 0, kJis}, {1, 1, kSjis},
  };
  // The first case creates "out" and so takes the piecewise path; the later ones find it there and
  // replace it whole. The sizes go 17, 12, 20, 11, so a tail left from a longer result would show.
  for (const auto& c : cases) {
    EXPECT_EQ(Call(in, Path("out"), c.outtype, c.intype), static_cast<LONG>(c.out.size()));
    EXPECT_EQ(Read(Path("out")), c.out);
  }
  // UTF-16 output and back.
  EXPECT_EQ(Call(in, Path("out.utf16"), 4), 14);
  // The 14 bytes are seven characters of two bytes each, with no byte order mark. The input code
  // is therefore named as 4 here instead of being left to detection.
  EXPECT_EQ(Call(Path("out.utf16"), Path("back"), 1, 4), static_cast<LONG>(kSjis.size()));
  EXPECT_EQ(Read(Path("back")), kSjis);
}

// A new output file is written in pieces as the input is converted: on inputs of a few
// MB (many pieces) the file holds exactly what converting the whole input in memory
// gives, for every pair from Shift_JIS and EUC-JP, detection included. The inputs mix
// text with line feeds right after lead bytes and after other high bytes (where no cut
// may fall), half-width katakana (the JIS output's shifts) and random bytes, read as
// each code; and the text in JIS, UTF-16 and UTF-8.
TEST_F(KconvFile, PiecesMatchTheWholeConversion) {
  std::mt19937 rng(11);
  const string parts[] = {kSjis, "\x81\n", "\xb1\n", "\xe0\x0a\x41", "abc\n", "\x82\xa0\n", "\n\n", "\xa4\xa2\n"};
  string mixed, random;
  while (mixed.size() < 5'000'000) mixed += parts[rng() % (sizeof parts / sizeof *parts)];
  while (random.size() < 3'000'000) random += static_cast<char>(rng() % 5 == 0 ? '\n' : rng() & 0xFF);
  // The same text in the other codes: JIS with its shifts, UTF-16 and UTF-8.
  auto as = [&](int code) {
    size_t length = 0;
    std::unique_ptr<char[]> text(ConvertCode(mixed.data(), mixed.size(), 1, code, &length, 932));
    return string(text.get(), length);
  };
  const string jis = as(3), utf16 = as(4), utf8 = as(5);
  const struct {
    const string* input;
    std::vector<LONG> intypes;
  } texts[] = {{&mixed, {0, 1, 2}}, {&random, {0, 1, 2, 3, 4, 5}}, {&jis, {0, 3}}, {&utf16, {4}}, {&utf8, {5}}};
  for (const auto& [input, intypes] : texts) {
    const string in = Write("big.in", *input);
    for (LONG intype : intypes) {
      for (LONG outtype = 1; outtype <= 5; ++outtype) {
        size_t length = 0;
        std::unique_ptr<char[]> whole(ConvertCode(input->data(), input->size(), intype, outtype, &length, 932));
        ASSERT_TRUE(whole);
        const string out = Path("big.out");
        unlink(out.c_str());
        EXPECT_EQ(Call(in, out, outtype, intype), static_cast<LONG>(length)) << intype << " -> " << outtype;
        EXPECT_TRUE(Read(out) == string(whole.get(), length)) << intype << " -> " << outtype;
      }
    }
  }
}

// UTF-8 into Shift_JIS goes in pieces too, and its text ends at its first bad byte: the
// file holds what the whole conversion gives, for text that is valid throughout (a mark
// at its start and one at the start of every line, which stay), and for text that ends at a
// bad byte, a NUL, or a sequence broken by a line feed, a few MB in.
TEST_F(KconvFile, Utf8PiecesMatchTheWholeConversion) {
  const string bom = "\xEF\xBB\xBF";
  string valid;
  while (valid.size() < 4'000'000) valid += bom + kUtf8;
  string bad = valid, nul = valid, broken = valid;
  bad.insert(3'100'000, "\xFF");
  nul.insert(2'500'000, string(1, '\0'));
  broken.insert(1'600'001, "\xE3\n");
  for (const string* input : {&valid, &bad, &nul, &broken}) {
    const string in = Write("u8.in", *input);
    for (LONG intype : {0, 5}) {
      size_t length = 0;
      std::unique_ptr<char[]> whole(ConvertCode(input->data(), input->size(), intype, 1, &length, 932));
      ASSERT_TRUE(whole);
      const string out = Path("u8.out");
      unlink(out.c_str());
      EXPECT_EQ(Call(in, out, 1, intype), static_cast<LONG>(length)) << intype;
      EXPECT_TRUE(Read(out) == string(whole.get(), length)) << intype;
      EXPECT_EQ(Call(in, out, 1, intype), static_cast<LONG>(length)) << "replacing, " << intype;
      EXPECT_TRUE(Read(out) == string(whole.get(), length)) << "replacing, " << intype;
    }
  }
}

// An existing output file is replaced in pieces too, through a file beside it: it keeps
// its inode and mode, holds what the whole conversion gives, and nothing else is left
// in its folder; also when it is the input itself.
TEST_F(KconvFile, ReplacingInPiecesKeepsTheFile) {
  std::mt19937 rng(5);
  const string parts[] = {kSjis, "\x81\n", "\xb1\n", "abc\n", "\x82\xa0\n", "\xa4\xa2\n"};
  string input;
  while (input.size() < 4'000'000) input += parts[rng() % (sizeof parts / sizeof *parts)];
  const string in = Write("big.in", input);
  auto entries = [&] {
    int n = 0;
    if (DIR* d = opendir(dir_.c_str())) {
      while (readdir(d)) ++n;
      closedir(d);
    }
    return n;
  };
  for (LONG outtype : {1, 2, 3, 5}) {
    size_t length = 0;
    std::unique_ptr<char[]> whole(ConvertCode(input.data(), input.size(), 1, outtype, &length, 932));
    ASSERT_TRUE(whole);
    const string out = Write("big.out", string(6'000'000, 'x'));
    ASSERT_EQ(chmod(out.c_str(), 0640), 0);
    struct stat before, after;
    ASSERT_EQ(stat(out.c_str(), &before), 0);
    const int n = entries();
    EXPECT_EQ(Call(in, out, outtype, 1), static_cast<LONG>(length)) << outtype;
    ASSERT_EQ(stat(out.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << outtype;
    EXPECT_EQ(after.st_mode & 07777, 0640u) << outtype;
    EXPECT_TRUE(Read(out) == string(whole.get(), length)) << outtype;
    EXPECT_EQ(entries(), n) << "a file left beside the output";
  }
  size_t length = 0;
  std::unique_ptr<char[]> whole(ConvertCode(input.data(), input.size(), 1, 2, &length, 932));
  EXPECT_EQ(Call(in, in, 2, 0), static_cast<LONG>(length));
  EXPECT_TRUE(Read(in) == string(whole.get(), length));
}

TEST_F(KconvFile, Detects) {
  const struct {
    string bytes;
    LONG code;
  } cases[] = {{kSjis, 1}, {kEuc, 2}, {kJis, 3}, {"\xff\xfe" "a", 4}, {"ab", 0}, {kUtf8, 1}};
  for (const auto& c : cases) {
    EXPECT_EQ(Call(Write("in", c.bytes), Path("never"), 0), c.code);
    EXPECT_FALSE(Exists(Path("never"))) << "outtype 0 must not touch the output";
  }
  // Long files are walked in pieces, their pages dropped as they go.
  auto repeated = [](const string& text) {
    string s;
    while (s.size() < (size_t{9} << 20)) s += text;
    return s;
  };
  const struct {
    string bytes;
    LONG code;
  } long_cases[] = {{repeated(kSjis), 1},
                    {repeated(kEuc), 2},
                    {repeated(kSjis) + kJis, 3},
                    {repeated(string("a\0", 2)), 4},  // UTF-16 by its statistics
                    {kJis + repeated(string("a\0", 2)), 4},  // the UTF-16 test wins over ESC
                    {kJis + "a" + repeated(string("a\0", 2)), 3}};
  for (const auto& c : long_cases) EXPECT_EQ(Call(Write("in", c.bytes), Path("never"), 0), c.code);
}

TEST_F(KconvFile, ReplacesAnExistingFile) {
  // Far longer than the 12 bytes that replace it, so the test fails unless the old contents are
  // cut off.
  const string out = Write("out", string(5000, 'x'));
  EXPECT_EQ(Call(Write("in", kSjis), out, 2), static_cast<LONG>(kEuc.size()));
  EXPECT_EQ(Read(out), kEuc);
}

// Input and output are the same file. This works because an existing output is cut only after the
// whole result is in memory; cutting it earlier would take away the bytes the input view still
// reads. The second call also relies on detection to recognise the JIS text.
TEST_F(KconvFile, InPlace) {
  const string path = Write("both", kSjis);
  EXPECT_EQ(Call(path, path, 3), static_cast<LONG>(kJis.size()));
  EXPECT_EQ(Read(path), kJis);
  EXPECT_EQ(Call(path, path, 1), static_cast<LONG>(kSjis.size()));
  EXPECT_EQ(Read(path), kSjis);
}

// Arguments are checked first, then the input, then the output. A bad argument or input thus
// returns before the output is opened, and "o" must not exist after any case.
TEST_F(KconvFile, Errors) {
  const string in = Write("in", kSjis);
  Write("one", "a");
  Write("empty", "");
  mkdir(Path("sub").c_str(), 0700);
  const struct {
    const char* name;
    Value in, out;
    LONG outtype, intype, result;
  } cases[] = {
      {"outtype 7", Text(in), Text(Path("o")), 7, 0, -1},
      {"outtype -1", Text(in), Text(Path("o")), -1, 0, -1},
      {"intype 6", Text(in), Text(Path("o")), 1, 6, -1},
      {"no input name", NullText(), Text(Path("o")), 1, 0, -1},
      {"no output name", Text(in), NullText(), 1, 0, -1},
      {"missing input", Text(Path("missing")), Text(Path("o")), 1, 0, -2},
      {"empty input name", Text(""), Text(Path("o")), 1, 0, -2},
      {"a directory as input", Text(Path("sub")), Text(Path("o")), 1, 0, -2},
      {"a one-byte file", Text(Path("one")), Text(Path("o")), 1, 0, -3},
      {"an empty file", Text(Path("empty")), Text(Path("o")), 1, 0, -3},
      {"a one-byte file, detecting", Text(Path("one")), Text(Path("o")), 0, 0, -3},
      {"output in a missing folder", Text(in), Text(Path("none/o")), 1, 0, -6},
      {"a directory as output", Text(in), Text(Path("sub")), 1, 0, -6},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Call(c.in, c.out, c.outtype, c.intype), c.result) << c.name;
    EXPECT_FALSE(Exists(Path("o"))) << c.name;
  }
}

TEST_F(KconvFile, WriteFailureLeavesNoPartialFile) {
  // Converted, this is 20,012 bytes, well past the limit of 4096 set below.
  const string in = Write("in", string(20000, 'a') + kSjis);
  // A device other than the null device is no output file; it stays.
  if (Exists("/dev/full")) {
    EXPECT_EQ(Call(in, "/dev/full", 2), -6);
    EXPECT_TRUE(Exists("/dev/full"));
  }
  // A file size limit stops the write part way: neither a new file nor an existing one
  // is left behind half written.
  const string existing = Write("existing", "old contents");
  struct rlimit saved;
  getrlimit(RLIMIT_FSIZE, &saved);
  // Going over the limit raises SIGXFSZ, which by default ends the process. Ignored, it lets the
  // write fail with an error that KconvFile can report.
  auto* oldHandler = signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  // Only the soft limit is lowered, since an unprivileged process could not raise the hard limit
  // again.
  small.rlim_cur = 4096;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  // The new file fails in Append and the existing one in Write, so both ways of removing a partly
  // written file are covered.
  const LONG fresh = Call(in, Path("new"), 2);
  const LONG old = Call(in, existing, 2);
  // Limit and handler are restored before the checks, so that neither affects what the test run
  // writes from here on.
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, oldHandler);
  EXPECT_EQ(fresh, -8);
  EXPECT_EQ(old, -8);
  EXPECT_FALSE(Exists(Path("new")));
  // The old contents are lost in this case: the file was already cut to zero length when the write
  // failed, so it is removed rather than left with part of the result.
  EXPECT_FALSE(Exists(existing));
  // Writing to the null device is no failure.
  EXPECT_EQ(Call(in, "/dev/null", 2), 20000 + static_cast<LONG>(kEuc.size()));
}

}  // namespace
