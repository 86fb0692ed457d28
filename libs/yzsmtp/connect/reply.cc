// Parsing FTP replies.
#include "libs/yzsmtp/connect/reply.h"

#include <cstring>

namespace yzsmtp {

namespace {

// Reads FTP replies line by line and extracts the data address from the answers to EPSV and PASV.
// ReplyParser::Line takes lines without their line ends and returns kMore until the reply is
// complete; code_, text_ and multi_ carry the state between calls. The two Parse functions work on
// reply text and keep no state.
bool Digit(char c) { return c >= '0' && c <= '9'; }

// Returns 0 for a line that does not start with a code: "220-Hi" gives 220, "2200" gives 0.
int CodeOf(const char* line, size_t length) {
  if (length < 3 || line[0] < '1' || line[0] > '5' || !Digit(line[1]) || !Digit(line[2])) return 0;
  if (length > 3 && line[3] != ' ' && line[3] != '-') return 0;
  return (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
}

}  // namespace

void ReplyParser::Append(const char* line, size_t length) {
  // The line break counts towards kTextMax too. Text beyond the limit is dropped, but Line still
  // follows the reply to its end.
  if (!text_.empty() && text_.size() < kTextMax) text_.append("\r\n", std::min<size_t>(2, kTextMax - text_.size()));
  if (text_.size() < kTextMax) text_.append(line, std::min(length, kTextMax - text_.size()));
}

ReplyParser::Step ReplyParser::Line(const char* line, size_t length) {
  if (!multi_) {
    int code = CodeOf(line, length);
    if (!code) return kMalformed;
    code_ = code;
    text_.clear();
    Append(line, length);
    multi_ = length > 3 && line[3] == '-';
    return multi_ ? kMore : kDone;
  }
  Append(line, length);
  // Inside a 230 reply, "226 x" and "230-x" are both plain text; only "230" alone or followed by a
  // space ends it.
  if (length >= 3 && CodeOf(line, length) == code_ && (length == 3 || line[3] == ' ')) {
    multi_ = false;
    return kDone;
  }
  return kMore;
}

int ParseEpsv(const std::string& text) {
  size_t open = text.find('(');
  if (open == std::string::npos || open + 4 >= text.size()) return -1;
  char d = text[open + 1];  // the delimiter, '|' as a rule
  if (d < 33 || d > 126 || text[open + 2] != d || text[open + 3] != d) return -1;
  long port = 0;
  size_t i = open + 4;
  size_t digits = 0;
  // "(|||6446|)" gives 6446. The limit of six digits keeps port from overflowing, and a seventh
  // digit then fails the delimiter check.
  for (; i < text.size() && Digit(text[i]) && digits < 6; ++i, ++digits) port = port * 10 + (text[i] - '0');
  if (!digits || i >= text.size() || text[i] != d || port < 1 || port > 65535) return -1;
  return static_cast<int>(port);
}

bool ParsePasv(const std::string& text, std::string* address, int* port) {
  // The six numbers start at the first digit after the code.
  size_t i = 3;
  while (i < text.size() && !Digit(text[i])) ++i;
  int n[6];
  for (int k = 0; k < 6; ++k) {
    if (i >= text.size() || !Digit(text[i])) return false;
    long v = 0;
    size_t digits = 0;
    while (i < text.size() && Digit(text[i])) {
      if (++digits > 3) return false;
      v = v * 10 + (text[i++] - '0');
    }
    if (v > 255) return false;
    n[k] = static_cast<int>(v);
    if (k < 5) {
      if (i >= text.size() || text[i] != ',') return false;
      ++i;
    }
  }
  *port = n[4] * 256 + n[5];
  if (*port == 0) return false;
  *address = std::to_string(n[0]) + "." + std::to_string(n[1]) + "." + std::to_string(n[2]) + "." +
             std::to_string(n[3]);
  return true;
}

}  // namespace yzsmtp
