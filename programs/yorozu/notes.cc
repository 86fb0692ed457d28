// The codes of the methods that take numbers with meanings.
#include "programs/yorozu/notes.h"

#include <strings.h>

namespace {

// Maps method names of the utility object to printable explanations of their numeric codes. The
// table is constant data built at compile time, and a lookup first checks the ProgID, then scans
// the entries for the name without regard to case. The caller gets a pointer to static text, or
// null when there is nothing to say. Texts used by two methods are separate constants placed above
// the table, because its initialiser refers to them.
struct Note {
  // The name as the user would type it. It is a plain string that nothing checks against the type
  // library, so a renamed method needs the same change here.
  const char* method;
  // Printed with fputs exactly as it stands, so each line, including the last, must carry its own
  // newline.
  const char* text;
};

// Shared by Execute and Execute2, so an edit changes the notes of both. The mode carries two facts
// at once, the waiting time and, through its parity, the output type: by these rules 5000 waits at
// most five seconds and gives a byte array, while 5001 waits one millisecond longer and gives a
// string.
constexpr const char kExecute[] =
    "mode:\n"
    "  0 start the program and return at once (no output)\n"
    "  1, 2 wait until it ends   3 or more: wait at most mode milliseconds\n"
    "  negative: nothing is started (-1)\n"
    "  odd: the output as a string   even: the output as a byte array\n"
    "result: 0 done   -1 cannot be started   -2 timed out\n"
    "  -3 the output cannot be returned (no memory, or more than 64 MiB)\n";

// Shared by Form and FormFileName, so the wording has to hold for both. The numbers 1 to 5 name
// the same encodings as in the Kconv notes, but 0 differs: there it asks for detection, here it
// means no conversion.
constexpr const char kFormType[] =
    "type: the code the browser sent the text in, converted to Shift_JIS:\n"
    "  1 Shift_JIS   2 EUC-JP   3 JIS   4 UTF-16LE   5 UTF-8\n"
    "  0 (or any other value) no conversion; the code is never detected\n"
    "result: the text (the values of one name joined by TAB); \"\" when missing\n";

// Shared by Split and SplitB. As in Perl, splitting "a,b,," at commas with limit 0 gives a and b;
// limit 2 gives a and "b,,"; a negative limit gives a, b and two empty pieces.
constexpr const char kSplit[] =
    "limit: as Perl's split: 0 every piece without trailing empty ones,\n"
    "  N at most N pieces (the last holds the rest), negative every piece\n"
    "result: an array of the pieces; the library's message on error\n";

// Methods of the utility object "Yorozu"; README.md has the same in one table.
constexpr Note kYorozuNotes[] = {
    {"Kconv",
     "outtype, intype:\n"
     "  0 detect (as outtype: return the detected code, a number)\n"
     "  1 Shift_JIS   2 EUC-JP   3 JIS (ISO-2022-JP)   5 UTF-8: a byte array\n"
     "  4 UTF-16LE: a string   6 (outtype only) JIS held in a string\n"
     "result of detection: 0 undecided (ASCII alone) .. 4; a string gives 4\n"},
    {"KconvFile",
     "outtype, intype:\n"
     "  0 detect (as outtype: return the detected code instead of converting)\n"
     "  1 Shift_JIS   2 EUC-JP   3 JIS (ISO-2022-JP)   4 UTF-16LE   5 UTF-8\n"
     "result: the bytes written, or\n"
     "  -1 a code outside 0-5 or a file name missing\n"
     "  -2 the input cannot be opened   -3 the input is shorter than 2 bytes\n"
     "  -4 the input cannot be mapped (or is over 2147483647 bytes)\n"
     "  -5 its view cannot be mapped   -6 the output cannot be created\n"
     "  -7 no memory for the conversion   -8 writing failed\n"},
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
    {"Form", kFormType},
    {"FormFileName", kFormType},
    {"FormFileSize",
     "formname: a file field, or \"*\" for every file of the upload directory\n"
     "result: the size (\"*\": the total size)\n"
     "  -1 no body, no such file field, or a text field\n"},
    {"FormSaveAs",
     "formname: a file field, saved as the file fpath; or \"*\": every file of\n"
     "  the upload directory into the folder fpath\n"
     "result: the bytes written (\"*\": the number of files)\n"
     "  -1 no body   -2 no such file, or an empty one (\"*\": no upload directory)\n"
     "  -3 the file cannot be created   -4 it cannot be written\n"},
    {"FileCheck",
     "result: the size in bytes (at most 2147483647)\n"
     "  -1 missing or not readable   -2 a directory\n"},
    {"BinaryWrite",
     "mode: 0 replaces the file, any other value appends to it\n"
     "result: the bytes written\n"
     "  -1 no data (or more than 2147483647 bytes)   -3 cannot open\n"
     "  -4 cannot write   -5 cannot seek to the end\n"},
    {"W3get",
     "arg: \"URL OUTFILE [timeout=S] [max=BYTES] [redirects=N] [cacert=FILE]\"\n"
     "result: the HTTP status, or\n"
     "  -1 bad argument   -2 local file   -3 cannot connect   -4 timed out\n"
     "  -5 TLS   -6 too large   -7 other transfer failure\n"
     "  -8 too many redirects   -9 library unavailable\n"},
    {"MD5",
     "type: 0 str is the text   any other value: str is a file path\n"
     "result: 32 hexadecimal digits; \"\" when the file cannot be opened\n"},
    {"ByteArray",
     "mode: 0 the text's bytes in the code page   1 hexadecimal digits\n"
     "  (E_FAIL when odd or empty)   2 the string's UTF-16LE bytes\n"},
    {"MidB",
     "start: from 0; negative counts from the end\n"
     "len: 0 or less takes the rest\n"
     "result: the bytes; \"\" when start is past the end\n"},
    {"Split", kSplit},
    {"SplitB", kSplit},
    {"MatchEx",
     "mode: 0 the first match, as (match, before, after, group 1, group 2, ...)\n"
     "  any other value: every match (at most 4096)\n"
     "result: a string array; \"\" when nothing matches\n"},
    {"MatchB",
     "result: the 1-based byte position of the match\n"
     "  0 no match or no data   -1 error\n"},
    {"Translate",
     "result: the number of characters matched (out holds the result)\n"
     "  -1 error (out holds the message)\n"},
    {"IsNum", "result: 1 only the digits 0-9 (or empty)   0 anything else\n"},
    {"Sort",
     "asdes: 0 ascending   any other value descending\n"
     "result: the milliseconds taken; -1 not an array of texts (left unchanged)\n"},
    {"FGrep",
     "max: the most lines returned, 1 or more\n"
     "opt (bits): 1 read from the end of the file   2 each line as \"%08ld LINE\"\n"
     "result: the lines, or \"max parameter must be higher than 0\",\n"
     "  \"File notfound\", \"no hit line\"\n"},
    {"Debug", "opt: 1 numbers and strings as a hexadecimal dump of their bytes\n"},
    {"Counter",
     "para: \"PATH[ :N]\" (N: at least N digits)\n"
     "ctr: added (0 only reads, negative subtracts, never below 0)\n"
     "result: the count as decimal bytes; \"\" on failure\n"},
    {"SortMail",
     "opt: 1 descending   del: non-zero deletes the listed files\n"
     "result: strings NAME<TAB>VALUE\n"},
    {"Sleep", "sec: 0 or negative returns at once\n"},
};

}  // namespace

// The ProgID is tested before the table because the entries belong to one interface: a method of
// the same name on another object must not pick up these notes. Both arguments go to strcasecmp,
// so neither may be null.
const char* MethodNotes(const char* progid, const char* method) {
  // Only the utility object ("Yorozu", or its versioned ProgID "Yorozu.1") has notes.
  if (strcasecmp(progid, "Yorozu") != 0 && strcasecmp(progid, "Yorozu.1") != 0) return nullptr;
  // A linear scan is enough for one lookup per run. The first match wins, so a second entry with
  // the same name would never be shown; the order of entries matters in no other way.
  for (const Note& n : kYorozuNotes)
    if (strcasecmp(n.method, method) == 0) return n.text;
  // A method without an entry is not an error: CommandMethods has already printed its signature,
  // and on null it adds nothing and still returns 0.
  return nullptr;
}
