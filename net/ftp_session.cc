// The FTP object's session and transfers: Connect (direct and through a proxy), Close,
// the log, GetFile, PutFile and PutToday with wildcards on either side.
#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "core/boundary.h"
#include "core/objects.h"
#include "core/paths.h"
#include "net/connection.h"
#include "net/listing.h"
#include "net/remote_listing.h"
#include "platform/codepage.h"
#include "platform/fileapi.h"
#include "platform/file_times.h"
#include "platform/findfile.h"
#include "platform/library.h"
#include "platform/owned.h"
#include "platform/path_names.h"
#include "platform/systime.h"

namespace {

// Opens and closes an FTP session on the object's connection and moves files over it in both
// directions. Connect has to succeed before a transfer can work, because transfers send their
// commands on the connection it opened. A wildcard download matches names from a server listing,
// while a wildcard upload expands the pattern on the local disk in Put, which PutFile and PutToday
// share. One file yields SingleResult's value; a wildcard yields the number of files transferred,
// so single failures inside it show only as a lower count.
constexpr size_t kUserMax = 255;

// A transfer result of one file as a method's value: 1 done, the negated reply digit,
// or the failure itself when it is no digit (so that it never reads as a count).
LONG SingleResult(int32_t r) { return r == 2 ? 1 : r > 0 ? -r : r; }

std::string LastComponent(const std::string& path, const char* separators) {
  size_t cut = path.find_last_of(separators);
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

// A remote folder and name, joined as FTP servers write paths.
std::string RemoteJoin(const std::string& dir, const std::string& name) {
  // An empty dir leaves the name relative to the server's current folder; "/" and "a" give "/a",
  // "/pub" and "a" give "/pub/a".
  if (dir.empty()) return name;
  return dir.back() == '/' ? dir + name : dir + "/" + name;
}

// The names of the files (not directories) that match a local wildcard path, sorted by
// name without regard to ASCII case.
std::vector<std::string> LocalFileList(const char* pattern) {
  std::vector<std::string> names;
  WIN32_FIND_DATAA d;
  HANDLE h = FindFirstFileA(pattern, &d);
  if (h == INVALID_HANDLE_VALUE) return names;
  do {
    if (!(d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.emplace_back(d.cFileName);
  } while (FindNextFileA(h, &d));
  FindClose(h);
  auto upper = [](std::string s) {
    for (char& c : s)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
  };
  // Folding to upper case places '_' (5F) after the letters, as Z is 5A; folding to lower case
  // would place it before them. Names that differ only in case keep the order of the search.
  std::stable_sort(names.begin(), names.end(),
                   [&](const std::string& a, const std::string& b) { return upper(a) < upper(b); });
  return names;
}

// Whether the file was last written today, local time; false when it cannot be opened.
bool WrittenToday(const std::string& path) {
  UniqueHandle file(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  FILETIME written, local;
  SYSTEMTIME a, b;
  // The file time is UTC and must become local before the dates are compared: at UTC+1, a file
  // written at 23:30 UTC belongs to the next day.
  if (!file.valid() || !GetFileTime(file.get(), nullptr, nullptr, &written) ||
      !FileTimeToLocalFileTime(&written, &local) || !FileTimeToSystemTime(&local, &a))
    return false;
  GetLocalTime(&b);
  return a.wYear == b.wYear && a.wMonth == b.wMonth && a.wDay == b.wDay;
}

// PutFile and PutToday.
LONG Put(const SocketCall& c, BSTR localArg, BSTR remoteArg, LONG type, bool todayOnly) {
  NarrowArg localText(localArg, GetACP()), remoteText(remoteArg, GetACP());
  std::string local = localText.text(), remote = remoteText.text();
  // type is a set of bits here: 1 selects binary, 2 appends, so 3 appends in binary. GetFile
  // instead compares the whole value with 1.
  char tc = type & 1 ? 'I' : 'A';
  // remote names a folder, never the new file name: "in" and a.txt give "STOR in/a.txt".
  std::string prefix = std::string(type & 2 ? "APPE " : "STOR ") + (remote.empty() ? "" : remote + "/");
  if (local.find('*') != std::string::npos) {
    std::vector<std::string> names = LocalFileList(local.c_str());
    if (names.empty()) return 0;
    std::string dir = DirectoryOf(local);
    LONG sent = 0;
    for (const std::string& name : names) {
      std::string path = dir + name;
      if (todayOnly && !WrittenToday(path)) continue;
      // A file that fails is not counted, and the loop goes on with the next one.
      if (c.lib->sendFile(c.s, path.c_str(), (prefix + name).c_str(), tc) == 2) ++sent;
    }
    return sent;
  }
  // A path that is no file returns 0, the same value as a wildcard without a match.
  if (ProbeFile(local.c_str()) != 1) return 0;
  if (todayOnly && !WrittenToday(local)) return 0;
  return SingleResult(c.lib->sendFile(c.s, local.c_str(), (prefix + local.substr(DirectoryOf(local).size())).c_str(), tc));
}

}  // namespace

HRESULT FTP::Connect(BSTR svr, BSTR user, BSTR pass, LONG* pVal) {
  SocketCall c(connection);
  if (!c) return *pVal = kMailLibraryMissingStatus, S_OK;
  NarrowArg svrText(svr, GetACP()), userText(user, GetACP()), passText(pass, GetACP());
  ServerText t = ParseServerText(svrText.text());
  if (!t.valid) return *pVal = YZ_SOCKET_BAD_ARGUMENT, S_OK;
  // TLS is set before the connection is opened. The first nonzero r skips the remaining steps and
  // becomes the result.
  int32_t r = c.lib->setTls(c.s, t.tls, t.cafile.empty() ? nullptr : t.cafile.c_str());
  if (!r) r = c.lib->connect(c.s, t.host.c_str(), t.port, t.timeout);
  if (!r && !t.proxy) {
    r = c.lib->ftpConnect(c.s, userText.text(), passText.text());
  } else if (!r) {
    // The proxy learns the target in one of two ways. With a site command "OPEN" and target "host"
    // it gets "OPEN host" and the plain user name; without one, user "ann" logs in as "ann@host".
    // The user name is cut to kUserMax bytes before the target is added, so the target is never
    // shortened.
    std::string login(userText.text(), std::min(userText.size(), kUserMax));
    std::string site;
    if (t.hasSite) site = t.site + " " + t.target;
    else login += "@" + t.target;
    // Null, unlike an empty string, marks a proxy login or site command that the server text did
    // not give.
    r = c.lib->ftpConnect2(c.s, t.hasProxyUser ? t.proxyUser.c_str() : nullptr,
                         t.hasProxyUser ? t.proxyPass.c_str() : nullptr, t.hasSite ? site.c_str() : nullptr,
                         login.c_str(), passText.text());
  }
  *pVal = r;
  return S_OK;
}

HRESULT FTP::Close(LONG* pVal) {
  SocketCall c(connection);
  if (c) c.lib->ftpClose(c.s);
  *pVal = 0;
  return S_OK;
}

HRESULT FTP::OpenLog(BSTR file, LONG mode, LONG* pVal) {
  SocketCall c(connection);
  if (!c) return *pVal = kMailLibraryMissingStatus, S_OK;
  NarrowArg path(file, GetACP());
  *pVal = c.lib->openLog(c.s, path.text(), mode);
  return S_OK;
}

HRESULT FTP::CloseLog(LONG* pVal) {
  SocketCall c(connection);
  if (c) c.lib->closeLog(c.s);
  *pVal = 0;
  return S_OK;
}

HRESULT FTP::GetFile(BSTR remoteArg, BSTR localArg, LONG type, LONG* pVal) {
  SocketCall c(connection);
  if (!c) return *pVal = kMailLibraryMissingStatus, S_OK;
  NarrowArg remoteText(remoteArg, GetACP()), localText(localArg, GetACP());
  std::string remote = remoteText.text(), local = localText.text();
  char tc = type == 1 ? 'I' : 'A';
  if (remote.find('*') == std::string::npos) {
    // If local is an existing directory, "/pub/a.txt" is stored in it as a.txt; otherwise local is
    // itself the target file name.
    std::string target = ProbeFile(local.c_str()) == 0 ? JoinPath(local, LastComponent(remote, "/")) : local;
    *pVal = SingleResult(c.lib->retrieveFile(c.s, ("RETR " + remote).c_str(), target.c_str(), tc));
    return S_OK;
  }
  // A wildcard can yield many files, so local must be a directory: -1 if it is not, -2 if the
  // listing fails.
  if (ProbeFile(local.c_str()) != 0) return *pVal = -1, S_OK;
  size_t cut = remote.rfind('/');
  std::string dir = cut == std::string::npos ? "" : cut == 0 ? "/" : remote.substr(0, cut);
  std::string pattern = cut == std::string::npos ? remote : remote.substr(cut + 1);
  RemoteListing listing(c.lib, c.s);
  if (listing.Fetch(dir.empty() ? "LIST" : "LIST " + dir) != 2) return *pVal = -2, S_OK;
  LONG fetched = 0;
  std::set<std::string> tried;  // a name listed twice is fetched once
  while (const char* line = listing.NextWholeLine()) {
    if (!IsFileLine(line)) continue;
    std::string name = ListingName(line);
    // A name from the server is used only as a file name inside local.
    if (name.size() > kListingNameMax || !IsPlainName(name) || !NameMatches(pattern.c_str(), name.c_str())) continue;
    if (!tried.insert(name).second) continue;
    std::string command = "RETR " + RemoteJoin(dir, name), target = JoinPath(local, name);
    int32_t r = c.lib->retrieveFile(c.s, command.c_str(), target.c_str(), tc);
    // A lost connection is reopened and the same file tried once more; if that fails too, the loop
    // ends and the count so far is returned. Other failures, such as a refused file, skip only
    // that file. The listing survives the reconnection because it is already on the local disk.
    if (r == YZ_SOCKET_RESET || r == YZ_SOCKET_PROTOCOL) {
      if (c.lib->reConnect(c.s) != 0) break;
      r = c.lib->retrieveFile(c.s, command.c_str(), target.c_str(), tc);
      if (r != 2) break;
    }
    if (r == 2) ++fetched;
  }
  *pVal = fetched;
  return S_OK;
}

HRESULT FTP::PutFile(BSTR local, BSTR remote, LONG type, LONG* pVal) {
  SocketCall c(connection);
  if (!c) return *pVal = kMailLibraryMissingStatus, S_OK;
  *pVal = Put(c, local, remote, type, false);
  return S_OK;
}

HRESULT FTP::PutToday(BSTR local, BSTR remote, LONG type, LONG* pVal) {
  SocketCall c(connection);
  if (!c) return *pVal = kMailLibraryMissingStatus, S_OK;
  *pVal = Put(c, local, remote, type, true);
  return S_OK;
}
