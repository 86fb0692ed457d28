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

// Composes mail (server is not read) into *message (CR LF line ends, headers and
// body) and *envelope. False with a short reason in *error: a CR or LF in a header
// text, a bad address, an unknown code page, an attachment that cannot be read.
// Throws std::bad_alloc when memory runs out.
bool ComposeMail(const YzMail& mail, std::string* message, Envelope* envelope, std::string* error);

}  // namespace yzsmtp
