// The FTP object's remote operations: GetDir, DeleteFile, RenameFile, command, GetReply.
#include <cstring>
#include <set>
#include <string>
#include <strings.h>
#include <vector>

#include "core/boundary.h"
#include "core/objects.h"
#include "net/connection.h"
#include "net/listing.h"
#include "net/remote_listing.h"
#include "platform/codepage.h"

namespace {

// Lists, deletes and renames entries on an FTP server and passes plain commands to it, all over
// the one connection the object owns. GetDir and a wildcard DeleteFile first store the whole
// listing in a temporary file through RemoteListing, which leaves the connection free for the DELE
// commands sent between lines. What the server refuses is told through *pVal, not through the
// HRESULT.
const char kLibraryMissing[] = "mail and socket library Yzsmtp.dll (libyzsmtp.so) not found";

}  // namespace

// Mode 0 returns file names, 1 directory names, 2 and 3 the unparsed lines, with 3 asking by NLST;
// another mode keeps nothing and ends in "no entry".
HRESULT FTP::GetDir(BSTR remoteArg, LONG mode, VARIANT* pVal) {
  SocketCall c(connection);
  if (!c) return ErrorTextResult(pVal, kLibraryMissing, GetACP()), S_OK;
  NarrowArg remoteText(remoteArg, GetACP());
  std::string command = mode == 3 ? "NLST" : "LIST";
  if (remoteText.size()) command += std::string(" ") + remoteText.text();
  RemoteListing listing(c.lib, c.s);
  if (listing.Fetch(command) != 2) return ErrorTextResult(pVal, c.lib->getReply(c.s), GetACP()), S_OK;
  std::vector<std::string> kept;
  while (const char* line = listing.NextLine()) {
    if (mode == 2 || mode == 3) {
      kept.emplace_back(line);
    } else if (mode == 0 && IsFileLine(line)) {
      kept.push_back(ListingName(line));
    } else if (mode == 1 && IsDirectoryLine(line)) {
      std::string name = ListingName(line);
      // The slash goes before the dot test, so "./" becomes "." and is dropped, while "pub/" is
      // kept as "pub".
      if (!name.empty() && (name.back() == '/' || name.back() == '\\')) name.pop_back();
      if (name != "." && name != "..") kept.push_back(name);
    }
  }
  if (kept.empty()) return ErrorTextResult(pVal, "no entry", GetACP()), S_OK;
  return StringArrayResult(pVal, kept, GetACP());
}

HRESULT FTP::DeleteFile(BSTR remoteArg, LONG* pVal) {
  SocketCall c(connection);
  if (!c) return *pVal = kMailLibraryMissingStatus, S_OK;
  NarrowArg remoteText(remoteArg, GetACP());
  std::string remote = remoteText.text();
  if (remote.find('*') == std::string::npos) {
    // d is the first digit of the reply: 250 gives 1, 550 gives -5, and a negative failure passes
    // unchanged.
    int32_t d = c.lib->ftpCommand(c.s, ("DELE " + remote).c_str());
    *pVal = d == 2 ? 1 : d > 0 ? -d : d;
    return S_OK;
  }
  size_t cut = remote.rfind('/');
  std::string dir = cut == std::string::npos ? "" : cut == 0 ? "/" : remote.substr(0, cut);
  std::string pattern = cut == std::string::npos ? remote : remote.substr(cut + 1);
  RemoteListing listing(c.lib, c.s);
  if (listing.Fetch(dir.empty() ? "LIST" : "LIST " + dir) != 2) return *pVal = -2, S_OK;
  std::string prefix = dir.empty() ? "" : dir.back() == '/' ? dir : dir + "/";
  LONG deleted = 0;
  std::set<std::string> tried;
  while (const char* line = listing.NextWholeLine()) {
    // In a line that begins with '-' or 'f', "<DIR> " is taken as part of a file's name, so the
    // line stays a candidate.
    if (strstr(line, "<DIR> ") && line[0] != '-' && line[0] != 'f') continue;
    std::string name = ListingName(line);
    if (name.empty() || name.size() > kListingNameMax || !NameMatches(pattern.c_str(), name.c_str())) continue;
    if (!tried.insert(name).second) continue;  // a name listed twice is deleted once
    if (c.lib->ftpCommand(c.s, ("DELE " + prefix + name).c_str()) == 2) ++deleted;
  }
  *pVal = deleted;
  return S_OK;
}

HRESULT FTP::RenameFile(BSTR oldfile, BSTR newfile, LONG* pVal) {
  SocketCall c(connection);
  if (!c) return *pVal = kMailLibraryMissingStatus, S_OK;
  NarrowArg from(oldfile, GetACP()), to(newfile, GetACP());
  int32_t d = c.lib->ftpCommand(c.s, (std::string("RNFR ") + from.text()).c_str());
  // RNTO is sent only after a 3xx reply to RNFR; success is returned as 2, not as the 1 DeleteFile
  // gives.
  if (d == 3) d = c.lib->ftpCommand(c.s, (std::string("RNTO ") + to.text()).c_str());
  *pVal = d;
  return S_OK;
}

HRESULT FTP::command(BSTR cmd, LONG* pVal) {
  SocketCall c(connection);
  if (!c) return *pVal = kMailLibraryMissingStatus, S_OK;
  NarrowArg line(cmd, GetACP());
  // Commands that need a data connection are refused.
  for (const char* data : {"STOR", "RETR", "LIST", "NLST", "APPE"}) {
    if (strncasecmp(line.text(), data, 4) == 0) return *pVal = -1, S_OK;
  }
  *pVal = c.lib->ftpCommand(c.s, line.text());
  return S_OK;
}

HRESULT FTP::GetReply(BSTR* pVal) {
  SocketCall c(connection);
  *pVal = NarrowToBstrAcp(c ? c.lib->getReply(c.s) : "");
  return *pVal ? S_OK : E_OUTOFMEMORY;
}
