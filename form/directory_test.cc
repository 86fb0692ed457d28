// The upload directory: lookups, refused records, client file names and save targets.
#include "form/directory.h"

#include <gtest/gtest.h>

#include <string>

#include "form/test_bodies.h"
#include "platform/path_names.h"

namespace {

using namespace test_bodies;

// Checks the directory functions on bodies built in memory, with no form method or file system
// involved. Bodies come from DirectoryBody, which can also hand back the directory value through
// its last argument, or are put together from a header and Record calls. Expected offsets are
// found by searching the body for the data, so they follow the helper's layout. Lookup passes a
// pointer and a length, which lets bodies contain NUL bytes.
const BYTE* Bytes(const std::string& s) { return reinterpret_cast<const BYTE*>(s.data()); }

LONG Lookup(const std::string& body, const std::string& name, LONG* size) {
  return DirectoryLookup(Bytes(body), body.size(), name.data(), name.size(), size);
}

TEST(UploadDirectory, Lookups) {
  std::string line;
  std::string body = DirectoryBody({{"C:\\x\\a.txt", "AAAA"}, {"b.bin", std::string("\0B\0", 3)}}, &line);
  // The length 3 keeps the NULs of the second file's data, which a plain literal would lose. The
  // sizes 4 and 3 give the 7 expected for xfilesiz.
  size_t a = body.find("AAAA"), b = body.find(std::string("\0B\0", 3));
  struct {
    std::string name;
    LONG result, size;
  } cases[] = {
      {"", static_cast<LONG>(body.find(line)), static_cast<LONG>(line.size())},
      {"xfilectr", 2, 0},
      {"xfilesiz", 7, 0},
      {"xfile001", static_cast<LONG>(a), 4},
      {"xfile002", static_cast<LONG>(b), 3},
      {"xfile003", -1, 0},  // beyond the directory line
      {"xfile999", -1, 0},
      {"xfileabc", 0, 0},
      {"xfile01", 0, 0},    // not 8 bytes
      {"yfile001", 0, 0},
      {"magic", 0, 0},
  };
  for (auto& c : cases) {
    // Starts at a value that no row expects, so the rows with size 0 show that the lookup resets
    // it even when it finds nothing.
    LONG size = 99;
    EXPECT_EQ(Lookup(body, c.name, &size), c.result) << c.name;
    EXPECT_EQ(size, c.size) << c.name;
  }
}

TEST(UploadDirectory, CountAndTotalAsNineDigits) {
  std::string body = "--XYZ\r\nContent-Disposition: form-data; name=\"magic\"\r\n\r\n" + Record(2, 1234) +
                     "\r\n--XYZ--\r\n";
  LONG size;
  EXPECT_EQ(Lookup(body, "xfilectr", &size), 2);
  EXPECT_EQ(Lookup(body, "xfilesiz", &size), 1234);
}

TEST(UploadDirectory, NoDirectory) {
  // Ends right where the value must begin: the CR LF CR LF after "magic" are the 4 bytes stepped
  // over.
  const std::string head = "--XYZ\r\nContent-Disposition: form-data; name=\"magic\"\r\n\r\n";
  const std::string bodies[] = {
      "--XYZ\nno CR at all",
      "--XYZ\r\nContent-Disposition: form-data; name=\"other\"\r\n\r\n" + Record(1, 1) + "\r\n",
      head + "1" + Record(1, 1).substr(1) + "\r\n",  // value must begin with '0'
      head + Record(1, 1),                            // no CR after the value
      head,                                           // no value at all
      "--XYZ\r\n\"magic\"",                           // no second CR
  };
  for (const std::string& body : bodies) {
    UploadDirectory dir;
    EXPECT_FALSE(FindDirectory(Bytes(body), body.size(), &dir)) << body;
    LONG size;
    EXPECT_EQ(Lookup(body, "", &size), 0);
    EXPECT_EQ(Lookup(body, "xfilectr", &size), 0);
  }
}

TEST(UploadDirectory, RecordsPointingBeyondTheBodyAreRefused) {
  std::string line;
  std::string body = DirectoryBody({{"a.txt", "AAAA"}}, &line);
  LONG offset = static_cast<LONG>(body.find("AAAA"));
  // Record 0 fills the first 20 bytes of the line, so this is the start of record 1, the one
  // xfile001 reads.
  size_t at = body.find(line) + 20;
  struct {
    long offset, size;
    LONG expected;
  } cases[] = {
      {offset, 4, offset},
      {offset, static_cast<long>(body.size()) - offset, offset},  // up to the last byte
      {offset, static_cast<long>(body.size()) - offset + 1, 0},
      {static_cast<long>(body.size()), 1, 0},
      {999999999, 999999999, 0},
      {0, 4, 0},
  };
  for (auto& c : cases) {
    std::string b = body;
    // 20 bytes replace 20, so the body keeps its length and the limits computed from it in the
    // table stay exact.
    b.replace(at, 20, Record(c.offset, c.size));
    LONG size;
    EXPECT_EQ(Lookup(b, "xfile001", &size), c.expected) << c.offset << "+" << c.size;
    // Offset 0 with 4 bytes is refused although those bytes exist, because a result of 0 means not
    // found. A positive lookup and RecordInBody must therefore agree in each row.
    EXPECT_EQ(RecordInBody(static_cast<LONG>(c.offset), static_cast<LONG>(c.size), b.size()), c.expected > 0);
  }
}

TEST(UploadDirectory, RecordsCutByTheLineEnd) {
  // Record 1 starts inside the line, but its second number is cut: only the digits
  // inside the line count, nothing past the CR is read.
  std::string head = "--XYZ\r\nContent-Disposition: form-data; name=\"magic\"\r\n\r\n";
  std::string body = head + Record(3, 0) + "000000060 00" + "\r\n9999\r\n--XYZ--\r\n";
  UploadDirectory dir;
  ASSERT_TRUE(FindDirectory(Bytes(body), body.size(), &dir));
  // The line is 20 + 12 = 32 bytes long. Record 1 starts at 20, inside it; record 2 would start at
  // 40. The 3 files claimed by record 0 play no part here.
  EXPECT_EQ(DirectoryFileRecords(dir), 1);
  LONG first, second;
  EXPECT_TRUE(DirectoryRecord(Bytes(body), dir, 1, &first, &second));
  EXPECT_EQ(first, 60);
  // The second number starts at byte 30 of the line, so only the two zeros at 30 and 31 count.
  EXPECT_EQ(second, 0);
  EXPECT_FALSE(DirectoryRecord(Bytes(body), dir, 2, &first, &second));
  LONG size;
  EXPECT_EQ(Lookup(body, "xfile002", &size), -1);
}

TEST(UploadDirectory, ClientFileNames) {
  std::string body = DirectoryBody({{"C:\\x\\a.txt", "AAAA"}, {std::string(600, 'n'), "B"}});
  char out[kUploadNameSize];
  ASSERT_TRUE(UploadFileName(Bytes(body), body.size(), static_cast<LONG>(body.find("AAAA")), out));
  EXPECT_STREQ(out, "C:\\x\\a.txt");
  ASSERT_TRUE(UploadFileName(Bytes(body), body.size(), static_cast<LONG>(body.rfind("B\r\n")), out));
  EXPECT_EQ(std::string(out), std::string(511, 'n'));  // cut at 511 bytes
  EXPECT_FALSE(UploadFileName(Bytes(body), body.size(), 12, out));
  EXPECT_FALSE(UploadFileName(Bytes(body), body.size(), static_cast<LONG>(body.find("filename=")) + 11, out));
  // A NUL ends the name; an offset past the body searches only inside it.
  std::string nul = std::string("xxxxfilename=\"a\0b\"", 18) + std::string(20, '.');
  // "filename=" starts at 4, so the name starts at 14, past the opening quote, and stops at the
  // NUL at 15, before the quote at 17.
  ASSERT_TRUE(UploadFileName(Bytes(nul), nul.size(), static_cast<LONG>(nul.size()) + 1000, out));
  EXPECT_STREQ(out, "a");
}

TEST(UploadDirectory, SaveTargets) {
  // A folder and a name are joined by the system's separator.
  const std::string up = std::string("/up") + kPathSeparator;
  // With 507 n's the path is 4 + 507 = 511 bytes, and its NUL fills kUploadPathSize; one more n is
  // skipped. A folder ending in the trail byte 0x5C still gets a separator.
  struct {
    std::string dir, name, target;  // "": skipped
  } cases[] = {
      {"/up", "C:\\x\\p.txt", up + "p.txt"},
      {"/up/", "p.txt", "/up/p.txt"},
      {"/up", "a/b/c.txt", up + "c.txt"},
      {"/up", "a\\b/c.txt", up + "c.txt"},
      {"/up", "a/b\\c.txt", up + "c.txt"},
      {"/up", "..\\..\\etc\\passwd", up + "passwd"},
      {"/up", "../../x", up + "x"},
      {"/up", "dir\\\x95\x5c.txt", up + "\x95\x5c.txt"},  // 0x5C as a Shift_JIS trail byte
      {"/up", "", ""},
      {"/up", ".", ""},
      {"/up", "..", ""},
      {"/up", "C:\\x\\..", ""},
      {"/up", "a/", ""},
      {"/up", "C:\\x\\", ""},
      {"/up\x83\x5c", "p.txt", "/up\x83\x5c" + std::string(1, kPathSeparator) + "p.txt"},  // a folder ending in ソ
      {"/up", std::string(507, 'n'), up + std::string(507, 'n')},  // 511 bytes: fits
      {"/up", std::string(508, 'n'), ""},
      {std::string(600, 'd'), "p.txt", ""},
  };
  for (auto& c : cases) {
    char out[kUploadPathSize];
    EXPECT_EQ(UploadTarget(c.dir.c_str(), c.name.c_str(), out), !c.target.empty()) << c.name;
    // Compared for skipped names too: out must then hold an empty string, not leftover bytes.
    EXPECT_EQ(std::string(out), c.target) << c.name;
  }
}

}  // namespace
