// Splitting a command line into arguments by the Windows rules (process.h).
#include "platform/mbcs.h"
#include "platform/process.h"

// Reads the line in one forward pass of s: the program name first, under its own quoting rule,
// then one argument for each turn of the outer loop. Ordinary characters are copied whole by their
// length in the code page, so a trail byte that equals a backslash or a quote is not taken as
// syntax.
std::vector<std::string> CommandLineToArgs(const char* s, UINT codepage) {
  std::vector<std::string> args;
  if (!s) return args;
  const UINT acp = codepage == CP_ACP ? GetACP() : codepage;
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (space(*s)) ++s;
  if (!*s) return args;
  // The program name: quotes group, backslashes are plain characters.
  std::string name;
  bool quoted = false;
  while (*s && (quoted || !space(*s))) {
    size_t len = AcpCharLength(s, acp);
    if (*s == '"') quoted = !quoted;
    else name.append(s, len);
    s += len;
  }
  args.push_back(name);
  for (;;) {
    while (space(*s)) ++s;
    if (!*s) break;
    std::string a;
    quoted = false;
    while (*s && (quoted || !space(*s))) {
      if (*s == '\\') {
        size_t n = 0;
        while (s[n] == '\\') ++n;
        if (s[n] == '"') {
          // Three backslashes before a quote give one backslash and a literal quote; two give one
          // and leave the quote to the next turn.
          a.append(n / 2, '\\');
          s += n;
          if (n % 2) {  // an escaped quote
            a.push_back('"');
            ++s;
          }
        } else {
          a.append(n, '\\');
          s += n;
        }
        continue;
      }
      if (*s == '"') {
        if (quoted && s[1] == '"') {
          a.push_back('"');
          s += 2;
        } else {
          quoted = !quoted;
          ++s;
        }
        continue;
      }
      size_t len = AcpCharLength(s, acp);
      a.append(s, len);
      s += len;
    }
    args.push_back(a);
  }
  return args;
}
