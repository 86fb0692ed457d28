// The class registry file.
#include "platform/registry.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/library.h"

// Spellings that differ only in case are equivalent, so "TypeLib" and "TYPELIB" name one entry in
// a container ordered by this. The comparison ends at the first NUL, which is why LoadFrom refuses
// files that hold one.
bool NoCaseLess::operator()(const std::string& a, const std::string& b) const {
  return strcasecmp(a.c_str(), b.c_str()) < 0;
}

namespace {

// The inverse of Unquote: a quote or backslash gets a backslash before it, so C:\a is written as
// "C:\\a".
std::string Quote(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

// Reads a quoted string starting at line[pos] (the opening quote); false when malformed.
bool Unquote(const std::string& line, size_t& pos, std::string* out) {
  if (pos >= line.size() || line[pos] != '"') return false;
  out->clear();
  for (++pos; pos < line.size(); ++pos) {
    char c = line[pos];
    // A backslash makes the next character literal whatever it is, so \n gives the letter n. One
    // at the end of the line is malformed.
    if (c == '\\') {
      if (++pos >= line.size()) return false;
      out->push_back(line[pos]);
    } else if (c == '"') {
      // pos is left just after the closing quote, where Parse goes on to look for '=' or the end
      // of the line.
      ++pos;
      return true;
    } else {
      out->push_back(c);
    }
  }
  return false;
}

// Refuses empty path components (a leading, trailing or doubled backslash) and the brackets that
// delimit a section line.
bool ValidKeyPath(const std::string& p) {
  if (p.empty() || p.front() == '\\' || p.back() == '\\') return false;
  if (p.find("\\\\") != std::string::npos) return false;
  // Unsigned, so bytes from 0x80 up pass; as negative chars they would count as control
  // characters.
  for (unsigned char c : p)
    if (c < 0x20 || c == '[' || c == ']') return false;
  return true;
}

}  // namespace

bool Registry::Parse(const std::string& text, int* badLine) {
  keys_.clear();
  std::istringstream in(text);
  std::string line, current;
  bool inKey = false;
  int number = 0;
  // A failed parse leaves the registry empty rather than half filled. Line numbers count from 1.
  auto fail = [&] {
    if (badLine) *badLine = number;
    keys_.clear();
    return false;
  };
  while (std::getline(in, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t b = line.find_first_not_of(" \t");
    // Comments are not stored, so those in the file are gone after the next RegistryUpdate
    // rewrites it.
    if (b == std::string::npos || line[b] == ';') continue;
    if (line[b] == '[') {
      // The last ']' closes the section and only blanks may follow. "[a]b]" therefore yields the
      // path "a]b", which ValidKeyPath refuses.
      size_t e = line.rfind(']');
      if (e == std::string::npos || e <= b + 1 || line.find_first_not_of(" \t", e + 1) != std::string::npos)
        return fail();
      current = line.substr(b + 1, e - b - 1);
      if (!ValidKeyPath(current)) return fail();
      CreateKey(current);
      inKey = true;
      continue;
    }
    if (!inKey) return fail();
    std::string name, value;
    size_t pos = b;
    // '@' leaves name empty, which is how the default value is stored. A quoted empty name is
    // refused, so the default has one spelling.
    if (line[pos] == '@') {
      ++pos;
    } else if (!Unquote(line, pos, &name) || name.empty()) {
      return fail();
    }
    if (pos >= line.size() || line[pos] != '=') return fail();
    ++pos;
    if (!Unquote(line, pos, &value)) return fail();
    if (line.find_first_not_of(" \t", pos) != std::string::npos) return fail();
    // A name given twice in a key keeps the later value.
    keys_[current].values[name] = value;
  }
  return true;
}

std::string Registry::Serialize() const {
  std::string out = "; Yorozu class registry. Written by registration; edit with care.\n";
  // Keys without values get a section too, so they still exist after the file is read back.
  for (const auto& [path, key] : keys_) {
    out += "\n[" + path + "]\n";
    auto def = key.values.find("");
    if (def != key.values.end()) out += "@=" + Quote(def->second) + "\n";
    for (const auto& [name, value] : key.values)
      if (!name.empty()) out += Quote(name) + "=" + Quote(value) + "\n";
  }
  return out;
}

// For "a\b\c" this makes "a", "a\b" and then the key itself. operator[] leaves the values of
// existing keys alone.
void Registry::CreateKey(const std::string& path) {
  for (size_t pos = path.find('\\'); pos != std::string::npos; pos = path.find('\\', pos + 1))
    keys_[path.substr(0, pos)];
  keys_[path];
}

void Registry::SetValue(const std::string& path, const std::string& name,
                        const std::string& value) {
  CreateKey(path);
  keys_[path].values[name] = value;
}

bool Registry::DeleteTree(const std::string& path) {
  bool found = false;
  for (auto it = keys_.begin(); it != keys_.end();) {
    const std::string& k = it->first;
    // The character after the prefix must be a backslash, so deleting "a\b" takes "a\b\c" but not
    // "a\bc".
    bool below = k.size() > path.size() && k[path.size()] == '\\' &&
                 strncasecmp(k.c_str(), path.c_str(), path.size()) == 0;
    if (below || strcasecmp(k.c_str(), path.c_str()) == 0) {
      it = keys_.erase(it);
      found = true;
    } else {
      ++it;
    }
  }
  return found;
}

// Null means the key or the value is absent; an empty value gives a pointer to an empty string.
// The pointer goes into the registry's own storage, so it must not be used after that value is
// deleted or the registry is parsed again.
const std::string* Registry::GetValue(const std::string& path, const std::string& name) const {
  auto k = keys_.find(path);
  if (k == keys_.end()) return nullptr;
  auto v = k->second.values.find(name);
  return v == k->second.values.end() ? nullptr : &v->second;
}

bool Registry::KeyExists(const std::string& path) const { return keys_.count(path) != 0; }

// A variable set to an empty string counts as unset. With only HOME=/h set, the result is
// /h/.local/share/yorozu/registry.
std::string RegistryPath() {
  if (const char* p = getenv("YOROZU_REGISTRY"); p && *p) return p;
  std::string base;
  if (const char* x = getenv("XDG_DATA_HOME"); x && *x) {
    base = x;
  } else {
    const char* home = getenv("HOME");
    base = std::string(home && *home ? home : "/tmp") + "/.local/share";
  }
  return base + "/yorozu/registry";
}

namespace {

bool ReadWhole(const std::string& path, std::string* out, bool* missing) {
  *missing = false;
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *missing = errno == ENOENT;
    return false;
  }
  out->clear();
  char buf[65536];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      close(fd);
      return false;
    }
    if (n == 0) break;
    out->append(buf, static_cast<size_t>(n));
  }
  close(fd);
  return true;
}

// Reads and parses the file at path; when it is damaged, *why (if given) says where.
HRESULT LoadFrom(const std::string& path, Registry* out, std::string* why = nullptr) {
  std::string text;
  bool missing;
  if (!ReadWhole(path, &text, &missing)) {
    if (missing) {
      // No file yet is an empty registry, not an error. Parsing empty text also clears whatever
      // *out held.
      out->Parse("", nullptr);
      return S_OK;
    }
    if (why) *why = path + ": " + strerror(errno);
    return REGDB_E_READREGDB;
  }
  // Checked before Parse, because names and paths are compared as C strings and would be cut at
  // the NUL.
  if (size_t nul = text.find('\0'); nul != std::string::npos) {
    if (why) {
      long line = 1 + static_cast<long>(std::count(text.begin(), text.begin() + static_cast<long>(nul), '\n'));
      *why = path + ": line " + std::to_string(line) + " holds a NUL byte";
    }
    return REGDB_E_READREGDB;
  }
  int badLine = 0;
  if (!out->Parse(text, &badLine)) {
    if (why) *why = path + ": line " + std::to_string(badLine) + " is damaged";
    return REGDB_E_READREGDB;
  }
  return S_OK;
}

// For /a/b/registry this makes /a and /a/b; the last component is the file itself. Results are
// ignored since the directories mostly exist, and a real failure shows when WithLock opens its
// lock file.
void MakeParents(const std::string& path) {
  for (size_t pos = path.find('/', 1); pos != std::string::npos; pos = path.find('/', pos + 1))
    mkdir(path.substr(0, pos).c_str(), 0755);
}

bool WriteAll(int fd, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    // write may take only part of the data, so the loop continues from what is done.
    ssize_t n = write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

std::string SystemRegistryPath() {
  if (const char* p = getenv("YOROZU_SYSTEM_REGISTRY"); p && *p) return p;
  // Its address lies in the module that holds this code, so ModulePathOf finds that module's file.
  // The registry is looked for beside it.
  static const int anchor = 0;
  std::string self = ModulePathOf(&anchor);
  return self.empty() ? std::string() : DirectoryOf(self) + "registry";
}

HRESULT RegistryLoad(Registry* out) { return LoadFrom(RegistryPath(), out); }

HRESULT RegistryLoadSystem(Registry* out) {
  const std::string path = SystemRegistryPath();
  if (path.empty()) {
    out->Parse("", nullptr);
    return S_OK;
  }
  return LoadFrom(path, out);
}

std::string RegistryDamage() {
  Registry reg;
  std::string why;
  // A file that exists but cannot be read is reported too, not only one that fails to parse.
  return LoadFrom(RegistryPath(), &reg, &why) == REGDB_E_READREGDB ? why : std::string();
}

namespace {

// Runs work with the registry's lock file held exclusively.
HRESULT WithLock(const std::string& path, const std::function<HRESULT()>& work) {
  MakeParents(path);
  // The lock is on a file of its own because RegistryUpdate replaces the registry by rename; a
  // lock on the registry would stay with the replaced file.
  int lock = open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (lock < 0) return REGDB_E_WRITEREGDB;
  while (flock(lock, LOCK_EX) != 0) {
    if (errno != EINTR) {
      close(lock);
      return REGDB_E_WRITEREGDB;
    }
  }
  // work must not take this lock again, for instance by calling RegistryUpdate from an edit: the
  // second open would wait for the first forever.
  HRESULT hr = work();
  flock(lock, LOCK_UN);
  close(lock);
  return hr;
}

}  // namespace

HRESULT RegistrySetAsideDamaged(std::string* movedTo) {
  const std::string path = RegistryPath();
  return WithLock(path, [&]() -> HRESULT {
    Registry reg;
    // Checked under the lock, since another process may have moved or replaced the file meanwhile.
    // A missing file also gives S_FALSE.
    if (LoadFrom(path, &reg) != REGDB_E_READREGDB) return S_FALSE;
    // A name not taken yet: PATH.damaged, PATH.damaged.2, ... (never over an earlier one).
    for (int n = 1; n < 1000; ++n) {
      std::string aside = path + ".damaged" + (n == 1 ? "" : "." + std::to_string(n));
      // link fails with EEXIST when the name is taken, where rename would replace the earlier
      // file.
      if (link(path.c_str(), aside.c_str()) == 0) {
        if (unlink(path.c_str()) != 0) {
          // Takes the new name back, so a failure leaves the registry only under its own path.
          unlink(aside.c_str());
          return REGDB_E_WRITEREGDB;
        }
        if (movedTo) *movedTo = aside;
        return S_OK;
      }
      if (errno != EEXIST) return REGDB_E_WRITEREGDB;
    }
    return REGDB_E_WRITEREGDB;
  });
}

HRESULT RegistryUpdate(const std::function<HRESULT(Registry&)>& edit) {
  const std::string path = RegistryPath();
  return WithLock(path, [&]() -> HRESULT {
    Registry reg;
    HRESULT hr = LoadFrom(path, &reg);
    // A damaged registry is neither edited nor overwritten, and a failed edit leaves the file as
    // it was.
    if (SUCCEEDED(hr)) hr = edit(reg);
    if (SUCCEEDED(hr)) {
      // In the registry's own directory, so the rename stays within one file system and readers,
      // who take no lock, see the old file or the new one whole.
      std::string tmp = path + ".new." + std::to_string(getpid());
      int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      // Synced before the rename, so that the registry's name does not come to stand for data not
      // yet on disk after a crash.
      bool ok = fd >= 0 && WriteAll(fd, reg.Serialize()) && fsync(fd) == 0;
      // close comes first in the condition so that it runs even when writing failed.
      if (fd >= 0) ok = close(fd) == 0 && ok;
      if (ok) ok = rename(tmp.c_str(), path.c_str()) == 0;
      if (!ok) {
        unlink(tmp.c_str());
        hr = REGDB_E_WRITEREGDB;
      }
    }
    return hr;
  });
}

namespace {

// The marshaler of automation-compatible interfaces.
constexpr const char* kPSOAInterface = "{00020424-0000-0000-C000-000000000046}";

std::string GuidText(const GUID& g) {
  // 38 characters with braces and hyphens, and the terminating NUL.
  char text[39];
  GuidToString(g, text);
  return text;
}

}  // namespace

// Changes only reg in memory; it reaches the file when run as an edit of RegistryUpdate.
HRESULT RegisterTypeLibrary(Registry& reg, const std::string& path, const TypeLibRegistration& lib) {
  const std::string libid = GuidText(*lib.libid);
  const std::string key = "TypeLib\\" + libid + "\\1.0";
  reg.SetValue(key, "", lib.help);
  reg.SetValue(key + "\\0\\linux64", "", path);
  reg.SetValue(key + "\\FLAGS", "", "0");
  reg.SetValue(key + "\\HELPDIR", "", DirectoryOf(path));
  for (int i = 0; i < lib.interfaceCount; ++i) {
    const std::string iface = "Interface\\" + GuidText(*lib.interfaces[i].iid);
    reg.SetValue(iface, "", lib.interfaces[i].name);
    reg.SetValue(iface + "\\ProxyStubClsid32", "", kPSOAInterface);
    reg.SetValue(iface + "\\TypeLib", "", libid);
    // Must match the "1.0" in the library's key above, since the two together lead from an
    // interface to its library.
    reg.SetValue(iface + "\\TypeLib", "Version", "1.0");
  }
  return S_OK;
}

HRESULT RegisteredTypeInfo(const GUID&, LCID, const IID&, ITypeInfo** out) {
  constexpr HRESULT kLibNotRegistered = static_cast<HRESULT>(0x8002801DU);  // TYPE_E_LIBNOTREGISTERED
  if (out) *out = nullptr;
  return kLibNotRegistered;
}
