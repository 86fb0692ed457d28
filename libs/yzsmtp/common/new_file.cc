// Files created complete in a directory: a temporary name, then a link under the final
// name, which fails rather than replace anything that is there.
#include "libs/yzsmtp/common/new_file.h"

#include <cerrno>
#include <random>

#include "platform/posixfile.h"

namespace {

// Writes a file under no name or a random temporary one and gives it its final name only once its
// content is written. Data passes from Write through a buffer to WriteOut; Commit or
// CommitNumbered then calls Close, which flushes, and Link, which tries names until one is free. A
// write error sticks in failed_ and makes the later commit return an empty name.
std::string RandomSuffix() {
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  static const char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string s(10, 'x');
  for (char& c : s) c = kAlphabet[rng() % (sizeof kAlphabet - 1)];
  return s;
}

}  // namespace

NewFileIn::NewFileIn(const Directory& dir, Kind kind) : dir_(dir) {
  if (kind == kUnnamed) {
    fd_ = dir_.OpenUnnamed();
    if (fd_ >= 0) {
      unnamed_ = true;
      return;
    }
  }
  for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
    temp_ = ".yz-" + RandomSuffix();
    fd_ = dir_.Open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    // Only a name already taken is worth another random one; other errors would come back.
    if (fd_ < 0 && errno != EEXIST) break;
  }
  // After a failure temp_ may be the name of someone else's file, which the destructor would
  // remove.
  if (fd_ < 0) temp_.clear();
}

NewFileIn::~NewFileIn() {
  if (fd_ >= 0) close(fd_);
  // Link clears temp_ on success, so this removes only a file that was not committed.
  if (!temp_.empty()) dir_.Remove(temp_.c_str());
}

bool NewFileIn::Write(const void* data, size_t size) {
  if (fd_ < 0 || failed_) return false;
  // Small pieces (a POP3 transfer arrives line by line) are gathered first.
  if (buffer_.size() + size <= kBuffer) {
    buffer_.append(static_cast<const char*>(data), size);
    return true;
  }
  // What was gathered earlier must go out first to keep the bytes in order.
  if (!Flush()) return false;
  if (size <= kBuffer) {
    buffer_.append(static_cast<const char*>(data), size);
    return true;
  }
  return WriteOut(data, size);
}

bool NewFileIn::Flush() {
  bool good = buffer_.empty() || WriteOut(buffer_.data(), buffer_.size());
  buffer_.clear();
  return good;
}

bool NewFileIn::WriteOut(const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size) {
    // Each call writes at most 1 GiB, so the count fits an unsigned, and a short write just
    // continues with the rest.
    ssize_t w = write(fd_, p, static_cast<unsigned>(size > 0x40000000 ? 0x40000000 : size));
    if (w < 0 && errno == EINTR) continue;
    // A result of 0 counts as failure too; otherwise the loop could spin without progress.
    if (w <= 0) {
      failed_ = true;
      return false;
    }
    p += w;
    size -= static_cast<size_t>(w);
  }
  return true;
}

bool NewFileIn::Close() {
  if (fd_ < 0 || failed_ || !Flush()) return false;
  if (unnamed_) return true;  // named while open (Link), closed then
  const bool good = close(fd_) == 0;
  // Reset even when close failed, so the destructor does not close the descriptor a second time.
  fd_ = -1;
  return good;
}

// Asks candidate for name 0, 1, 2 and so on while the name exists, up to 10000 tries; another
// error ends the search. An empty result means nothing was committed.
template <typename Candidate>
std::string NewFileIn::Link(const Candidate& candidate) {
  for (int n = 0; n < 10000; ++n) {
    std::string name = candidate(n);
    if (unnamed_ && dir_.NameUnnamed(fd_, name.c_str()) == 0) {
      const bool closed = close(fd_) == 0;
      fd_ = -1;
      if (closed) return name;
      dir_.Remove(name.c_str());  // not known to be whole: not left under its name
      return "";
    }
    if (!unnamed_ && dir_.Link(temp_.c_str(), name.c_str()) == 0) {
      dir_.Remove(temp_.c_str());
      temp_.clear();
      return name;
    }
    if (errno != EEXIST) return "";
  }
  return "";
}

std::string NewFileIn::Commit(const std::string& name) {
  if (!Close()) return "";
  size_t dot = name.rfind('.');
  // The number goes before the last extension: "a.tar.gz" becomes "a.tar-1.gz". A name with no
  // dot, or only a leading one, gets it at the end: ".profile-1".
  if (dot == 0 || dot == std::string::npos) dot = name.size();
  return Link([&](int n) {
    return n == 0 ? name : name.substr(0, dot) + "-" + std::to_string(n) + name.substr(dot);
  });
}

std::string NewFileIn::CommitNumbered(const std::string& stem, const std::string& ext, int* next) {
  if (!Close()) return "";
  const int first = next && *next > 0 ? *next : 1;
  int taken = 0;
  std::string name = Link([&](int n) {
    taken = first + n;
    return stem + "-" + std::to_string(taken) + ext;
  });
  // If *next is 3 and number 3 is taken, the file gets 4 and *next becomes 5. On failure *next
  // stays as it was.
  if (next && !name.empty()) *next = taken + 1;
  return name;
}
