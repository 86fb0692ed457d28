// A child process that drops to the file owner's rights (see owner_rights.h).
#include "platform/owner_rights.h"

#include <errno.h>
#include <grp.h>
#include <pwd.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The child's exit status when it cannot take the rights (work's results are below it).
constexpr int kCannotDrop = 255;

}  // namespace

int RunWithOwnerRights(const char* path, int (*work)(void*), void* context, std::string* why) {
  struct stat st;
  if (geteuid() != 0 || lstat(path, &st) != 0 || st.st_uid == 0) return work(context);
  struct passwd* pw = getpwuid(st.st_uid);
  gid_t gid = pw ? pw->pw_gid : st.st_gid;
  fflush(nullptr);
  pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    bool dropped = (pw ? initgroups(pw->pw_name, gid) : setgroups(0, nullptr)) == 0 && setgid(gid) == 0 &&
                   setuid(st.st_uid) == 0 && setuid(0) != 0;
    _exit(dropped ? work(context) & 0xff : kCannotDrop);
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status)) return -1;
  if (WEXITSTATUS(status) == kCannotDrop) {
    *why = "cannot take the rights of its owner " + std::to_string(static_cast<long>(st.st_uid));
    return -1;
  }
  return WEXITSTATUS(status);
}
