// Reading a spool file (see spool.h).
#include "programs/yzsendm/spool.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "libs/yzsmtp/server_words.h"
#include "platform/posixfile.h"

// Opens the path once and does the ownership check, the size lookup and the reading on that one
// descriptor, so the file checked is the file read. The text is then cut at the first six CR LF
// pairs. Each field is filled as its line is found, so a refusal for a truncated file can still be
// logged to the file named in line one.
bool ReadSpool(const std::string& path, SpoolMail* mail, std::string* why) {
  *mail = SpoolMail();
  // O_NOFOLLOW makes a symbolic link fail with ELOOP; O_NONBLOCK keeps the open from waiting for a
  // writer when the path is a FIFO.
  int fd = OpenDescriptor(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    *why = errno == ELOOP ? "a symbolic link, not a spool file" : std::string("cannot open: ") + strerror(errno);
    return false;
  }
  struct stat st;
  bool ours = IsPrivateFileOfUser(fd) && fstat(fd, &st) == 0;
  if (!ours) {
    close(fd);
    *why = "not a spool file of this user (a private regular file)";
    return false;
  }
  std::string text(static_cast<size_t>(st.st_size), '\0');
  size_t got = 0;
  // A read may return less than asked, so got advances until the size taken above is reached.
  while (got < text.size()) {
    ssize_t n = read(fd, text.data() + got, static_cast<unsigned>(std::min<size_t>(text.size() - got, 1u << 30)));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  close(fd);
  text.resize(got);
  if (text.empty()) {
    *why = "empty spool file";
    return false;
  }
  std::string* lines[] = {&mail->logfile, &mail->server, &mail->to, &mail->from, &mail->subject, &mail->files};
  size_t pos = 0;
  // For "a\r\n\r\n" the first line is "a" and pos becomes 3; the second is empty and pos becomes
  // 5.
  for (std::string* line : lines) {
    size_t end = text.find("\r\n", pos);
    if (end == std::string::npos) {
      *why = "truncated spool file (fewer than six lines)";
      return false;
    }
    line->assign(text, pos, end - pos);
    pos = end + 2;
  }
  mail->body.assign(text, pos, std::string::npos);
  // SendMailEx never writes one: the file is old or forged, and is not sent with it.
  if (yzsmtp::ServerTextHoldsPassword(mail->server.c_str())) {
    *why = "a password in the server line (give password-file=FILE)";
    return false;
  }
  return true;
}
