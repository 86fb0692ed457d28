/* iconv for GMime on Windows: GLib's g_iconv, which carries its own converter over
 * Windows' code pages. Same calling convention, errno and (iconv_t) -1 on failure. */
#ifndef YZ_WIN_ICONV_SHIM_H
#define YZ_WIN_ICONV_SHIM_H

#include <glib.h>

typedef GIConv iconv_t;

#define iconv_open(to, from) g_iconv_open((to), (from))
#define iconv(cd, in, inleft, out, outleft) \
  g_iconv((cd), (gchar**)(in), (gsize*)(inleft), (gchar**)(out), (gsize*)(outleft))
#define iconv_close(cd) g_iconv_close(cd)

#endif
