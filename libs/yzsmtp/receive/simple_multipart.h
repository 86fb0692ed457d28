// The parts of a multipart mail held in memory, split without GMime where the mail is
// plainly well formed: one level of parts under a multipart (not digest) whose boundary
// is a plain parameter, delimiter lines exactly "--B" and "--B--", a closing one, every
// header of fields ended by an empty line, at most one Content-Type, -Disposition and
// -Transfer-Encoding a part, no part a multipart or a message, contents in Base64 or not
// encoded. Any other mail gives false and is left to GMime, so that what is given here
// is what GMime's parse gives.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "libs/yzsmtp/receive/header_text.h"

struct SimplePart {
  std::string type, disposition;  // the raw fields, "" when absent
  bool base64 = false;            // else the content is the bytes themselves
  const char* content = nullptr;  // the content as written, within the mail
  size_t size = 0;
};

// mail[0..size): the whole mail; top, headerStart, headerEnd: what ParseHeaderBlock gave
// for it.
bool SplitSimpleMultipart(const char* mail, size_t size, const std::vector<HeaderField>& top, size_t headerStart,
                          size_t headerEnd, std::vector<SimplePart>* parts);
