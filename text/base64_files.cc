// The file modes of Base64.
#include "text/base64_files.h"

#include <cstring>
#include <memory>

#include "core/mapped_text_file.h"
#include "platform/fileapi.h"
#include "platform/filetype.h"
#include "platform/owned.h"

namespace {

constexpr size_t kLineInput = 51;   // bytes encoded into one line
constexpr size_t kLineChars = 68;   // their Base64 characters
constexpr size_t kOutputBuffer = 256 * 1024;
// A line up to this long is decoded in one call; a longer one in pieces of this many
// alphabet characters (a multiple of 4, so each piece ends on a group boundary).
constexpr size_t kPieceChars = 64 * 1024;

// The output file, written through a fixed buffer.
class BufferedOutputFile {
 public:
  BufferedOutputFile() : buffer_(new char[kOutputBuffer]) {}

  // Opens or creates path for writing and empties it (the null device needs no
  // emptying). Fails when it cannot be opened or is the same file as input (writing
  // would cut the file being read).
  bool Open(const char* path, HANDLE input) {
    path_ = path;
    handle_.reset(CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!handle_.valid()) return false;
    regular_ = GetFileType(handle_.get()) == FILE_TYPE_DISK;
    if (IsSameFile(handle_.get(), input) || (regular_ && !SetEndOfFile(handle_.get()))) {
      handle_.reset();
      return false;
    }
    return true;
  }

  // At least n bytes (n <= kOutputBuffer) of room at the end of the buffer.
  char* Room(size_t n) {
    if (kOutputBuffer - used_ < n) Flush();
    return buffer_.get() + used_;
  }
  void Commit(size_t n) { used_ += n; }
  bool failed() const { return failed_; }

  // Writes what is left and closes; false when any write failed, and then the output,
  // which holds only part of the result, is deleted (a regular file only).
  bool Finish() {
    Flush();
    handle_.reset();
    if (failed_ && regular_) DeleteFileA(path_);
    return !failed_;
  }

 private:
  void Flush() {
    DWORD written;
    if (used_ && !failed_ && !WriteFile(handle_.get(), buffer_.get(), static_cast<DWORD>(used_), &written, nullptr))
      failed_ = true;
    used_ = 0;
  }

  std::unique_ptr<char[]> buffer_;
  size_t used_ = 0;
  UniqueHandle handle_;
  const char* path_ = nullptr;
  bool failed_ = false;
  bool regular_ = false;
};

// Opens the input; false when it cannot be opened, is empty or cannot be mapped.
bool OpenInput(MappedTextFile& in, const char* path) {
  in.Open(path);
  return in.size > 0 && in.view;
}

enum CharClass : uint8_t { kAlphabet, kBlank, kOther };

// The classes of YzBase64's standard alphabet, for cutting a long line into pieces.
struct Classes {
  CharClass of[256];
  constexpr Classes() : of() {
    for (int c = 0; c < 256; ++c) {
      bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
      of[c] = letter || c == '+' || c == '/' ? kAlphabet
              : c == ' ' || c == '\t' || c == '\v' || c == '\f' ? kBlank
                                                                 : kOther;
    }
  }
};
constexpr Classes kClasses;

// Decodes the piece [s, s+n), which holds at most chars alphabet characters, into the
// output.
void DecodePiece(const char* s, size_t n, size_t chars, BufferedOutputFile& out, YzBase64Function coder,
                 int64_t& count) {
  size_t room = chars / 4 * 3 + 3;
  size_t got = coder(YZ_BASE64_DECODE, s, n, out.Room(room), room);
  if (got > room) got = room;  // never trust a count beyond the room given
  out.Commit(got);
  count += static_cast<int64_t>(got);
}

// Decodes one line without its line end. A long line goes in pieces that end on group
// boundaries (blanks between them are skipped by the coder and cost no room); a
// character outside the alphabet ends the line's decoding.
void DecodeLine(const char* s, size_t n, BufferedOutputFile& out, YzBase64Function coder, int64_t& count) {
  if (n <= kPieceChars) {
    DecodePiece(s, n, n, out, coder, count);
    return;
  }
  size_t at = 0;
  while (at < n && !out.failed()) {
    size_t end = at, chars = 0;
    bool stop = false;
    while (end < n && chars < kPieceChars) {
      CharClass c = kClasses.of[static_cast<unsigned char>(s[end++])];
      if (c == kAlphabet) ++chars;
      else if (c == kOther) {
        stop = true;
        break;
      }
    }
    DecodePiece(s + at, end - at, chars, out, coder, count);
    if (stop) return;
    at = end;
  }
}

}  // namespace

int64_t EncodeFileBase64(const char* input, const char* output, YzBase64Function coder) {
  MappedTextFile in;
  if (!OpenInput(in, input)) return kBase64InputFailed;
  if (!coder) return kBase64NoCoder;
  BufferedOutputFile out;
  if (!out.Open(output, in.file.get())) return kBase64OutputFailed;
  const auto* p = reinterpret_cast<const uint8_t*>(in.view);
  uint64_t left = static_cast<uint64_t>(in.size);
  int64_t count = 0;
  while (left && !out.failed()) {
    size_t block = left < kLineInput ? static_cast<size_t>(left) : kLineInput;
    char* line = out.Room(kLineChars + 2);
    size_t got = coder(YZ_BASE64_ENCODE, p, block, line, kLineChars);
    if (got > kLineChars) got = kLineChars;
    line[got] = '\r';
    line[got + 1] = '\n';
    out.Commit(got + 2);
    count += static_cast<int64_t>(got + 2);
    p += block;
    left -= block;
  }
  return out.Finish() ? count : kBase64OutputFailed;
}

int64_t DecodeFileBase64(const char* input, const char* output, YzBase64Function coder) {
  MappedTextFile in;
  if (!OpenInput(in, input)) return kBase64InputFailed;
  if (!coder) return kBase64NoCoder;
  BufferedOutputFile out;
  if (!out.Open(output, in.file.get())) return kBase64OutputFailed;
  const char* s = in.view;
  const char* end = s + in.size;
  int64_t count = 0;
  while (s < end && !out.failed()) {
    const char* e = s;
    while (e < end && *e != '\r' && *e != '\n') ++e;
    if (e > s) DecodeLine(s, static_cast<size_t>(e - s), out, coder, count);
    s = e + 1;  // past one CR or LF; the LF of a CR LF is an empty line
  }
  return out.Finish() ? count : kBase64OutputFailed;
}
