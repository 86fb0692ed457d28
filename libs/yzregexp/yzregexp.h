/* libyzregexp: Perl-style pattern matching, substitution, transliteration and
 * splitting over byte strings, built on PCRE2 (with its JIT).
 *
 * Expressions are NUL-terminated byte strings in Perl form:
 *   m/PAT/opts  or  /PAT/opts                   YzMatch, YzSplit
 *   s/PAT/REPLACEMENT/opts                      YzSubst
 *   tr/SEARCH/REPLACE/opts  or  y/.../.../opts  YzTrans
 * Any non-alphanumeric, non-space character other than backslash may stand for "/";
 * the four bracket pairs () [] {} <> nest, and for s and tr the second part may take
 * its own delimiters after optional white space (s{a} {b}, tr[a-z] [A-Z]). Inside a
 * part, backslash escapes the delimiter: with a bracket pair the backslash stays
 * (m{a\{2\}} matches "a{2}"), with another delimiter it goes (m|a\|b| is "a|b", an
 * alternation), as in Perl. White space around the whole expression is ignored.
 *
 * Options. m and s: i (ignore ASCII case), m (^ and $ at every line), s (. matches
 * newline), x (white space and # comments in the pattern are ignored), g (s: replace
 * every match; m: accepted, YzMatch still reports the first match and YzSplit ignores
 * it), o (accepted, no effect), k. tr: c (complement SEARCH), d (delete what has no
 * replacement), s (squeeze runs of one replaced character), k. Another letter (e, r,
 * ...) is an error.
 *
 * Option k: the text is Shift_JIS. A lead byte (0x81-0x9F, 0xE0-0xFC; this set is
 * fixed) and the byte after it are one character, in the expression (so a trail byte
 * 0x5C is never a backslash and a trail byte never ends a part) and in the target:
 * "." matches it whole, classes and ranges hold it whole, a literal never matches its
 * trail byte, tr lists take it as one entry and split // cuts between characters.
 * Double-byte characters are ordered by their two-byte code (lead * 256 + trail), so
 * [ぁ-ん] and tr/Ａ-Ｚ/ａ-ｚ/ mean what they say; a tr range holds only the valid
 * characters between its ends (trail bytes 0x40-0x7E and 0x80-0xFC), so that
 * tr/ぁ-ん/ァ-ン/ pairs them up, and with c the characters outside SEARCH are
 * numbered in that order. \x{8341} in a pattern or list is the character 0x83 0x41.
 * \d \w \s, \b and case folding stay ASCII. A lead byte at the very end of a target
 * is a character of its own; at the end of the expression it is an error. Without k
 * every byte is one character.
 *
 * Patterns are PCRE2 patterns with Perl's meaning of the options and of "$" (end, or
 * before a final newline). There is no variable interpolation ("$" is always the
 * anchor, "@" always a literal), and an empty pattern matches the empty string (it
 * does not repeat the previous pattern).
 *
 * Replacement text (s///, unless the delimiter is a single quote, which takes it
 * literally): $1..$9 and $10.. (all the digits after "$"), ${N}, $+{NAME}, $& the
 * match, $` the text before it, $' the text after it, $+ the highest group that took
 * part, \1..\9 as $1..$9 (not followed by a digit: \12 is octal); \n \t \r \f \e \a
 * \b, \0 and octal \NNN, \xHH and \x{HH}, \cX; \U \L (to \E or the end) and \u \l for
 * the next character (ASCII letters only); \\ \$ \@ and any other escaped character
 * stand for themselves (\Q and \N are errors). A group that took no part, or a number
 * beyond the groups, gives the empty text. "$" followed by a name ($x, $_, ${x}) is
 * an error; "$" followed by anything else, and "@", are literal.
 *
 * tr lists: ranges a-z (a range running backwards is an error), "-" first or last is
 * literal, and the escapes \\ \- \n \t \r \f \e \a \b \0 \NNN \xHH \x{..} \cX. Perl's
 * rules: a character listed twice keeps its first mapping; an empty REPLACE means
 * REPLACE = SEARCH (count only) unless d is given; a shorter REPLACE repeats its last
 * character unless d is given (then the unmatched ones are deleted); extra REPLACE
 * characters are ignored. With c the characters not in SEARCH, in code order, take
 * the places of SEARCH.
 *
 * Targets are byte strings given by start and end (one past the last byte): text in
 * Shift_JIS or any other multibyte code, or raw bytes with embedded NULs, which are
 * ordinary characters. start == end is the empty target (both may then be null). The
 * library never writes into the target.
 *
 * The handle. Each function takes the address of the caller's handle (a YzRegexp
 * pointer, null before the first call). The library creates the record there on the
 * first call and keeps it, also when the call fails; the caller frees it once with
 * YzRegfree. The record keeps the compiled expression: called again with the same
 * expression text (and the same function) the library does not compile again and, in
 * the steady state, allocates nothing for YzMatch; with another expression it
 * compiles that one in its place. One handle serves one caller at a time; different
 * handles may be used on different threads at once.
 *
 * Messages. msg is the caller's buffer of YZ_MSG_SIZE (256) bytes, or null. Every
 * call writes into it a NUL-terminated text of at most 255 bytes: the empty text when
 * the call succeeded (matched or not), else what is wrong and where, for example
 * "missing closing parenthesis at offset 9 of the expression" or "pattern needs too
 * much backtracking (match limit exceeded)".
 *
 * Results are negative on error: YZ_E_SYNTAX (the expression: delimiters, options,
 * pattern, replacement, tr lists), YZ_E_TARGET (no handle, a bad start/end pair, a
 * target of 2 GiB or more, or a result past the bound of 1 GiB of output),
 * YZ_E_LIMIT (the call gave up: backtracking or recursion limits, which keep one
 * catastrophic match attempt well under a second; the budget of the whole call, one
 * second of processor time plus 0.1 s per MB of target, however many attempts it
 * makes; more than 4194304 split pieces), YZ_E_NOMEM. After an error the output and
 * lists of the record are empty.
 */
#ifndef YZREGEXP_H
#define YZREGEXP_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define YZ_MSG_SIZE 256

#define YZ_E_SYNTAX (-1)
#define YZ_E_TARGET (-2)
#define YZ_E_LIMIT (-3)
#define YZ_E_NOMEM (-4)

/* The result record. Its fields are pointer-sized and keep these positions; callers
 * read only the ones named here, everything points into memory of the record or of the
 * caller's target and stays valid until the next call with this handle or YzRegfree. */
typedef struct YzRegexp {
  /* 1, 2: output of YzSubst and YzTrans (after success: the whole new text, also when
   * nothing changed; NUL-terminated; end points at the NUL). Null after other calls. */
  char* out_start;
  char* out_end;
  void* reserved3;
  /* 4: YzSplit's pieces, 2 * count pointers: start and end of piece i at [2i], [2i+1].
   * A group of the pattern that took no part gives an empty piece (start == end). */
  char** split_list;
  /* 5: the compiled expression and scratch space. */
  void* engine;
  /* 6: after YzMatch: 1 when no match of the expression can hold a CR or an LF and a
   * match is found alike in a text of many lines and in each of its lines alone (a
   * fixed string or one set of characters, without k), so that a caller may search
   * many lines at once; 0 otherwise. */
  intptr_t single_line;
  /* 7: after YzMatch: 1 when where the expression matches depends on nothing outside
   * the match (no anchors, word boundaries, lookaround, ...; without k), so that a
   * search of a text of many lines meets every line that matches alone, though its
   * matches may also run across line ends; 0 otherwise. 8 unused. */
  intptr_t local_match;
  void* reserved8;
  /* 9, 10: after YzMatch: group_count + 1 entries, entry 0 the whole match, entry i
   * group i, pointers into the target; null for a group that took no part in the
   * match, and every entry null when nothing matched. */
  char** group_start;
  char** group_end;
  /* 11: number of parenthesised groups of the pattern (entry 0 not counted). */
  intptr_t group_count;
} YzRegexp;

/* Matches m/PAT/ against [start, end). Returns 1 when it matched (group lists
 * filled, first match even with the g option), 0 when not, negative on error. */
int32_t YzMatch(const char* expr, char* start, char* end, YzRegexp** handle, char* msg);

/* Applies s/PAT/REPLACEMENT/ to [start, end). Returns the number of substitutions
 * (0 or 1 without g); the output holds the new text. Negative on error. */
int32_t YzSubst(const char* expr, char* start, char* end, YzRegexp** handle, char* msg);

/* Applies tr/SEARCH/REPLACE/ to [start, end). Returns the number of characters found
 * in SEARCH (replaced, deleted or only counted), as Perl's tr does; the output holds
 * the new text. Negative on error. */
int32_t YzTrans(const char* expr, char* start, char* end, YzRegexp** handle, char* msg);

/* Splits [start, end) as Perl's split(/PAT/, target, limit) does: pieces between the
 * matches, the text of each group of the pattern after its piece; a leading empty
 * piece is kept (but a zero-width match at the start makes none); limit 0 drops the
 * trailing empty pieces; limit > 0 splits at most limit - 1 times, the rest of the
 * target being the last piece; limit < 0 keeps everything. An empty pattern splits
 * into characters; the expression " " (one space, no delimiters) splits at runs of
 * white space after dropping leading white space; /^/ means /^/m. An empty target
 * gives no pieces. Returns the number of pieces in the split list, negative on error. */
int32_t YzSplit(const char* expr, char* start, char* end, int32_t limit, YzRegexp** handle,
                char* msg);

/* Frees the record, its output and its lists. Null is allowed. */
void YzRegfree(YzRegexp* handle);

#ifdef __cplusplus
}
#endif

#endif
