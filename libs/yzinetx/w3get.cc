// W3get: one HTTP(S) transfer into a file, written atomically.
#include "libs/yzinetx/yzinetx.h"

#include <curl/curl.h>
#include <stdio.h>
#include <strings.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/border.h"
#include "platform/posixfile.h"

namespace {

// These travel through the same int32_t as an HTTP status, and being negative they can never be
// taken for one. The numbers are the ones yzinetx.h promises to callers, so they must not be
// renumbered.
enum : int32_t {
  kBadArgument = -1,
  kLocalFile = -2,
  kCannotConnect = -3,
  kTimedOut = -4,
  kTls = -5,
  kTooLarge = -6,
  kTransfer = -7,
  kRedirects = -8,
  kNoLibrary = -9,
};

// What Parse fills in from the argument. The initial values are what an absent option means; 100LL
// << 20 is 104857600 bytes.
struct Options {
  std::string url, outfile, cacert;
  long timeoutSeconds = 30;
  long redirects = 10;
  curl_off_t max = 100LL << 20;
};

// Words separated by spaces; "..." groups (the quotes removed).
std::vector<std::string> Words(const char* s) {
  std::vector<std::string> words;
  while (*s) {
    while (*s == ' ' || *s == '\t') ++s;
    // Blanks at the end of the text must not add an empty word, which Parse would refuse as an
    // option without '='.
    if (!*s) break;
    std::string w;
    bool quoted = false;
    while (*s && (quoted || (*s != ' ' && *s != '\t'))) {
      // A quote switches grouping on or off anywhere in a word, so a"b c"d becomes "ab cd", and an
      // unclosed quote runs to the end of the text. A bare "" still gives an empty word.
      if (*s == '"') quoted = !quoted;
      else w.push_back(*s);
      ++s;
    }
    words.push_back(w);
  }
  return words;
}

// Takes plain digits only, with no sign or blank. The limit of 15 characters keeps std::stoll
// within range, so it cannot throw, and still admits the largest bound used here, 1LL << 40, which
// has 13 digits.
bool Number(const std::string& text, long long low, long long high, long long* out) {
  if (text.empty() || text.size() > 15 || text.find_first_not_of("0123456789") != std::string::npos) return false;
  long long v = std::stoll(text);
  if (v < low || v > high) return false;
  *out = v;
  return true;
}

// The first two words are positional and the rest are key=value. An option given twice keeps its
// last value. On false, *o may be half filled and must not be used.
bool Parse(const char* arg, Options* o) {
  std::vector<std::string> w = Words(arg);
  if (w.size() < 2 || w[0].empty() || w[1].empty()) return false;
  o->url = w[0];
  // File names come in the ANSI code page; the system names files in UTF-8.
  o->outfile = ToSystemText(w[1]);
  // Schemes are case-insensitive.
  if (strncasecmp(o->url.c_str(), "http://", 7) != 0 && strncasecmp(o->url.c_str(), "https://", 8) != 0) return false;
  for (size_t i = 2; i < w.size(); ++i) {
    // Only the first '=' splits, so a value may hold more of them: cacert=/a=b.pem gives the value
    // /a=b.pem.
    size_t eq = w[i].find('=');
    if (eq == std::string::npos) return false;
    std::string key = w[i].substr(0, eq), value = w[i].substr(eq + 1);
    long long n;
    // A known key with a bad value fails its own test and falls through the chain to the final
    // else, so timeout=0 is refused just like an unknown key.
    if (key == "timeout" && Number(value, 1, 3600, &n)) o->timeoutSeconds = static_cast<long>(n);
    else if (key == "max" && Number(value, 1, 1LL << 40, &n)) o->max = n;
    else if (key == "redirects" && Number(value, 0, 20, &n)) o->redirects = static_cast<long>(n);
    else if (key == "cacert" && !value.empty()) o->cacert = ToSystemText(value);
    else return false;
  }
  return true;
}

// Shared by Fetch and WriteBody during one transfer. libcurl reports every refusal by the callback
// as the same CURLE_WRITE_ERROR, so the two flags carry the actual reason to FromCurl.
struct Sink {
  CURL* curl;
  int fd;
  curl_off_t max;
  curl_off_t written = 0;
  bool tooLarge = false;
  bool diskFull = false;
};

size_t WriteBody(char* data, size_t size, size_t count, void* user) {
  auto* s = static_cast<Sink*>(user);
  size_t n = size * count;
  long status = 0;
  curl_easy_getinfo(s->curl, CURLINFO_RESPONSE_CODE, &status);
  // Returning n claims the data as consumed, so a 404 runs to a normal end and Fetch can still
  // return its status.
  if (status < 200 || status > 299) return n;  // only a success's body is kept
  // Counts what really arrives, which also covers a body whose length was not announced. With max
  // 100 and 90 written, 10 more bytes pass and 11 are refused before any of them is written.
  if (s->written + static_cast<curl_off_t>(n) > s->max) {
    s->tooLarge = true;
    return CURL_WRITEFUNC_ERROR;
  }
  size_t done = 0;
  while (done < n) {
    // write may take only part of the data, so the loop goes on from where it stopped. A result of
    // 0 counts as failure, otherwise the loop could spin forever.
    ssize_t w = write(s->fd, data + done, n - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      s->diskFull = true;
      return CURL_WRITEFUNC_ERROR;
    }
    done += static_cast<size_t>(w);
  }
  s->written += static_cast<curl_off_t>(n);
  return n;
}

int32_t FromCurl(CURLcode rc, const Sink& sink) {
  switch (rc) {
    case CURLE_WRITE_ERROR: return sink.tooLarge ? kTooLarge : sink.diskFull ? kLocalFile : kTransfer;
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT: return kBadArgument;
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT: return kCannotConnect;
    case CURLE_OPERATION_TIMEDOUT: return kTimedOut;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR: return kTls;
    case CURLE_TOO_MANY_REDIRECTS: return kRedirects;
    case CURLE_FILESIZE_EXCEEDED: return kTooLarge;
    default: return kTransfer;
  }
}

// The kind of what stands at path, without following a symbolic link.
enum class Target { kMissing, kRegular, kOther };
Target TargetAt(const std::string& path) {
  struct stat st;
  // Any error but ENOENT, such as a directory that may not be searched, counts as kOther, so that
  // an unknown target is refused and not taken for a free name.
  if (StatNoFollow(path.c_str(), &st) != 0) return errno == ENOENT ? Target::kMissing : Target::kOther;
  return S_ISREG(st.st_mode) ? Target::kRegular : Target::kOther;
}

// Renames temp to path when path is missing or a regular file: a FIFO, a device, a
// directory or a symbolic link there is never replaced. False when it is not renamed.
bool ReplaceRegular(const std::string& temp, const std::string& path) {
  // Fetch has looked at the target before the transfer, but it may have changed during it, so the
  // decision is made on a fresh look.
  switch (TargetAt(path)) {
    case Target::kMissing:
      // Nothing may take the free name meanwhile; file systems without the flag rename.
      if (RenameToNewName(temp.c_str(), path.c_str()) == 0) return true;
      // Only EINVAL leads on to the plain rename. Any other error, such as the name having been
      // taken meanwhile, leaves the target alone.
      if (errno != EINVAL) return false;
      return RenameOver(temp.c_str(), path.c_str()) == 0;
    case Target::kRegular: return RenameOver(temp.c_str(), path.c_str()) == 0;
    default: return false;
  }
}

int32_t Fetch(const Options& o) {
  static std::once_flag once;
  // The outcome is kept for the life of the process: if the one initialisation fails, every later
  // call returns kNoLibrary without trying again.
  static CURLcode initialised = CURLE_FAILED_INIT;
  std::call_once(once, [] { initialised = curl_global_init(CURL_GLOBAL_DEFAULT); });
  if (initialised != CURLE_OK) return kNoLibrary;

  // Only a missing or regular file is replaced: refused before anything is fetched.
  if (TargetAt(o.outfile) == Target::kOther) return kLocalFile;
  // The temporary file stands beside the target because a rename is only atomic within one file
  // system.
  std::string temp = o.outfile + ".XXXXXX";
  int fd = CreateUniqueFile(&temp);
  if (fd < 0) return kLocalFile;
  CURL* curl = curl_easy_init();
  if (!curl) {
    close(fd);
    unlink(temp.c_str());
    return kNoLibrary;
  }
  Sink sink{curl, fd, o.max};
  curl_easy_setopt(curl, CURLOPT_URL, o.url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, o.redirects);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!o.cacert.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, o.cacert.c_str());
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, o.timeoutSeconds * 1000L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, o.timeoutSeconds * 1000L);
  curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, o.max);
  // Keeps libcurl from using signals for its timeouts, which would not work in a program with
  // several threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_USERAGENT, "yzinetx/1.0");
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, WriteBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
  CURLcode rc = curl_easy_perform(curl);
  long status = 0;
  // The status belongs to the handle and has to be read before the cleanup.
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_cleanup(curl);

  int32_t result = rc == CURLE_OK ? (status >= 100 && status <= 999 ? static_cast<int32_t>(status) : kTransfer)
                                  : FromCurl(rc, sink);
  bool keep = rc == CURLE_OK && status >= 200 && status <= 299;
  // Permissions and data are settled while the file still has its temporary name, so the final
  // name never points to an unfinished file.
  if (keep && (ShareForReading(fd) != 0 || SyncFile(fd) != 0)) result = kLocalFile, keep = false;
  // close stands first in the condition so that it runs on every path; its failure only matters
  // when the file was to be kept.
  if (close(fd) != 0 && keep) result = kLocalFile, keep = false;
  if (keep && !ReplaceRegular(temp, o.outfile)) result = kLocalFile, keep = false;
  // After a successful rename the temporary name is gone; every other outcome, an HTTP error
  // included, removes it here.
  if (!keep) unlink(temp.c_str());
  return result;
}

}  // namespace

extern "C" int32_t W3get(const char* arg, int32_t flag) {
  (void)flag;
  Options o;
  if (!arg || !Parse(arg, &o)) return kBadArgument;
  try {
    return Fetch(o);
  } catch (...) {  // no exception leaves the library
    return kTransfer;
  }
}
