// Splitting a command line into arguments.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/process.h"

namespace {

using Args = std::vector<std::string>;

TEST(CommandLine, SplitByTheWindowsRules) {
  struct Case {
    const char* line;
    Args args;
    UINT codepage = CP_ACP;
  } cases[] = {
      {"prog a b", {"prog", "a", "b"}},
      {"  prog\t a  ", {"prog", "a"}},
      {"", {}},
      {"   ", {}},
      {"\"C:\\Program Files\\x\" y", {"C:\\Program Files\\x", "y"}},
      {"p \"a b\" c", {"p", "a b", "c"}},
      {"p a\"b c\"d", {"p", "ab cd"}},
      {"p \\\"a", {"p", "\"a"}},              // \" is a literal quote
      {"p \\\\\"a b\"", {"p", "\\a b"}},      // \\" is a backslash, then a quote that groups
      {"p \\\\\\\"a", {"p", "\\\"a"}},        // \\\" is a backslash and a literal quote
      {"p a\\\\b", {"p", "a\\\\b"}},          // backslashes not before a quote stay
      {"p \"a\"\"b\"", {"p", "a\"b"}},        // "" inside quotes is a literal quote
      {"p \"\"", {"p", ""}},                  // an empty argument
      {"p \"unterminated arg", {"p", "unterminated arg"}},
      {"c:\\dir\\prog.exe x", {"c:\\dir\\prog.exe", "x"}},  // no escapes in the program name
      // Shift_JIS: the trail byte 0x5C of 0x95 0x5C is no backslash before the quote.
      {"p \"\x95\x5C\" z", {"p", "\x95\x5C", "z"}},
      // UTF-8 "あ" (E3 81 82) split by UTF-8's lead bytes: 82 does not take the quote.
      {"p \"\xE3\x81\x82\" x", {"p", "\xE3\x81\x82", "x"}, CP_UTF8},
  };
  for (const Case& c : cases) EXPECT_EQ(CommandLineToArgs(c.line, c.codepage), c.args) << c.line;
}

}  // namespace
