// A remote listing ("LIST", "NLST" ...) retrieved into a time-stamped file of the
// temporary directory and read back line by line, leading spaces skipped and lines of any
// length: NextLine for what the caller is shown, NextWholeLine for the names commands are
// sent with. The file is deleted when the listing goes, on every path.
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
  // The next line whole (up to its LF, cut at a CR), or null at the end. A line of more
  // than kWholeLineMax bytes comes back as "": no piece of it names an entry.
  static constexpr size_t kWholeLineMax = 4096;
  const char* NextWholeLine();

 private:
  const SocketLibrary* lib_;
  YzSocket* s_;
  std::string path_;
  MappedTextFile file_;
  std::string whole_;
};
