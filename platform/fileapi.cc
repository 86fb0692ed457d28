// Files and mappings over POSIX calls.
#include "platform/fileapi.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/sysmacros.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "platform/border.h"

namespace {

// Owns the descriptor: deleting the object, as CloseHandle does, closes it.
struct FileObject final : KernelObject {
  explicit FileObject(int descriptor) : fd(descriptor) {}
  ~FileObject() override { close(fd); }
  int Descriptor() const override { return fd; }
  int fd;
};

// Holds a descriptor of its own, so the file handle it was made from may be closed first.
struct MappingObject final : KernelObject {
  MappingObject(int descriptor, uint64_t bytes) : fd(descriptor), size(bytes) {}
  ~MappingObject() override { close(fd); }
  int fd;
  uint64_t size;
};

// Views and their lengths, since munmap needs the length that UnmapViewOfFile lacks.
std::mutex viewsLock;
// Built on first use. Callers hold viewsLock for as long as they use the map or an iterator into
// it.
std::map<const void*, size_t>& Views() {
  static std::map<const void*, size_t> views;
  return views;
}

// Whether an open file is one that CreateFileA hands out: a regular file, or the null
// device (outputs thrown away; read, it is empty). FIFOs, sockets, terminals and other
// devices would block or never end, and are no "file" to the methods.
bool OpensAsFile(const struct stat& st) {
  if (S_ISREG(st.st_mode)) return true;
  return S_ISCHR(st.st_mode) && st.st_rdev == makedev(1, 3);
}

// Gives -1 for a value that is no handle, so callers need just the one test for fd < 0.
int FileDescriptor(HANDLE h) {
  KernelObject* o = ObjectOf(h);
  return o ? o->Descriptor() : -1;
}

}  // namespace

// Both "no handle" values are filtered here, since neither may be dereferenced. Any other value is
// taken for a live KernelObject.
KernelObject* ObjectOf(HANDLE h) {
  if (!h || h == INVALID_HANDLE_VALUE) return nullptr;
  return static_cast<KernelObject*>(h);
}

HANDLE HandleOf(KernelObject* object) { return object; }

BOOL CloseHandle(HANDLE h) {
  KernelObject* o = ObjectOf(h);
  if (!o) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // The destructor closes the descriptor; the handle value dangles from here on.
  delete o;
  return TRUE;
}

HANDLE CreateFileA(const char* name, DWORD access, DWORD share, void* security,
                   DWORD creation, DWORD flags, HANDLE templateFile) {
  if (!name || !*name) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  // The open never waits (a FIFO without a peer); the kind is checked before use.
  int oflags = O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
  // Either write right is enough. Without one the file opens read-only, even when access is 0.
  const bool writes = access & (GENERIC_WRITE | FILE_APPEND_DATA);
  if ((access & GENERIC_READ) && writes) oflags |= O_RDWR;
  else if (writes) oflags |= O_WRONLY;
  else oflags |= O_RDONLY;
  if (access & FILE_APPEND_DATA) oflags |= O_APPEND;
  switch (creation) {
    // O_EXCL makes an existing file an error instead of opening it.
    case CREATE_NEW: oflags |= O_CREAT | O_EXCL; break;
    case CREATE_ALWAYS: oflags |= O_CREAT | O_TRUNC; break;
    case OPEN_EXISTING: break;
    case OPEN_ALWAYS: oflags |= O_CREAT; break;
    case TRUNCATE_EXISTING: oflags |= O_TRUNC; break;
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return INVALID_HANDLE_VALUE;
  }
  if (flags & FILE_FLAG_OPEN_REPARSE_POINT) oflags |= O_NOFOLLOW;
  // Counts only when the open creates the file; the umask still takes bits away.
  mode_t mode = (flags & FILE_ATTRIBUTE_TEMPORARY) ? 0600 : 0666;
  const std::string systemName = ToSystemText(name);
  int fd;
  do {
    fd = open(systemName.c_str(), oflags, mode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    // With O_NOFOLLOW a symbolic link as last component fails with ELOOP, which is reported as a
    // refusal.
    SetLastError(errno == ELOOP ? ERROR_ACCESS_DENIED : Win32ErrorFromErrno(errno));
    return INVALID_HANDLE_VALUE;
  }
  struct stat st;
  // The check looks at the open descriptor, not the path, so it judges the very file that will be
  // used.
  if (fstat(fd, &st) != 0 || !OpensAsFile(st)) {
    close(fd);
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  // O_NONBLOCK was for the open alone; it is taken off so that later reads and writes wait as
  // usual.
  const int fl = fcntl(fd, F_GETFL);
  if (fl >= 0) fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
  auto* o = new (std::nothrow) FileObject(fd);
  if (!o) {
    // No object owns the descriptor yet, so it has to be closed by hand.
    close(fd);
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return INVALID_HANDLE_VALUE;
  }
  SetLastError(ERROR_SUCCESS);
  return HandleOf(o);
}

BOOL ReadFile(HANDLE h, void* buffer, DWORD toRead, DWORD* read, void* overlapped) {
  if (read) *read = 0;
  int fd = FileDescriptor(h);
  if (fd < 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  ssize_t n;
  do {
    // One successful read is enough: fewer bytes than asked is a success, and 0 means the end of
    // the file.
    n = ::read(fd, buffer, toRead);
  } while (n < 0 && errno == EINTR);
  if (n < 0) {
    SetLastError(Win32ErrorFromErrno(errno));
    return FALSE;
  }
  if (read) *read = static_cast<DWORD>(n);
  return TRUE;
}

BOOL WriteFile(HANDLE h, const void* buffer, DWORD toWrite, DWORD* written, void* overlapped) {
  if (written) *written = 0;
  int fd = FileDescriptor(h);
  if (fd < 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  const char* p = static_cast<const char*>(buffer);
  DWORD done = 0;
  // A short write goes on where it stopped: if 4 of 10 bytes were taken, the next call offers 6
  // from p + 4.
  while (done < toWrite) {
    ssize_t n = ::write(fd, p + done, toWrite - done);
    if (n < 0 && errno == EINTR) continue;
    // A write of 0 bytes counts as a failure, or the loop might never end. The caller still learns
    // how many bytes went out.
    if (n <= 0) {
      SetLastError(n < 0 ? Win32ErrorFromErrno(errno) : ERROR_ACCESS_DENIED);
      if (written) *written = done;
      return FALSE;
    }
    done += static_cast<DWORD>(n);
  }
  if (written) *written = done;
  return TRUE;
}

DWORD GetFileSize(HANDLE h, DWORD* high) {
  int fd = FileDescriptor(h);
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return INVALID_FILE_SIZE;
  }
  uint64_t size = static_cast<uint64_t>(st.st_size);
  if (high) *high = static_cast<DWORD>(size >> 32);
  return static_cast<DWORD>(size);
}

BOOL IsSameFile(HANDLE a, HANDLE b) {
  const int fa = FileDescriptor(a), fb = FileDescriptor(b);
  struct stat sa, sb;
  if (fa < 0 || fb < 0 || fstat(fa, &sa) != 0 || fstat(fb, &sb) != 0) return FALSE;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

DWORD SetFilePointer(HANDLE h, LONG distance, LONG* distanceHigh, DWORD method) {
  int fd = FileDescriptor(h);
  if (fd < 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return INVALID_SET_FILE_POINTER;
  }
  // The low half is cast to unsigned so that its sign bit does not spread over the high half: high
  // 1 and low 1 give 4294967297. Without a high half distance keeps its sign, so -5 moves
  // backwards.
  int64_t d = distanceHigh ? (static_cast<int64_t>(*distanceHigh) << 32) | static_cast<uint32_t>(distance)
                           : distance;
  // Any method other than FILE_CURRENT and FILE_END counts from the beginning.
  int whence = method == FILE_CURRENT ? SEEK_CUR : method == FILE_END ? SEEK_END : SEEK_SET;
  off_t pos = lseek(fd, d, whence);
  if (pos < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_SET_FILE_POINTER;
  }
  if (distanceHigh) *distanceHigh = static_cast<LONG>(static_cast<uint64_t>(pos) >> 32);
  // The low half of a valid position can equal INVALID_SET_FILE_POINTER; the cleared error lets
  // callers tell the two apart.
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(pos);
}

BOOL SetEndOfFile(HANDLE h) {
  int fd = FileDescriptor(h);
  if (fd < 0) return FALSE;
  // The current position becomes the file's length, whether that shortens or extends it.
  off_t pos = lseek(fd, 0, SEEK_CUR);
  return pos >= 0 && ftruncate(fd, pos) == 0;
}

BOOL FlushFileBuffers(HANDLE h) {
  int fd = FileDescriptor(h);
  return fd >= 0 && fsync(fd) == 0;
}

HANDLE CreateFileMappingA(HANDLE file, void* security, DWORD protect, DWORD maxHigh,
                          DWORD maxLow, const char* name) {
  int fd = FileDescriptor(file);
  struct stat st;
  // The null device opens as a file but has no contents to map, so the kind is checked again.
  if (fd < 0 || protect != PAGE_READONLY || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  uint64_t size = (static_cast<uint64_t>(maxHigh) << 32) | maxLow;
  if (size == 0) size = static_cast<uint64_t>(st.st_size);
  if (size == 0) {  // Windows cannot map an empty file either
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // The duplicate keeps the file open after the caller closes its handle, and is not passed on
  // through exec.
  int dup = fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (dup < 0) {
    SetLastError(Win32ErrorFromErrno(errno));
    return nullptr;
  }
  auto* o = new (std::nothrow) MappingObject(dup, size);
  if (!o) {
    close(dup);
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  return HandleOf(o);
}

void* MapViewOfFile(HANDLE mapping, DWORD access, DWORD offsetHigh, DWORD offsetLow,
                    size_t bytes) {
  // The cast gives null for a file handle as well as for no handle.
  auto* m = dynamic_cast<MappingObject*>(ObjectOf(mapping));
  uint64_t offset = (static_cast<uint64_t>(offsetHigh) << 32) | offsetLow;
  // mmap needs an offset on a page boundary. An offset below the size also keeps the subtraction
  // below from wrapping.
  if (!m || offset >= m->size || offset % static_cast<uint64_t>(sysconf(_SC_PAGESIZE))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // Zero or too many bytes means up to the end: offset 4096 in a mapping of 4196 bytes gives 100.
  if (bytes == 0 || bytes > m->size - offset) bytes = static_cast<size_t>(m->size - offset);
  void* view = mmap(nullptr, bytes, PROT_READ, MAP_SHARED, m->fd, static_cast<off_t>(offset));
  if (view == MAP_FAILED) {
    SetLastError(Win32ErrorFromErrno(errno));
    return nullptr;
  }
  std::lock_guard<std::mutex> guard(viewsLock);
  Views()[view] = bytes;
  return view;
}

BOOL UnmapViewOfFile(const void* view) {
  size_t bytes;
  {
    std::lock_guard<std::mutex> guard(viewsLock);
    // Only the exact start address of a view is found, not one inside it.
    auto it = Views().find(view);
    if (it == Views().end()) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    bytes = it->second;
    // Erased before munmap: once unmapped, the address may be given to another thread's new view,
    // whose entry must not be lost.
    Views().erase(it);
  }
  return munmap(const_cast<void*>(view), bytes) == 0;
}

DWORD GetFileAttributesA(const char* path) {
  struct stat st;
  if (!path || !*path || stat(ToSystemText(path).c_str(), &st) != 0) {
    // For a null or empty path stat was not called, so errno would be stale.
    SetLastError(path && *path ? Win32ErrorFromErrno(errno) : ERROR_PATH_NOT_FOUND);
    return INVALID_FILE_ATTRIBUTES;
  }
  DWORD a = 0;
  if (S_ISDIR(st.st_mode)) a |= FILE_ATTRIBUTE_DIRECTORY;
  if (!(st.st_mode & S_IWUSR)) a |= FILE_ATTRIBUTE_READONLY;
  // Hidden goes by the text after the last '/'. "." and ".." are directory references, not hidden
  // names.
  const char* base = strrchr(path, '/');
  base = base ? base + 1 : path;
  if (base[0] == '.' && base[1] && strcmp(base, "..") != 0) a |= FILE_ATTRIBUTE_HIDDEN;
  if (!S_ISDIR(st.st_mode)) a |= FILE_ATTRIBUTE_ARCHIVE;
  return a;
}

BOOL DeleteFileA(const char* path) {
  if (!path || unlink(ToSystemText(path).c_str()) != 0) {
    SetLastError(path ? Win32ErrorFromErrno(errno) : ERROR_PATH_NOT_FOUND);
    return FALSE;
  }
  return TRUE;
}

DWORD GetFullPathNameA(const char* name, DWORD size, char* buffer, char** filePart) {
  if (!name || !*name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::string path;
  if (name[0] != '/') {
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd)) {
      SetLastError(Win32ErrorFromErrno(errno));
      return 0;
    }
    // The system's text is converted first, so that both parts of the joined path are in the same
    // encoding.
    path = FromSystemText(cwd, strlen(cwd)) + "/";
  }
  path += name;
  std::vector<std::string> parts;
  // Splits at '/' and keeps a stack of components: "/a/b/../c" pushes a and b, drops b, pushes c
  // and gives "/a/c". The empty pieces from repeated slashes are skipped.
  for (size_t at = 0; at <= path.size();) {
    size_t slash = path.find('/', at);
    if (slash == std::string::npos) slash = path.size();
    std::string part = path.substr(at, slash - at);
    if (part == "..") {
      // At the root there is nothing to drop, so "/../.." ends as "/".
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    at = slash + 1;
  }
  std::string full;
  for (const std::string& part : parts) full += "/" + part;
  if (full.empty() || path.back() == '/') full += "/";
  // A length equal to size is already too long, since the NUL needs a byte: 7 characters need a
  // size of 8.
  if (full.size() >= size || !buffer) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return static_cast<DWORD>(full.size() + 1);
  }
  memcpy(buffer, full.c_str(), full.size() + 1);
  if (filePart) {
    // Always found, since full begins with '/'.
    const size_t slash = full.rfind('/');
    *filePart = slash + 1 < full.size() ? buffer + slash + 1 : nullptr;
  }
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(full.size());
}
