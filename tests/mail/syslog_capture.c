/* Loaded with LD_PRELOAD into yzsendm: what it sends to syslog is appended, one line a
 * message, to the file $YZ_SYSLOG_FILE as "FACILITY PRIORITY IDENT: TEXT", so that a
 * test reads what the journal would get without a system logger. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <syslog.h>
#include <unistd.h>

static char ident[64] = "?";
static int facility = LOG_USER;

void openlog(const char* name, int option, int fac) {
  (void)option;
  snprintf(ident, sizeof ident, "%s", name ? name : "?");
  facility = fac;
}

void closelog(void) {}

void vsyslog(int priority, const char* format, va_list ap) {
  const char* path = getenv("YZ_SYSLOG_FILE");
  if (!path) return;
  char text[4096];
  vsnprintf(text, sizeof text, format, ap);
  int fac = (priority & LOG_FACMASK) ? (priority & LOG_FACMASK) : facility;
  char line[4300];
  int n = snprintf(line, sizeof line, "%d %d %s: %s\n", fac >> 3, LOG_PRI(priority), ident, text);
  if (n < 0) return;
  if ((size_t)n >= sizeof line) n = sizeof line - 1;
  int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return;
  if (write(fd, line, (size_t)n) < 0) {
  }
  close(fd);
}

void syslog(int priority, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  vsyslog(priority, format, ap);
  va_end(ap);
}

/* The fortified forms that _FORTIFY_SOURCE builds call. */
void __vsyslog_chk(int priority, int flag, const char* format, va_list ap) {
  (void)flag;
  vsyslog(priority, format, ap);
}

void __syslog_chk(int priority, int flag, const char* format, ...) {
  (void)flag;
  va_list ap;
  va_start(ap, format);
  vsyslog(priority, format, ap);
  va_end(ap);
}
