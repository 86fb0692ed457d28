// Mail addresses of an outgoing mail: the sender and the recipients as the caller
// writes them (UTF-8 text), parsed into display names and addresses. Internal to
// libs/yzsmtp/; the forms are those of yzsmtp.h.
#pragma once

#include <string>
#include <vector>

namespace yzsmtp {

struct Mailbox {
  std::string name;     // the display name, UTF-8, possibly empty
  std::string address;  // local@domain
};

enum class Field { kTo, kCc, kBcc };

struct Recipient {
  Field field;
  Mailbox box;
};

// "ADDRESS", "NAME <ADDRESS>" or "\"NAME\" <ADDRESS>". False with the reason in *error.
bool ParseMailbox(const std::string& text, const char* what, Mailbox* out, std::string* error);

// Recipients separated by ',' or ';' (outside quotes and <>), each optionally after
// "to:", "cc:" or "bcc:". At least one. False with the reason in *error.
bool ParseRecipients(const std::string& text, std::vector<Recipient>* out, std::string* error);

// The domain of an address (after its '@').
std::string DomainOf(const std::string& address);

}  // namespace yzsmtp
