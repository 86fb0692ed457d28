/* PCRE2 in its three code unit widths, interpreted and JIT-compiled: one line. */
#define PCRE2_CODE_UNIT_WIDTH 0
#include <pcre2.h>
#include <stdio.h>
#include <string.h>

/* "tel 03-1234": the pattern's groups start at 4 and 7 in each width. */
#define TRY(W, PAT, SUBJ, LEN)                                                        \
  do {                                                                                \
    int err;                                                                          \
    PCRE2_SIZE off;                                                                   \
    pcre2_code_##W* re = pcre2_compile_##W(PAT, PCRE2_ZERO_TERMINATED, 0, &err, &off, \
                                           NULL);                                     \
    if (!re) return printf("FAIL pcre2: %d-bit compile error %d\n", W, err), 1;       \
    for (int jit = 0; jit < 2; jit++) {                                               \
      if (jit && pcre2_jit_compile_##W(re, PCRE2_JIT_COMPLETE) != 0)                  \
        return printf("FAIL pcre2: %d-bit JIT compile\n", W), 1;                      \
      pcre2_match_data_##W* md = pcre2_match_data_create_from_pattern_##W(re, NULL);  \
      int rc = pcre2_match_##W(re, SUBJ, LEN, 0, 0, md, NULL);                        \
      PCRE2_SIZE* ov = pcre2_get_ovector_pointer_##W(md);                             \
      if (rc != 3 || ov[2] != 4 || ov[4] != 7)                                        \
        return printf("FAIL pcre2: %d-bit match%s rc=%d\n", W, jit ? " (JIT)" : "", rc), 1; \
      pcre2_match_data_free_##W(md);                                                  \
    }                                                                                 \
    pcre2_code_free_##W(re);                                                          \
  } while (0)

/* Runs one pattern over one subject in each code unit width. With PCRE2_CODE_UNIT_WIDTH set to 0
   there are no unsuffixed function names, so TRY pastes the width onto every call. Its return
   statements leave main itself, so the ok line is reached only when all widths pass. */
int main(void) {
  static const PCRE2_UCHAR8 p8[] = "(\\d+)-(\\d+)", s8[] = "tel 03-1234";
  static const PCRE2_UCHAR16 p16[] = u"(\\d+)-(\\d+)", s16[] = u"tel 03-1234";
  static const PCRE2_UCHAR32 p32[] = U"(\\d+)-(\\d+)", s32[] = U"tel 03-1234";
  /* The length counts code units, not bytes, so 11 fits every width. A match must return 3: the
     whole match and two groups. Offsets come in pairs, so ov[2] is the start of "03" at 4 and
     ov[4] that of "1234" at 7. The first pass runs before the JIT compile and is interpreted; the
     second uses the JIT code on the same pattern. */
  TRY(8, p8, s8, 11);
  TRY(16, p16, s16, 11);
  TRY(32, p32, s32, 11);
  char ver[64];
  /* The 8-bit call writes the version as plain chars, which %s can print. */
  pcre2_config_8(PCRE2_CONFIG_VERSION, ver);
  printf("ok pcre2: %s, 8/16/32-bit match, interpreted and JIT\n", ver);
  return 0;
}
