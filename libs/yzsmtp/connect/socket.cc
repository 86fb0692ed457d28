// The socket class's life and its TCP members: connect, close, lines and blocks, log.
#include "libs/yzsmtp/connect/socket.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/border.h"

namespace yzsmtp {

namespace {

constexpr size_t kFirstCapacity = 64 * 1024;
constexpr size_t kBlockMax = 1024 * 1024;

// Makes room for need bytes by doubling from kFirstCapacity: a need of 70000 gives 131072. When
// realloc fails, the old block and cap stay valid, so what is buffered is not lost.
bool Grow(YzSocket* s, size_t need) {
  if (s->cap >= need) return true;
  size_t cap = s->cap ? s->cap : kFirstCapacity;
  while (cap < need) cap *= 2;
  char* p = static_cast<char*>(realloc(s->in, cap));
  if (!p) return false;
  s->in = p;
  s->cap = cap;
  return true;
}

// A malloc copy of n bytes at p with a NUL after them.
char* Copy(const char* p, size_t n) {
  char* out = static_cast<char*>(malloc(n + 1));
  if (!out) return nullptr;
  if (n) memcpy(out, p, n);
  out[n] = 0;
  return out;
}

}  // namespace

int32_t Fill(YzSocket* s) {
  if (s->eof) return 0;
  // An empty buffer is rewound first, which spares the move below. A full one with unread bytes is
  // compacted, and grows only when nothing at its front can be reclaimed.
  if (s->start == s->end) s->start = s->end = 0;
  if (s->end == s->cap) {
    if (s->start > 0) {
      memmove(s->in, s->in + s->start, s->end - s->start);
      s->end -= s->start;
      s->start = 0;
    } else if (!Grow(s, s->cap + 1)) {
      return YZ_SOCKET_TOO_LARGE;
    }
  }
  if (!s->in && !Grow(s, kFirstCapacity)) return YZ_SOCKET_TOO_LARGE;
  ptrdiff_t n = ConnRead(s->ctrl, s->in + s->end, s->cap - s->end);
  // A failure leaves the buffer's unread bytes in place. Once eof is set, further calls return 0
  // without adding bytes, so a loop around Fill must test eof or it never ends.
  if (n < 0) return ConnReadStatus(n);
  if (n == 0) s->eof = true;
  s->end += static_cast<size_t>(n);
  return 0;
}

void ResetInput(YzSocket* s) {
  s->start = s->end = 0;
  s->eof = false;
}

void LogLine(YzSocket* s, const char* prefix, const char* text, size_t length) {
  if (!s->log) return;
  // The length is tested first because text need not end in a NUL. PASS secret is logged as PASS
  // ****, in upper or lower case; the argument is not written.
  if (length >= 5 && (strncasecmp(text, "PASS ", 5) == 0 || strncasecmp(text, "ACCT ", 5) == 0)) {
    fprintf(s->log, "%s%.5s****\n", prefix, text);
  } else {
    fputs(prefix, s->log);
    fwrite(text, 1, length, s->log);
    fputc('\n', s->log);
  }
  fflush(s->log);
}

int32_t OpenControl(YzSocket* s, const char* host, int32_t port, int32_t timeout) {
  ConnClose(s->ctrl);
  ResetInput(s);
  // The kept TLS session belongs to the previous control connection; data connections of the new
  // one must not offer it.
  s->tls.ForgetSession();
  s->type = 0;
  s->noEpsv = false;
  s->protP = false;
  if (host && strnlen(host, 1025) <= 1024) s->host = host;
  s->port = port;
  s->timeout = timeout;
  return ConnOpen(s->ctrl, host, port, TimeoutMs(timeout));
}

}  // namespace yzsmtp

using namespace yzsmtp;

extern "C" {

YzSocket* YzSocketCreate(void) { return new (std::nothrow) YzSocket; }

void YzSocketDestroy(YzSocket* s) {
  if (!s) return;
  ConnClose(s->ctrl);
  if (s->log) fclose(s->log);
  free(s->in);
  // The password stays in memory only as long as the instance.
  std::fill(s->pass.begin(), s->pass.end(), '\0');
  std::fill(s->proxyPass.begin(), s->proxyPass.end(), '\0');
  delete s;
}

int32_t YzSocketConnect(YzSocket* s, const char* host, int32_t port, int32_t timeout) {
  if (!s) return YZ_SOCKET_BAD_ARGUMENT;
  return OpenControl(s, host, port, timeout);
}

void YzSocketClose(YzSocket* s) {
  if (!s) return;
  ConnClose(s->ctrl);
  ResetInput(s);
}

// Gives one line without its line end, or a piece of it when it does not fit: with size 6,
// abcdefgh comes as abcde, then fgh. It alternates between searching the buffer and calling Fill
// until it has one of these or an error.
int32_t YzSocketReadString(YzSocket* s, char* buf, int32_t size) {
  if (!s || !buf || size < 2) {
    if (buf && size > 0) buf[0] = 0;
    return YZ_SOCKET_BAD_ARGUMENT;
  }
  buf[0] = 0;
  size_t room = static_cast<size_t>(size) - 1;
  ConnDeadline deadline(s->ctrl);  // the whole line within the time-out
  for (;;) {
    size_t avail = s->end - s->start;
    const char* p = s->in + s->start;
    // One byte beyond room is searched so that a buffered line of exactly room bytes goes together
    // with its LF: with size 6, hello and its LF give take 5 and used 6. Otherwise the LF would be
    // left over and read as an empty line.
    const char* lf = avail ? static_cast<const char*>(memchr(p, '\n', std::min(avail, room + 1))) : nullptr;
    size_t take = 0, used = 0;
    bool have = false;
    if (lf) {
      take = static_cast<size_t>(lf - p);
      used = take + 1;
      have = true;
    } else if (avail >= room) {
      take = used = room;
      have = true;
    } else if (s->eof || !ConnIsOpen(s->ctrl)) {
      // The end is reported only once the buffer is empty; a last line without an LF is delivered
      // first.
      if (!avail) return ConnIsOpen(s->ctrl) ? YZ_SOCKET_CLOSED : YZ_SOCKET_NOT_CONNECTED;
      take = used = avail;
      have = true;
    }
    if (have) {
      size_t keep = take;
      if (lf && keep && p[keep - 1] == '\r') --keep;
      memcpy(buf, p, keep);
      buf[keep] = 0;
      s->start += used;
      LogLine(s, "< ", buf, keep);
      return YZ_SOCKET_OK;
    }
    int32_t st = Fill(s);
    if (st) return st;
  }
}

int32_t YzSocketWriteString(YzSocket* s, const void* data, int32_t len) {
  if (!s || len < 0 || (len && !data)) return YZ_SOCKET_BAD_ARGUMENT;
  if (!ConnIsOpen(s->ctrl)) return YZ_SOCKET_NOT_CONNECTED;
  if (s->log) {
    const char* p = static_cast<const char*>(data);
    size_t n = static_cast<size_t>(len);
    while (n && (p[n - 1] == '\n' || p[n - 1] == '\r')) --n;
    LogLine(s, "> ", p, n);
  }
  // Each block of kBlockMax bytes within the time-out.
  const char* p = static_cast<const char*>(data);
  size_t left = static_cast<size_t>(len);
  ConnDeadline deadline(s->ctrl);
  while (left) {
    size_t n = std::min(left, kBlockMax);
    if (int32_t st = ConnWrite(s->ctrl, p, n)) return st;
    p += n;
    left -= n;
    deadline.Restart();
  }
  return YZ_SOCKET_OK;
}

// The result is a malloc block with a NUL that length does not count, to be released with
// YzSocketFree; null means status holds the reason. Without YZ_SOCKET_READ_ALL it calls Fill at
// most once and returns what is there, up to kBlockMax bytes.
void* YzSocketRead(YzSocket* s, int32_t* length, int32_t* status, int32_t flag) {
  int32_t dummyLength, dummyStatus;
  if (!length) length = &dummyLength;
  if (!status) status = &dummyStatus;
  *length = 0;
  if (!s) {
    *status = YZ_SOCKET_BAD_ARGUMENT;
    return nullptr;
  }
  if (!ConnIsOpen(s->ctrl) && s->start == s->end) {
    *status = YZ_SOCKET_NOT_CONNECTED;
    return nullptr;
  }
  ConnDeadline deadline(s->ctrl);
  if (flag & YZ_SOCKET_READ_ALL) {
    // Each block of kBlockMax bytes (or the end) within the time-out: a peer that
    // trickles cannot hold the call without end.
    size_t blockEnd = s->end - s->start + kBlockMax;
    while (!s->eof) {
      if (s->end - s->start >= YZ_SOCKET_READ_ALL_MAX) {
        *status = YZ_SOCKET_TOO_LARGE;
        return nullptr;
      }
      if (s->end - s->start >= blockEnd) {
        blockEnd = s->end - s->start + kBlockMax;
        deadline.Restart();
      }
      int32_t st = Fill(s);
      if (st) {
        *status = st;
        return nullptr;
      }
    }
    size_t n = s->end - s->start;
    char* out;
    // free needs the block's own start, so the buffer can go out only when start is 0, and the NUL
    // needs a spare byte. Clearing in and cap makes the next Fill allocate a new one.
    if (s->start == 0 && s->cap > n) {  // hand the buffer over rather than copy it
      out = s->in;
      out[n] = 0;
      s->in = nullptr;
      s->cap = 0;
    } else {
      out = Copy(s->in + s->start, n);
    }
    s->start = s->end = 0;
    if (!out) {
      *status = YZ_SOCKET_TOO_LARGE;
      return nullptr;
    }
    *length = static_cast<int32_t>(n);
    *status = YZ_SOCKET_OK;
    return out;
  }
  if (s->start == s->end) {
    if (s->eof) {
      *status = YZ_SOCKET_CLOSED;
      return nullptr;
    }
    int32_t st = Fill(s);
    if (st) {
      *status = st;
      return nullptr;
    }
    if (s->start == s->end) {
      *status = YZ_SOCKET_CLOSED;
      return nullptr;
    }
  }
  size_t n = std::min(s->end - s->start, kBlockMax);
  char* out = Copy(s->in + s->start, n);
  if (!out) {
    *status = YZ_SOCKET_TOO_LARGE;
    return nullptr;
  }
  s->start += n;
  *length = static_cast<int32_t>(n);
  *status = YZ_SOCKET_OK;
  return out;
}

// grow(context, need, &size) works like realloc: it must keep the bytes already in the block, and
// leave the old block readable when it returns null, since keep copies from it. The block is never
// freed here and gets no NUL.
int32_t YzSocketReadAllTo(YzSocket* s, YzSocketGrowFunction grow, void* context, int32_t* length) {
  int32_t dummyLength;
  if (!length) length = &dummyLength;
  *length = 0;
  if (!s || !grow) return YZ_SOCKET_BAD_ARGUMENT;
  if (!ConnIsOpen(s->ctrl) && s->start == s->end) return YZ_SOCKET_NOT_CONNECTED;
  // What is buffered first, then straight from the connection into the caller's block.
  size_t n = s->end - s->start, size = 0;
  char* block = static_cast<char*>(grow(context, n + 1, &size));
  // At least one free byte is required, as a read into no room could return 0 and pass for the end
  // of the stream.
  if (!block || size <= n) return YZ_SOCKET_TOO_LARGE;
  if (n) memcpy(block, s->in + s->start, n);
  s->start = s->end = 0;
  // A failure leaves the bytes read buffered for the next read, as YzSocketRead does.
  auto keep = [&](int32_t status) {
    if (n && Grow(s, n)) {
      memcpy(s->in, block, n);
      s->end = n;
    }
    return status;
  };
  ConnDeadline deadline(s->ctrl);
  size_t blockEnd = n + kBlockMax;  // each block of kBlockMax bytes within the time-out
  while (!s->eof) {
    if (n >= YZ_SOCKET_READ_ALL_MAX) return keep(YZ_SOCKET_TOO_LARGE);
    if (n >= blockEnd) {
      blockEnd = n + kBlockMax;
      deadline.Restart();
    }
    if (n == size) {
      char* grown = static_cast<char*>(grow(context, n + 1, &size));
      if (!grown || size <= n) return keep(YZ_SOCKET_TOO_LARGE);
      block = grown;
    }
    // Both bounds exceed n here, so the size asked for is above 0, and n cannot pass
    // YZ_SOCKET_READ_ALL_MAX, whatever room the caller gave.
    ptrdiff_t got = ConnRead(s->ctrl, block + n, std::min(size, size_t{YZ_SOCKET_READ_ALL_MAX}) - n);
    if (got < 0) return keep(ConnReadStatus(got));
    if (got == 0) s->eof = true;
    n += static_cast<size_t>(got);
  }
  *length = static_cast<int32_t>(n);
  return YZ_SOCKET_OK;
}

void YzSocketFree(YzSocket*, void* buffer) { free(buffer); }

int32_t YzSocketOpenLog(YzSocket* s, const char* file, int32_t mode) {
  if (!s || !file || !*file) return YZ_SOCKET_BAD_ARGUMENT;
  FILE* f = fopen(ToSystemText(file).c_str(), mode == 1 ? "ae" : "we");
  if (!f) return YZ_SOCKET_LOCAL_FILE;
  // The new file is already open at this point, so a failed open keeps the old log in use.
  if (s->log) fclose(s->log);
  s->log = f;
  return YZ_SOCKET_OK;
}

void YzSocketCloseLog(YzSocket* s) {
  if (!s || !s->log) return;
  fclose(s->log);
  s->log = nullptr;
}

}  // extern "C"
