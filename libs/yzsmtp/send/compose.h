// Composing an outgoing mail: from the caller's texts (yzsmtp.h's YzMail) to the
// message bytes and the envelope. Internal to libs/yzsmtp/; the transport is smtp.cc.
#pragma once

#include <string>
#include <vector>

#include "libs/yzsmtp/yzsmtp.h"

namespace yzsmtp {

struct Envelope {
  std::string from;                     // the sender's address
  std::vector<std::string> recipients;  // To, Cc and Bcc addresses, in order
};

// A composed message (CR LF line ends, headers and body), handed out piece by piece:
// attachments stay open files, read and Base64-encoded as the message is read, so a
// large attachment is never held whole in memory.
class Message {
 public:
  Message() = default;
  ~Message();
  Message(const Message&) = delete;
  Message& operator=(const Message&) = delete;

  // Copies the next bytes, at most cap, into buf: their count, 0 at the end; -1 when
  // an attachment cannot be read (the reason in *error).
  long Read(char* buf, size_t cap, std::string* error);

  // For ComposeMail: text, and an open regular file (owned from now on; shown names it).
  void AddText(std::string text);
  void AddFile(int fd, std::string shown);

 private:
  struct Piece {
    std::string text;
    int fd = -1;
  };
  std::vector<Piece> pieces_;
  size_t index_ = 0, offset_ = 0;
  std::string encoded_;  // Base64 lines of the current attachment's last chunk
  size_t encodedOffset_ = 0;
  std::string raw_;
};

// Composes mail (server is not read) into *message and *envelope. False with a short
// reason in *error: a CR or LF in a header text, a bad address, an unknown code page,
// an attachment that is missing, unreadable or not a regular file.
// Throws std::bad_alloc when memory runs out.
bool ComposeMail(const YzMail& mail, Message* message, Envelope* envelope, std::string* error);

}  // namespace yzsmtp
