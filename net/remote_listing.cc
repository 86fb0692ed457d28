// Remote listings through a temporary file.
#include "net/remote_listing.h"

#include <cstring>

#include "core/paths.h"
#include "platform/fileapi.h"
#include "platform/path_names.h"
#include "platform/systime.h"

// Stores a listing in a temporary file and reads its lines from there, so Fetch must return 2
// before a line is asked for.
RemoteListing::~RemoteListing() {
  file_.Close();
  if (!path_.empty()) DeleteFileA(path_.c_str());
}

int32_t RemoteListing::Fetch(const std::string& command) {
  char dir[256];
  DWORD n = GetTempPathA(sizeof dir, dir);
  if (n < 3 || n >= sizeof dir) strcpy(dir, kFallbackTempFolder);
  char name[600];
  if (!MakeStampedName(dir, name, sizeof name)) return YZ_SOCKET_LOCAL_FILE;
  // Set before the transfer, so that the destructor also deletes what a failed one leaves.
  path_ = name;
  int32_t r = lib_->retrieveFile(s_, command.c_str(), name, 'A');
  if (r == 2) file_.Open(name);
  return r;
}

const char* RemoteListing::NextWholeLine() {
  const char* text;
  size_t length;
  if (!file_.NextRawLine(&text, &length)) return nullptr;
  while (length && *text == ' ') ++text, --length;
  // An over-long line becomes empty, not cut, so no shortened name reaches a command.
  if (length > kWholeLineMax) length = 0;
  whole_.assign(text, length);
  return whole_.c_str();
}
