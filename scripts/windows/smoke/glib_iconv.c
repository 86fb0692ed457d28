/* GLib's g_iconv (its own converter over Windows' code pages): Shift_JIS to UTF-8,
 * with half-width katakana, and an invalid byte reported as EILSEQ. */
#include <errno.h>
#include <glib.h>
#include <stdio.h>
#include <string.h>

static int convert(const char* from, const char* in, size_t inlen, char* out,
                   size_t* outlen, int* err) {
  GIConv cd = g_iconv_open("UTF-8", from);
  if (cd == (GIConv)-1) return -1;
  gchar* ip = (gchar*)in;
  gchar* op = out;
  gsize il = inlen, ol = *outlen;
  gsize rc = g_iconv(cd, &ip, &il, &op, &ol);
  *err = rc == (gsize)-1 ? errno : 0;
  *outlen = (size_t)(op - out);
  g_iconv_close(cd);
  return 0;
}

int main(void) {
  /* "日本語ｶﾅ" in Shift_JIS and in UTF-8. */
  static const char sjis[] = "\x93\xfa\x96\x7b\x8c\xea\xb6\xc5";
  static const char utf8[] = "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\xef\xbd\xb6\xef\xbe\x85";
  char out[64];
  size_t n = sizeof out;
  int err;
  if (convert("Shift_JIS", sjis, sizeof sjis - 1, out, &n, &err) != 0)
    return printf("FAIL glib_iconv: no Shift_JIS converter\n"), 1;
  if (err || n != sizeof utf8 - 1 || memcmp(out, utf8, n) != 0)
    return printf("FAIL glib_iconv: Shift_JIS gave %u bytes, errno %d\n", (unsigned)n, err), 1;
  /* 0x81 0x20 is no Shift_JIS character. */
  n = sizeof out;
  if (convert("Shift_JIS", "a\x81\x20", 3, out, &n, &err) != 0 || err != EILSEQ)
    return printf("FAIL glib_iconv: a bad byte gave errno %d\n", err), 1;
  printf("ok glib_iconv: GLib %u.%u.%u, Shift_JIS to UTF-8 (half-width kana too), EILSEQ\n",
         glib_major_version, glib_minor_version, glib_micro_version);
  return 0;
}
