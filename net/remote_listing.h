// A remote listing ("LIST", "NLST" ...) retrieved into a time-stamped file of the
// temporary directory and read back line by line (leading spaces skipped, lines of any
// length). The file is deleted when the listing goes, on every path.
#pragma once

#include <string>

#include "core/mapped_text_file.h"
#include "siblings/mail.h"

class RemoteListing {
 public:
  RemoteListing(const SocketLibrary* lib, YzSocket* s) : lib_(lib), s_(s) {}
  ~RemoteListing();
  RemoteListing(const RemoteListing&) = delete;
  RemoteListing& operator=(const RemoteListing&) = delete;

  // Retrieves command as text: RetrieveFile's result (2: the listing is ready), or
  // YZ_SOCKET_LOCAL_FILE when no temporary name can be had.
  int32_t Fetch(const std::string& command);
  // The next line, or null at the end.
  char* NextLine() { return file_.NextLine(true); }

 private:
  const SocketLibrary* lib_;
  YzSocket* s_;
  std::string path_;
  MappedTextFile file_;
};
