// FTP replies: the parser of reply lines (one reply of one or more lines) and of the
// passive-mode answers. Pure functions over bytes, so that they can be fuzzed.
#pragma once

#include <cstddef>
#include <string>

namespace yzsmtp {

// One reply, fed line by line (each without its line end). A reply starts with three
// digits, the first 1-5, then a space, a '-' (more lines follow, until a line that
// starts with the same digits and a space) or nothing. The text keeps the lines joined
// by CR LF, cut at kTextMax bytes.
class ReplyParser {
 public:
  static constexpr size_t kTextMax = 8191;
  enum Step { kMore, kDone, kMalformed };

  Step Line(const char* line, size_t length);
  int code() const { return code_; }
  const std::string& text() const { return text_; }
  void Reset() {
    code_ = 0;
    multi_ = false;
    text_.clear();
  }

 private:
  void Append(const char* line, size_t length);
  int code_ = 0;
  bool multi_ = false;
  std::string text_;
};

// The port of a 229 reply ("... (|||port|)"), or -1 when there is none in 1-65535.
int ParseEpsv(const std::string& text);
// The address "h1.h2.h3.h4" and port of a 227 reply ("... (h1,h2,h3,h4,p1,p2)", the
// parentheses optional); false unless there are six numbers of 0-255 and a port above 0.
bool ParsePasv(const std::string& text, std::string* address, int* port);

}  // namespace yzsmtp
