// How `yorozu call` prints a value: plain (a string as UTF-8 with a newline, a number in
// decimal, a string array one element a line, a byte array as raw bytes, an array of
// byte arrays one element a line) or as JSON ({"vt":3,"int":N}, {"vt":8,"str":"..."},
// {"vt":8209,"bytes":"hex"}, ...).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/oleauto.h"

// UTF-16 text as UTF-8 (unpaired surrogates become U+FFFD).
std::string BstrToUtf8(const OLECHAR* s, size_t units);

// The JSON form of a value (one level of VT_BYREF is followed).
std::string JsonValue(const VARIANT& v);

// Output to a file descriptor through one large buffer, so that a result of a million
// strings costs a few system calls; each string is converted to UTF-8 in one piece.
class OutputSink {
 public:
  explicit OutputSink(int fd);
  ~OutputSink();  // flushes
  OutputSink(const OutputSink&) = delete;
  OutputSink& operator=(const OutputSink&) = delete;

  void Write(const void* data, size_t n);
  void Text(const char* s);
  void Utf16(const OLECHAR* s, size_t units);  // as UTF-8
  // Writes what is buffered. False once any write has failed.
  bool Flush();
  bool IsTerminal() const { return terminal_; }
  int Descriptor() const { return fd_; }
  // The last byte written, or -1 before any.
  int LastByte() const { return last_; }

 private:
  void Reserve(size_t n);
  void WriteOut(const char* p, size_t n);  // all of it, unless a write fails
  int fd_;
  bool terminal_;
  bool failed_ = false;
  int last_ = -1;
  std::vector<char> buffer_;
  size_t used_ = 0;
};

// Prints a value plainly: text to out; byte arrays to bytes (which may be out itself).
// Raw bytes that end a terminal's output without a line end get one.
void PrintPlain(const VARIANT& v, OutputSink& out, OutputSink& bytes);
