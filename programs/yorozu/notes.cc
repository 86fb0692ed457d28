// The codes of the methods that take numbers with meanings.
#include "programs/yorozu/notes.h"

#include <strings.h>

namespace {

// CommandMethods prints text with fputs, which adds no line end, so each text has to finish with
// its own newline.
struct Note {
  const char* method;
  const char* text;
};

// A constant of its own because two entries of the table share it. By this text the size and the
// parity of mode are read separately: 5000 waits at most five seconds and gives a byte array,
// while 5001 waits a millisecond longer and gives a string.
constexpr const char kExecute[] =
    "mode:\n"
    "  0 start the program and return at once (no output)\n"
    "  1, 2 wait until it ends   3 or more: wait at most mode milliseconds\n"
    "  negative: nothing is started (-1)\n"
    "  odd: the output as a string   even: the output as a byte array\n"
    "result: 0 done   -1 cannot be started   -2 timed out\n"
    "  -3 the output cannot be returned (no memory, or more than 64 MiB)\n";

// Methods of the utility object "Yorozu".
constexpr Note kYorozuNotes[] = {
    {"Kconv",
     "outtype, intype:\n"
     "  0 detect (as outtype: return the detected code, a number)\n"
     "  1 Shift_JIS   2 EUC-JP   3 JIS (ISO-2022-JP)   5 UTF-8: a byte array\n"
     "  4 UTF-16LE: a string   6 (outtype only) JIS held in a string\n"},
    {"KconvFile",
     "outtype, intype:\n"
     "  0 detect (as outtype: return the detected code instead of converting)\n"
     "  1 Shift_JIS   2 EUC-JP   3 JIS (ISO-2022-JP)   4 UTF-16LE   5 UTF-8\n"
     "result: the bytes written, or -1 .. -8 (see the README)\n"},
    {"StrConv",
     "conv (bits, added up; 0 leaves the text as it is):\n"
     "  1 upper case   2 lower case   3 (1+2) capitalise words\n"
     "  4 wide: half-width katakana, ASCII letters, digits and symbols to full width\n"
     "  8 narrow: full width to half width\n"
     "  16 hiragana to katakana   32 katakana to hiragana\n"},
    {"Execute", kExecute},
    {"Execute2", kExecute},
    {"ReadDir",
     "dirname: a path with * and ? in its last part, then optionally \" :\" and options:\n"
     "  s ascending (default)   S descending   t sort by time\n"
     "  T return time stamp and name   D leave directories out\n"
     "  e.g. \"/var/log/*.log :tST\"\n"},
    {"Base64",
     "mode:\n"
     "  0 encode   1 decode   2 URL-safe encode   3 URL-safe decode\n"
     "  4 URL percent-encoding   5 URL percent-decoding\n"
     "  6 encode a file, 7 decode a file: str is \"INPUT<TAB>OUTPUT\"; the result is\n"
     "    the number of bytes written, -1 (input), -2 (output) or -3 (no mail library)\n"},
};

}  // namespace

// The result points to static text, which the caller must not free.
const char* MethodNotes(const char* progid, const char* method) {
  // Only the utility object ("Yorozu", or its versioned ProgID "Yorozu.1") has notes.
  if (strcasecmp(progid, "Yorozu") != 0 && strcasecmp(progid, "Yorozu.1") != 0) return nullptr;
  // The names ignore case just as the filter in CommandMethods does, so a spelling such as `kconv`
  // that finds the method finds its notes too.
  for (const Note& n : kYorozuNotes)
    if (strcasecmp(n.method, method) == 0) return n.text;
  // An ordinary outcome for a method without codes: CommandMethods prints nothing more and still
  // ends with status 0.
  return nullptr;
}
