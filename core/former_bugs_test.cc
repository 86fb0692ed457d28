// Former bugs: each fault that was found and mended keeps a case here, named after the
// commit that mended it, so that it cannot come back unnoticed. Add a row with every
// fix; the tests of each part stay where they are.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "core/boundary.h"
#include "core/cstr.h"
#include "core/mapped_text_file.h"
#include "platform/sanitizer.h"
#include "testing/arrays.h"
#include "testing/script.h"
#include "testing/tempdir.h"

using namespace script;
namespace fs = std::filesystem;

namespace {

// A piece longer than any conversion takes, in memory that costs nothing until touched:
// only its first page is written.
class HugePiece {
 public:
  // 16 bytes past 2^31, so the length does not fit in a signed 32-bit int, the type in which the
  // Windows conversion calls take a length.
  static constexpr size_t kSize = size_t(0x80000000) + 16;
  HugePiece() {
    // Anonymous pages read as zeros, so whatever short text is copied to the start is followed by
    // a NUL and then by nothing but zeros up to kSize. MAP_NORESERVE keeps the 2 GiB from being
    // counted against swap.
    void* p = mmap(nullptr, kSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    data_ = p == MAP_FAILED ? nullptr : static_cast<char*>(p);
  }
  ~HugePiece() {
    if (data_) munmap(data_, kSize);
  }
  char* data() const { return data_; }

 private:
  char* data_;
};

// Takes the length from SysStringLen, so characters after an embedded NUL still count in a
// comparison. A null BSTR becomes "<null>", because the first case must tell null from an empty
// string.
std::basic_string<OLECHAR> Of(BSTR b) { return b ? std::basic_string<OLECHAR>(b, SysStringLen(b)) : OLESTR("<null>"); }

// One row of the table. commit and fault serve only as the trace printed with a failure; check
// does the work. It must return void, since the ASSERT macros leave a function with a plain
// return.
struct FormerBug {
  const char* commit;
  const char* fault;
  std::function<void()> check;
};

// The rows run from top to bottom in one process. A commit may stand in several rows, so it is no
// unique key; the fault text tells such rows apart.
const FormerBug kFormerBugs[] = {
    {"32e8bcc", "a huge piece that ends at a NUL early, or is empty, was no string (null)",
     [] {
       HugePiece piece;
       ASSERT_NE(piece.data(), nullptr);
       for (const char* text : {"", "abc"}) {
         strcpy(piece.data(), text);
         // The piece claims its full 2 GiB, so the conversion has to find the NUL itself: after 0
         // characters in the first round, after 3 in the second.
         BSTR b = NarrowPieceToBstr(piece.data(), HugePiece::kSize, 932);
         EXPECT_EQ(Of(b), text[0] ? OLESTR("abc") : OLESTR(""));
         SysFreeString(b);
         VARIANT v;
         TextPiece one{piece.data(), HugePiece::kSize};
         // v is not initialised here, so this must be an ASSERT: after a failure nothing below may
         // read v.parray or clear v.
         ASSERT_EQ(StringArrayResult(&v, &one, 1, 932), S_OK);
         // Points into the array's own storage, so it is valid only until VariantClear, which also
         // frees the strings in the elements.
         auto* e = static_cast<VARIANT*>(v.parray->pvData);
         EXPECT_EQ(e[0].vt, VT_BSTR);
         EXPECT_EQ(Of(e[0].bstrVal), text[0] ? OLESTR("abc") : OLESTR(""));
         VariantClear(&v);
       }
     }},
    {"a697890", "a buffer made by Reserve read as whatever the heap held",
     [] {
       // Nothing is stored after Reserve, so the terminating NUL must come from Reserve or c_str
       // itself. One tiny and one larger size are tried.
       for (size_t n : {1u, 5000u}) {
         CStr s;
         s.Reserve(n);
         EXPECT_STREQ(s.c_str(), "") << n;
       }
     }},
    {"62bff75", "strftime's %#X was left to the C library instead of being the time form",
     [] {
       Script yz("Yorozu");
       // Both forms go into one call, so that the clock cannot tick between two calls and make
       // them differ. The bar then splits the result into the two halves to compare.
       std::string r = yz.Call("strftime", {Text("%X|%#X")}).Text();
       size_t bar = r.find('|');
       ASSERT_NE(bar, std::string::npos) << r;
       EXPECT_EQ(r.substr(0, bar), r.substr(bar + 1));
     }},
    {"d4b33cc", "a deep match ran out of its JIT stack and failed",
     [] {
       Script yz("Yorozu");
       // The expected "a" is what the repeated group held after its last round, not the whole
       // match of 600,000 characters.
       EXPECT_EQ(yz.Call("Match", {Text("/(a|b)*$/"), Text(std::string(600000, 'a'))}).Text(), "a");
     }},
    {"d4b33cc", "with k a lead byte that takes the closing delimiter gave a message without the cause",
     [] {
       Script yz("Yorozu");
       yz.Put("CodePage", Long(932));
       // In code page 932 the pattern is m, {, a, 0x83, 0x7D, k. The lead byte stands at offset 3,
       // and its second byte 0x7D is also the code of '}', so no closing delimiter is left.
       std::string m = yz.Call("Match", {Text("m{aマk"), Text("a")}).Text();  // マ is 0x83 0x7D
       EXPECT_NE(m.find("lead byte at offset 3 takes the '}'"), std::string::npos) << m;
     }},
    {"19e8a03", "a program left running after a time-out died when its output pipe filled",
     [] {
       yztest::TempDir tmp("yz-former");
       ASSERT_TRUE(tmp.ok());
       const std::string go = tmp / "go", done = tmp / "done";
       Script yz("Yorozu");
       Ref out;
       // The program waits for the file go, so it is sure to outlive the time-out. It then writes
       // 1,000,000 bytes, far more than a pipe holds (64 KiB by default on Linux), and writes done
       // only after head has ended.
       Value r = yz.Call("Execute",
                         {Text("sh -c \"while [ ! -e " + go + " ]; do sleep 0.05; done; head -c 1000000 /dev/zero; echo ok > " +
                               done + "\""),
                          Long(100)},
                         {{2, &out}});
       EXPECT_EQ(r.Long(), -2);
       // Made only after Execute has returned, so all of the output comes while nobody is waiting
       // for the program any more.
       yztest::WriteFile(go, "");
       bool finished = false;
       // Polls for up to 200 rounds of 50 ms, 10 seconds in all. The content is compared, not mere
       // existence, because the shell creates the file before echo writes into it.
       for (int i = 0; i < 200 && !finished; ++i) {
         usleep(50000);
         finished = yztest::ReadFile(done) == "ok\n";
       }
       EXPECT_TRUE(finished);
     }},
    {"f4dacf7", "Base64 mode 4 under 65001 copied a byte of 0x80 and above that starts no Shift_JIS pair",
     [] {
       Script yz("Yorozu");
       yz.Put("CodePage", Long(65001));
       // 日 is E6 97 A5 in UTF-8. All three bytes are 0x80 or above, so each must come out as a %XX
       // escape; mode 5 then has to turn the escapes back into the same character.
       std::string escaped = yz.Call("Base64", {Text("日"), Long(4)}).Text();
       EXPECT_EQ(escaped, "%E6%97%A5");
       EXPECT_EQ(yz.Call("Base64", {Text(escaped), Long(5)}).Text(), "日");
     }},
    {"dfa8c8a", "Execute split a command line of another code page by the system code page's lead bytes",
     [] {
       Script yz("Yorozu");
       yz.Put("CodePage", Long(65001));
       Ref out;
       // あ is E3 81 82 in UTF-8. Split by Shift_JIS lead bytes, E3 takes 81 and 82 takes the
       // closing quote, so the quoted argument would run on into x. printf repeats its format for
       // each argument, hence two bracketed lines when the split is right.
       yz.Call("Execute", {Text("printf [%s]\\n \"あ\" x"), Long(1)}, {{2, &out}});
       EXPECT_EQ(out.target.Text(), "[あ]\n[x]\n");
     }},
    // The faults that hung (a FIFO, an endless device, a negative mode with an endless
    // program) keep their cases in tests/robustness, under a guard.
    {"a4d5d45", "Execute with a negative mode waited without limit; output past 64 MiB was cut silently",
     [] {
       Script yz("Yorozu");
       Ref out;
       // The program true ends at once, so -1 here is the answer to the negative mode and not to a
       // slow program.
       EXPECT_EQ(yz.Call("Execute", {Text("true"), Long(-1)}, {{2, &out}}).Long(), -1);
       Ref big;
       // 67108865 is 64 MiB plus one byte, the smallest output over the limit. It must give -3 and
       // an empty text, not the first 64 MiB.
       EXPECT_EQ(yz.Call("Execute", {Text("head -c 67108865 /dev/zero"), Long(2)}, {{2, &big}}).Long(), -3);
       EXPECT_EQ(big.target.Text(), "");
     }},
    {"3951821", "Base64 mode 6 could not write into /dev/null",
     [] {
       yztest::TempDir tmp("yz-former");
       ASSERT_TRUE(tmp.ok());
       yztest::WriteFile(tmp / "in", "abc\r\n");
       Script yz("Yorozu");
       // The one text argument holds both paths, input first, parted by a tab.
       EXPECT_EQ(yz.Call("Base64", {Text(tmp / "in" + "\t/dev/null"), Long(6)}).Text(), "10");
     }},
    {"4aca71a", "CodePage 1 and 3 were taken as code pages of their own, and every string became empty",
     [] {
       Script yz("Yorozu");
       // In Windows, 1 and 3 are not code pages but stand for the OEM page and the thread's page,
       // so they have to be resolved to a real one before any string is converted.
       yz.Put("CodePage", Long(3));
       EXPECT_EQ(yz.Call("sprintf", {Text("%s"), Text("abc")}).Text(), "abc");
       EXPECT_EQ(yz.Put("CodePage", Long(2)).hr, E_INVALIDARG);
     }},
    {"c5dfe0e", "GetTempFile of a relative directory returned a relative name",
     [] {
       Script yz("Yorozu");
       const std::string name = yz.Call("GetTempFile", {Text(".")}).Text();
       // rfind with start 0 looks at the first character only, so the result is 0 just when the
       // name is absolute.
       EXPECT_EQ(name.rfind('/', 0), 0u) << name;
     }},
    {"17fddbc", "sprintf handed a long to the C library as 64 bits (%lx of -1 gave 16 digits)",
     [] {
       Script yz("Yorozu");
       // A script's Long has 32 bits, while C's long has 64 on 64-bit Linux. -1 must therefore
       // print as 8 digits, and as 2^32 - 1 with %lu.
       EXPECT_EQ(yz.Call("sprintf", {Text("%lx"), Long(-1)}).Text(), "ffffffff");
       EXPECT_EQ(yz.Call("sprintf", {Text("%lu"), Long(-1)}).Text(), "4294967295");
     }},
    {"fcbd5b5", "BinaryWrite of an array of variants wrote the variants' raw storage",
     [] {
       yztest::TempDir tmp("yz-former");
       ASSERT_TRUE(tmp.ok());
       Value vars;
       vars.v.vt = VT_ARRAY | VT_VARIANT;
       // Three elements left empty: an array, but not one of bytes. The call must answer -1, and
       // out must hold no bytes.
       vars.v.parray = SafeArrayCreateVector(VT_VARIANT, 0, 3);
       Script yz("Yorozu");
       EXPECT_EQ(yz.Call("BinaryWrite", {vars, Text(tmp / "out")}).Long(), -1);
       EXPECT_EQ(yztest::ReadFile(tmp / "out"), "");
     }},
    {"283e79c", "MappedTextFile cut a line over 511 bytes into pieces and lost the byte after each",
     [] {
       yztest::TempDir tmp("yz-former");
       ASSERT_TRUE(tmp.ok());
       std::string line;
       // The letters repeat every 26 bytes, so one lost byte shifts all that follow and the
       // comparison shows it; a run of one letter would show only a shorter length.
       for (int i = 0; i < 5000; ++i) line += static_cast<char>('a' + i % 26);
       yztest::WriteFile(tmp / "listing", "  " + line + "\r\nnext\r\n");
       MappedTextFile f;
       f.Open((tmp / "listing").c_str());
       const char* l = f.NextLine(true);
       ASSERT_NE(l, nullptr);
       EXPECT_EQ(std::string(l), line);
       // Reuses the line buffer, so the first line had to be compared before this call. The text
       // "next" also shows that the CR LF after the long line was stepped over whole.
       l = f.NextLine(true);
       ASSERT_NE(l, nullptr);
       EXPECT_STREQ(l, "next");
       EXPECT_EQ(f.NextLine(true), nullptr);
     }},
    {"2fc3cb8", "a NUL or other control character decoded from a header ended or hid the rest of the value",
     [] {
       yztest::TempDir tmp("yz-former");
       ASSERT_TRUE(tmp.ok());
       fs::create_directory(tmp / "box");
       // The lengths 12 and 9 keep the NULs inside the raw pieces; a plain literal would end at
       // the NUL when made into a string. The encoded words bring in NUL (=00, and AA== in
       // Base64), CR, LF, ESC, DEL and U+0085.
       yztest::WriteFile(tmp / "box/m.eml", "From: =?UTF-8?Q?Eve=00?= <eve@evil.example>\r\n"
                                            "Subject: =?UTF-8?B?AA==?= rest\r\n" +
                                                std::string("X-Raw: a\0b\r\n", 12) +
                                                "X-Controls: =?UTF-8?Q?a=0D=0Ab=1B=7F=C2=85c?=\r\n\r\n" +
                                                std::string("one\0two\r\n", 9));
       Script yz("Yorozu");
       yz.Put("CodePage", Long(65001));
       const std::string r = "\xEF\xBF\xBD";  // U+FFFD
       // Each control character becomes one U+FFFD. In X-Controls, CR and LF give two marks after
       // a; ESC, DEL and U+0085 give three after b, since the bytes C2 85 are one character. The
       // CR LF that ends the body line stays.
       EXPECT_EQ(yz.Call("ReadMail", {Text(tmp / "box/m.eml"), Text(""), Text(tmp.path())}).Texts(),
                 (std::vector<std::string>{"From: Eve" + r + " <eve@evil.example>", "Subject: " + r + " rest",
                                           "X-Raw: a" + r + "b", "X-Controls: a" + r + r + "b" + r + r + r + "c",
                                           "body:one" + r + "two\r\n"}));
       EXPECT_EQ(yz.Call("SortMail", {Text(tmp / "box"), Text("From")}).Texts(),
                 std::vector<std::string>{"m.eml\tEve" + r + " <eve@evil.example>"});
       yz.Put("CodePage", Long(932));
       // Shift_JIS has no U+FFFD, so the same marks come out as '?' in code page 932. The argument
       // "From:" also narrows the headers to that one.
       EXPECT_EQ(yz.Call("ReadMail", {Text(tmp / "box/m.eml"), Text("From:"), Text(tmp.path())}).Texts(),
                 (std::vector<std::string>{"From: Eve? <eve@evil.example>", "body:one?two\r\n"}));
     }},
    {"2fc3cb8", "a raw NUL cut a part's file name, raw Shift_JIS 表\\ソ.txt lost a character, a '.' name planted a hidden file",
     [] {
       yztest::TempDir tmp("yz-former");
       ASSERT_TRUE(tmp.ok());
       // The length 14 keeps the NUL in the first name. In the second, 95 5C is 表 and 83 5C is ソ,
       // so only the middle 5C is a real backslash; what follows it is the file name, ソ.txt.
       const std::string names[] = {std::string("name=\"a\0b.txt\"", 14), "name=\"\x95\x5C\x5C\x83\x5C.txt\"",
                                    "name=\".yzpop3.uidl\""};
       std::string mail = "Content-Type: multipart/mixed; boundary=B\r\n\r\n";
       for (const std::string& n : names) mail += "--B\r\nContent-Type: application/octet-stream; " + n + "\r\n\r\nx\r\n";
       yztest::WriteFile(tmp / "m.eml", mail + "--B--\r\n");
       Script yz("Yorozu");
       for (LONG cp : {65001, 932}) {
         // Each code page gets a folder of its own, so the files saved in the first round cannot
         // clash with the names expected in the second.
         const std::string work = tmp / ("work" + std::to_string(cp));
         fs::create_directory(work);
         yz.Put("CodePage", Long(cp));
         // Both code pages must give the same names: a numbered one for the name with a NUL, ソ.txt
         // whole, and the leading dot turned into an underscore.
         EXPECT_EQ(yz.Call("ReadMail", {Text(tmp / "m.eml"), Text("nobody"), Text(work)}).Texts(),
                   (std::vector<std::string>{"body:", "file:" + work + "/attach01.bin", "file:" + work + "/ソ.txt",
                                             "file:" + work + "/_yzpop3.uidl"}))
             << cp;
       }
     }},
    {"b3f7e06", "with 254 attached files one header line was left, with 255 none; files past the record went untold",
     [] {
       yztest::TempDir tmp("yz-former");
       ASSERT_TRUE(tmp.ok());
       std::string mail = "From: a@example.test\r\nSubject: many\r\nContent-Type: multipart/mixed; boundary=B\r\n\r\n"
                          "--B\r\n\r\ntext\r\n";
       for (int i = 0; i < 300; ++i) mail += "--B\r\nContent-Type: image/png; name=p.png\r\n\r\npng\r\n";
       yztest::WriteFile(tmp / "m.eml", mail + "--B--\r\n");
       fs::create_directory(tmp / "work");
       Script yz("Yorozu");
       std::vector<std::string> s = yz.Call("ReadMail", {Text(tmp / "m.eml"), Text(""), Text(tmp / "work")}).Texts();
       // 256 entries in all: 3 headers, the body, 251 files and the "more" line. This is an ASSERT
       // because the checks below index up to s[255].
       ASSERT_EQ(s.size(), 256u);
       EXPECT_EQ(std::vector<std::string>(s.begin(), s.begin() + 4),
                 (std::vector<std::string>{"From: a@example.test", "Subject: many",
                                           "Content-Type: multipart/mixed; boundary=B", "body:text"}));
       EXPECT_EQ(s[4], "file:" + tmp / "work/p.png");
       EXPECT_EQ(s[255], "more: 49");  // 251 of the 300 saved
       // Every part is named p.png, so 251 entries in the folder show that none overwrote another.
       EXPECT_EQ(std::distance(fs::directory_iterator(tmp / "work"), fs::directory_iterator()), 251);
     }},
    {"b3f7e06", "with fields in para, a header named body or file was taken for the mail's body or a saved file",
     [] {
       yztest::TempDir tmp("yz-former");
       ASSERT_TRUE(tmp.ok());
       yztest::WriteFile(tmp / "m.eml", "From: a@example.test\r\nbody: forged\r\nfile: /etc/passwd\r\n\r\nreal\r\n");
       Script yz("Yorozu");
       // The headers named body and file must not appear: only From was asked for, and the one
       // "body:" entry has to carry the text after the blank line. With "nobody" in front, as
       // below, no body entry comes at all.
       EXPECT_EQ(yz.Call("ReadMail", {Text(tmp / "m.eml"), Text("From:"), Text(tmp.path())}).Texts(),
                 (std::vector<std::string>{"From: a@example.test", "body:real\r\n"}));
       EXPECT_EQ(yz.Call("ReadMail", {Text(tmp / "m.eml"), Text("nobody:From:"), Text(tmp.path())}).Texts(),
                 std::vector<std::string>{"From: a@example.test"});
     }},
    {"b3f7e06", "SortMail stopped at 100,000 files without a word",
     [] {
       yztest::TempDir tmp("yz-former");
       ASSERT_TRUE(tmp.ok());
       // The loop includes 100000 itself, which makes 100,001 files, one more than the old
       // stopping point.
       for (int i = 0; i <= 100000; ++i) yztest::WriteFile(tmp / ("m" + std::to_string(i)), "Subject: s\r\n\r\n");
       Script yz("Yorozu");
       EXPECT_EQ(yz.Call("SortMail", {Text(tmp.path()), Text("Subject")}).Texts().size(), 100001u);
     }},
    {"fefdffc", "a string result longer than a BSTR holds came back empty with success",
     [] {
       // 1 Gi characters of text as a string (Kconv 4): past the 0x3FFFFFF8 a BSTR holds.
       Value bytes;
       bytes.v.vt = VT_ARRAY | VT_UI1;
       bytes.v.parray = SafeArrayCreateVector(VT_UI1, 0, 0x40000000);
       ASSERT_NE(bytes.v.parray, nullptr);
       // Each ASCII byte becomes one character, so the result would need 0x40000000 of them.
       // Filling the array touches all of it, so this case really uses 1 GiB for its input alone.
       memset(bytes.v.parray->pvData, 'a', 0x40000000);
       Script yz("Yorozu");
       Value r = yz.Call("Kconv", {bytes, Long(4), Long(1)});
       // The failure has to show in the HRESULT, and the value must stay VT_EMPTY: an empty BSTR
       // could be taken for a true result.
       EXPECT_EQ(r.hr, E_OUTOFMEMORY);
       EXPECT_EQ(r.v.vt, VT_EMPTY);
#if !defined(YZ_ADDRESS_SANITIZER)  // CStr grows by steps, and this sanitizer's realloc copies
       // Each "&" becomes "&amp;": five units for one.
       const UINT n = 0x0CD00000;
       // The input of 214,958,080 units fits in a BSTR, but five times that is 1,074,790,400
       // (0x40100000), over the limit of 0x3FFFFFF8.
       Value text;
       text.v.vt = VT_BSTR;
       text.v.bstrVal = SysAllocStringLen(nullptr, n);
       ASSERT_NE(text.v.bstrVal, nullptr);
       // SysAllocStringLen with a null source leaves the characters unset, so they are filled
       // here.
       std::fill(text.v.bstrVal, text.v.bstrVal + n, OLESTR('&'));
       r = yz.Call("RepTagChar", {text});
       EXPECT_EQ(r.hr, E_OUTOFMEMORY);
       EXPECT_EQ(r.v.vt, VT_EMPTY);
#endif
     }},
    {"9b96b04", "an infinity or a NaN given for a string parameter read past a missing exponent",
     [] {
       Script yz("Yorozu");
       const double inf = std::numeric_limits<double>::infinity();
       // The expected texts are those of the older Microsoft C runtime, not the "inf" and "nan" of
       // the Linux C library. They hold nothing that RepTagChar replaces, so they come through
       // unchanged.
       for (auto [d, text] : {std::pair{inf, "1.#INF"}, {-inf, "-1.#INF"},
                              {std::numeric_limits<double>::quiet_NaN(), "1.#QNAN"}}) {
         Value number;
         number.v.vt = VT_R8;
         number.v.dblVal = d;
         Value r = yz.Call("RepTagChar", {number});
         EXPECT_EQ(r.hr, S_OK);
         EXPECT_EQ(r.Text(), text);
       }
     }},
    {"3b2f978", "a Shift_JIS CSV with half-width katakana columns was detected as EUC-JP",
     [] {
       // 番号,ﾌﾘｶﾞﾅ,ｼﾒｲ in Shift_JIS: 0x94 starts no EUC-JP character.
       const std::string csv = "\x94\xd4\x8d\x86,\xcc\xd8\xb6\xde\xc5,\xbc\xd2\xb2\r\n1,\xd4\xcf\xc0\xde\r\n";
       Script yz("Yorozu");
       // Mode 0 answers with the detected code, 1 for Shift_JIS and 2 for EUC-JP. The kana bytes
       // D4 CF C0 DE in the second row would also pass as two EUC-JP pairs, so they alone do not
       // settle it.
       EXPECT_EQ(yz.Call("Kconv", {Bytes(csv), Long(0)}).Long(), 1);
       EXPECT_EQ(yz.Call("Kconv", {Bytes(csv), Long(5)}).Bytes(), "番号,ﾌﾘｶﾞﾅ,ｼﾒｲ\r\n1,ﾔﾏﾀﾞ\r\n");
     }},
    {"02a6b04", "Sort of 64 strings or more shifted an empty string's 8-byte prefix by 64 bits (undefined)",
     [] {
       Script yz("Yorozu");
       for (const char* other : {"z", "ｱ"}) {  // plain ASCII, and an array that is not
         std::vector<std::string> texts{other};
         // Every tenth string is empty (i = 0, 10, ... 90), which makes 10 empty ones. With the
         // one in other the array has 100 strings, over the 64 from which the prefixes are used.
         for (int i = 0; i < 99; ++i) texts.push_back(i % 10 ? std::to_string(i) : "");
         Ref ref;
         ref.target = StringArray(texts);
         EXPECT_GE(yz.Call("Sort", {Long(0), Long(0), Long(0)}, {{0, &ref}}).Long(), 0);
         std::vector<std::string> sorted = ref.target.Texts();
         ASSERT_EQ(sorted.size(), 100u);
         // The 10 empty strings fill places 0 to 9, "1" is the first of the rest, and other sorts
         // after all digits.
         EXPECT_EQ(sorted[9], "");
         EXPECT_EQ(sorted[10], "1");
         EXPECT_EQ(sorted[99], other);
       }
     }},
    {"8af0a9f", "KconvFile into UTF-8 took a mark at the start of every 1 MB piece for the text's own (code page 65001): "
                "a U+FEFF there was lost",
     [] {
       // Lines of 2 bytes: the first piece ended just after 1048578 bytes, where the mark is.
       std::string text;
       while (text.size() < 1048578) text += "a\n";
       // The literal is split because "\xBFb" would be read as one hex escape: b is a hex digit.
       text += "\xEF\xBB\xBF" "b\n";
       while (text.size() < 3000000) text += "a\n";
       yztest::TempDir tmp("yz-former");
       const std::string in = tmp / "in", out = tmp / "out";
       yztest::WriteFile(in, text);
       Script yz("Yorozu");
       yz.Put("CodePage", Long(65001));
       // From UTF-8 to UTF-8 nothing may change, so the count returned is the input's own size,
       // 3,000,001 bytes.
       EXPECT_EQ(yz.Call("KconvFile", {Text(in), Text(out), Long(5), Long(1)}).Long(), static_cast<LONG>(text.size()));
       // Compared inside EXPECT_TRUE so that a mismatch does not print two texts of 3 MB.
       EXPECT_TRUE(yztest::ReadFile(out) == text);
     }},
    {"6f546f9", "true passed to a string parameter arrived as \"True\" where Windows gives \"-1\"",
     [] {
       Script yz("Yorozu");
       for (auto [b, text] : {std::pair{VARIANT_TRUE, "-1"}, {VARIANT_FALSE, "0"}}) {
         Value flag;
         flag.v.vt = VT_BOOL;
         // VARIANT_TRUE is the number -1, and the text expected for each flag is simply its
         // number.
         flag.v.boolVal = b;
         Value r = yz.Call("RepTagChar", {flag});
         EXPECT_EQ(r.hr, S_OK);
         EXPECT_EQ(r.Text(), text);
       }
     }},
    {"fd5be27", "MD5 of a file whose read failed gave the digest of what was read",
     [] {
       yztest::TempDir tmp("yz-former");
       Script yz("Yorozu");
       // Opens, but reading at offset 0 fails (nothing is mapped there).
       EXPECT_EQ(yz.Call("MD5", {Text("/proc/self/mem"), Long(1)}).Text(), "");
       // A directory is another path whose bytes cannot be read, and it must give an empty digest
       // too.
       EXPECT_EQ(yz.Call("MD5", {Text(tmp.path()), Long(1)}).Text(), "");
       yztest::WriteFile(tmp / "abc", "abc");
       // The published MD5 of "abc". It shows that an ordinary file still gives a digest, so the
       // empty results above do not come from a call that fails for everything.
       EXPECT_EQ(yz.Call("MD5", {Text(tmp / "abc"), Long(1)}).Text(), "900150983cd24fb0d6963f7d28e17f72");
     }},
    {"e683cff", "DetectCode lost the vote of a pair that starts at the last byte of a 64-byte block when no "
                "other byte of the block is 0x80 or above (ASCII for EUC-JP text), and let the last block's "
                "straddling pair keep EUC-JP's rules whatever its second byte",
     [] {
       Script yz("Yorozu");
       // Lengths chosen to put a lead byte at index 63, the last of the first 64-byte block: 63
       // letters, or two pairs and 59 letters (4 + 59 = 63). Its second byte then opens the next
       // block.
       const std::string a59(59, 'a'), a63(63, 'a');
       const struct {
         std::string bytes;
         LONG code;
       } cases[] = {
           {a63 + "\xa4\xa2", 2},
           {a63 + "\xa4\xa2" + a63, 2},
           {a63 + "\xa4" + "A", 1},  // 0x41 after 0xA4 breaks EUC-JP's rules
           {"\xa4\xa2\xa4\xa2" + a59 + "\xa4" + "A", 1},
           {"\xa4\xa2\xa4\xa2" + a59 + "\x8e\xe0", 1},  // 0xE0 is no half-width kana
           {"\xa4\xa2\xa4\xa2" + a59 + "\x8e\xb1", 2},
       };
       // Code 2 is EUC-JP and 1 is Shift_JIS. In EUC-JP, 0x8E must be followed by a half-width
       // kana byte from 0xA1 to 0xDF, so 8E B1 keeps the text EUC-JP and 8E E0 does not.
       for (const auto& c : cases) EXPECT_EQ(yz.Call("Kconv", {Bytes(c.bytes), Long(0)}).Long(), c.code) << c.bytes.size();
     }},
};

// Runs all rows as one test. A failed ASSERT leaves only that row's check, so the loop goes on
// with the next row; a crash ends them all.
TEST(FormerBugs, StayMended) {
  for (const FormerBug& bug : kFormerBugs) {
    // Lives for one round of the loop, so each failure message carries the commit and fault of its
    // own row.
    SCOPED_TRACE(std::string(bug.commit) + ": " + bug.fault);
    bug.check();
  }
}

}  // namespace
