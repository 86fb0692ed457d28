// libyzinetx.so: fetching a URL over HTTP or HTTPS into a file (over libcurl).
//
//   int32_t status = W3get("https://example.test/feed.xml /var/cache/site/feed.xml", 0);
//   // 200: the body is in feed.xml; 404: the server said so, the file is untouched;
//   // negative: no answer (see below).
#pragma once

#include <cstdint>

extern "C" {

// arg: "URL OUTFILE [OPTION...]", separated by spaces; a word may be put in double
// quotes to hold spaces. URL is http:// or https:// in any case (no other scheme, also
// not through a redirect). OPTIONs:
//   timeout=S     seconds for the whole transfer, 1 to 3600 (default 30)
//   max=BYTES     largest body accepted, 1 to 2^40 (default 100 MiB)
//   redirects=N   redirects followed, 0 to 20 (default 10)
//   cacert=FILE   trust the certificate authorities in FILE instead of the system's
// Certificates are always checked (peer and host name). The proxy settings of the
// environment apply as libcurl reads them.
// flag: reserved, pass 0.
//
// The body of a final 2xx answer is written to a new file beside OUTFILE and renamed
// over OUTFILE when complete (mode 0644), so that readers never see a partial file;
// other answers leave OUTFILE as it was. Only a missing or regular OUTFILE is replaced:
// anything else there (a FIFO, a device, a directory, a symbolic link) is -2.
// Returns the HTTP status of the final answer (after redirects), or:
//   -1 bad arg (null, missing URL or OUTFILE, unknown option, bad URL or scheme)
//   -2 OUTFILE cannot be written (the directory, the temporary file, the rename), or is
//      no regular file
//   -3 cannot connect (refused, unreachable, name not found)
//   -4 timed out
//   -5 TLS failure (certificate refused, handshake failed)
//   -6 the body is larger than max
//   -7 any other transfer failure (no valid answer, connection cut)
//   -8 too many redirects
//   -9 the HTTP library cannot be initialised
// Thread-safe: every call has its own transfer.
int32_t W3get(const char* arg, int32_t flag);
}
