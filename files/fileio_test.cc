// FileCheck, BinaryRead, BinaryWrite and GetTempFile, called late bound.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "testing/script.h"
#include "testing/tempdir.h"

using namespace script;

namespace {

// Calls the file methods by name on a script object and then checks the disk itself with access,
// stat and streams, so that a returned number or name is confirmed by what is really there. The
// fixture supplies a directory, and the helpers build and inspect paths in it. Where the object's
// lifetime matters, it sits in an inner block while the names it returned are kept outside, so
// that the files can be looked for again after its destruction.
class FileMethods : public ::testing::Test {
 protected:
  // A fatal failure here makes the framework skip the test body, so no path is built from an
  // unusable directory.
  void SetUp() override {
    ASSERT_TRUE(tmp_.ok());
    dir_ = tmp_.path();
  }
  std::string Path(const std::string& name) { return dir_ + "/" + name; }
  // The unnamed stream is flushed and closed at the end of the statement, so the file is complete
  // before the next call looks at it.
  void Write(const std::string& name, const std::string& body) { std::ofstream(Path(name)) << body; }
  // A missing file and an empty one both read as "", so tests that must tell them apart use
  // Exists.
  static std::string Read(const std::string& path) {
    std::ifstream f(path);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }
  static bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }
  yztest::TempDir tmp_{"yz-fileio"};
  std::string dir_;
};

TEST_F(FileMethods, FileCheckAndBinaryRead) {
  Script yz("Yorozu");
  Write("empty", "");
  // The length is given because the literal holds a NUL at index 1; without it the string would
  // end after "a".
  Write("five", std::string("a\0b\xFF\n", 5));
  ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0600), 0);  // must never block
  struct Case {
    std::string name;
    LONG size;
    HRESULT readHr;
  } cases[] = {
      {"empty", 0, E_FAIL}, {"five", 5, S_OK}, {"", -2, E_FAIL},  // the directory itself
      {"missing", -1, E_FAIL}, {"fifo", -1, E_FAIL},  // no regular file: cannot be opened
  };
  // The empty name gives dir_ + "/", the directory. An empty file has the valid size 0 for
  // FileCheck, yet BinaryRead fails on it just as on a missing one.
  for (const Case& c : cases) {
    EXPECT_EQ(yz.Call("FileCheck", {Text(Path(c.name))}).Long(), c.size) << c.name;
    Value r = yz.Call("BinaryRead", {Text(Path(c.name))});
    EXPECT_EQ(r.hr, c.readHr) << c.name;
  }
  Value r = yz.Call("BinaryRead", {Text(Path("five"))});
  EXPECT_EQ(r.vt(), VT_ARRAY | VT_UI1);
  EXPECT_EQ(r.v.parray->rgsabound[0].lLbound, 0);
  // The NUL, the 0xFF byte and the newline must come back as they are, which shows that no text
  // conversion takes place.
  EXPECT_EQ(r.Bytes(), std::string("a\0b\xFF\n", 5));
  EXPECT_EQ(yz.Call("FileCheck", {Text(std::string(5000, 'x'))}).Long(), -1);
}

TEST_F(FileMethods, BinaryWrite) {
  Script yz("Yorozu");
  std::string f = Path("out.bin");
  EXPECT_EQ(yz.Call("BinaryWrite", {Bytes("first data"), Text(f)}).Long(), 10);
  // The new text is shorter than the old on purpose: if the 10 bytes were not cut off first, the
  // file would read "seconddata".
  EXPECT_EQ(yz.Call("BinaryWrite", {Bytes("second"), Text(f), Long(0)}).Long(), 6);
  EXPECT_EQ(Read(f), "second");
  EXPECT_EQ(yz.Call("BinaryWrite", {Bytes("+more"), Text(f), Long(1)}).Long(), 5);
  EXPECT_EQ(Read(f), "second+more");
  // Through a by-reference variant, as scripts pass arrays.
  Value bytes = Bytes("ref");
  Value byref;
  byref.v.vt = VT_BYREF | VT_VARIANT;
  // The pointer is borrowed: bytes still owns the array and must outlive the call.
  byref.v.pvarVal = &bytes.v;
  EXPECT_EQ(yz.Call("BinaryWrite", {byref, Text(f)}).Long(), 3);
  // Drops the borrowed pointer before byref is destroyed.
  byref.v.vt = VT_EMPTY;
  EXPECT_EQ(Read(f), "ref");

  std::string none = Path("none.bin");
  for (const Value& v : {Value(), Bytes(""), Text("not bytes")})
    EXPECT_EQ(yz.Call("BinaryWrite", {v, Text(none)}).Long(), -1);
  // Unusable data gives -1 and must not leave an empty file behind; the -3 results below concern
  // targets that cannot be written.
  EXPECT_FALSE(Exists(none));
  EXPECT_EQ(yz.Call("BinaryWrite", {Bytes("x"), Text(Path("no/such/dir"))}).Long(), -3);
  EXPECT_EQ(yz.Call("BinaryWrite", {Bytes("x"), Text(dir_)}).Long(), -3);
  EXPECT_EQ(yz.Call("BinaryWrite", {Bytes("x"), Text(Path(std::string(5000, 'y')))}).Long(), -3);
  ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0600), 0);
  EXPECT_EQ(yz.Call("BinaryWrite", {Bytes("x"), Text(Path("fifo"))}).Long(), -3);  // no reader: no block
  // Of the devices only the null device takes output.
  EXPECT_EQ(yz.Call("BinaryWrite", {Bytes("x"), Text("/dev/full"), Long(1)}).Long(), -3);
  EXPECT_EQ(yz.Call("BinaryWrite", {Bytes("x"), Text("/dev/null"), Long(1)}).Long(), 1);
}

TEST_F(FileMethods, TempFilesLiveAsLongAsTheObject) {
  std::vector<std::string> made;
  std::string fallback;
  {
    Script yz("Yorozu");
    // These 31 files and the fallback below make 32, the most that one object hands out; the call
    // after them gets an empty name.
    for (int i = 0; i < 31; ++i) {
      std::string name = yz.Call("GetTempFile", {Text(dir_)}).Text();
      // Searching backwards from position 0 can match only at the start, so this tests for a
      // prefix.
      ASSERT_EQ(name.rfind(dir_ + "/YZW", 0), 0u) << name;
      struct stat st;
      ASSERT_EQ(stat(name.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 0777, 0600u);
      // The file already exists, empty, when its name is returned, so the name is taken from then
      // on.
      EXPECT_EQ(st.st_size, 0);
      made.push_back(name);
    }
    // A directory that does not exist: the file goes to /tmp/ with the other prefix.
    fallback = yz.Call("GetTempFile", {Text(Path("missing"))}).Text();
    EXPECT_EQ(fallback.rfind("/tmp/YZX", 0), 0u) << fallback;
    EXPECT_TRUE(Exists(fallback));
    EXPECT_EQ(yz.Call("GetTempFile", {Text(dir_)}).Text(), "");  // the 33rd
    EXPECT_EQ(yz.Call("GetTempFile", {}).Text(), "");
    // The refused calls must not cost the object the files it made before.
    for (const std::string& m : made) EXPECT_TRUE(Exists(m));
  }
  for (const std::string& m : made) EXPECT_FALSE(Exists(m)) << m;
  EXPECT_FALSE(Exists(fallback));
}

TEST_F(FileMethods, TempFileOfARelativeDirectoryHasItsFullName) {
  ASSERT_EQ(mkdir(Path("a").c_str(), 0700), 0);
  ASSERT_EQ(mkdir(Path("a/b").c_str(), 0700), 0);
  // The returned names have symbolic links resolved, so the expected prefix must be resolved too,
  // in case the temporary directory is reached through a link.
  char* real = realpath(dir_.c_str(), nullptr);
  ASSERT_NE(real, nullptr);
  const std::string top = real;
  free(real);
  char* cwd = getcwd(nullptr, 0);
  ASSERT_EQ(chdir(Path("a/b").c_str()), 0);
  std::vector<std::string> names;
  {
    Script yz("Yorozu");
    // Seen from top/a/b, "../.." is top, "." and "./../b/" are both top/a/b, and ".." is top/a.
    for (const char* rel : {"../..", ".", "./../b/", ".."}) names.push_back(yz.Call("GetTempFile", {Text(rel)}).Text());
    EXPECT_EQ(names[0].rfind(top + "/YZW", 0), 0u) << names[0];
    EXPECT_EQ(names[1].rfind(top + "/a/b/YZW", 0), 0u) << names[1];
    EXPECT_EQ(names[2].rfind(top + "/a/b/YZW", 0), 0u) << names[2];
    EXPECT_EQ(names[3].rfind(top + "/a/YZW", 0), 0u) << names[3];
    for (const std::string& n : names) EXPECT_TRUE(Exists(n)) << n;
    // The object deletes them by name, wherever the process has gone meanwhile.
    ASSERT_EQ(chdir("/"), 0);
  }
  for (const std::string& n : names) EXPECT_FALSE(Exists(n)) << n;
  // The working directory belongs to the whole process, so it is put back for the tests that
  // follow.
  ASSERT_EQ(chdir(cwd), 0);
  free(cwd);
}

TEST_F(FileMethods, TempFileInTheTemporaryDirectory) {
  // Set before the object is created, so the value is in place whenever it is read.
  setenv("TMPDIR", dir_.c_str(), 1);
  std::string name, longDir;
  {
    Script yz("Yorozu");
    name = yz.Call("GetTempFile").Text();
    EXPECT_EQ(name.rfind(dir_ + "/YZW", 0), 0u) << name;
    // A directory too long for the 512-byte name: refused there, made in /tmp/.
    longDir = yz.Call("GetTempFile", {Text(dir_ + std::string(600, '/'))}).Text();
    // The 600 extra slashes still name the same existing directory, so only the length can have
    // caused the move to /tmp/.
    EXPECT_EQ(longDir.rfind("/tmp/YZX", 0), 0u) << longDir;
  }
  unsetenv("TMPDIR");
  EXPECT_FALSE(Exists(name));
  EXPECT_FALSE(Exists(longDir));
}

}  // namespace
