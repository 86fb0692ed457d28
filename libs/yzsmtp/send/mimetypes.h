// Content types of attachments by file name extension, from /etc/mime.types (read
// once per process). Internal to libs/yzsmtp/.
#pragma once

#include <string>

namespace yzsmtp {

// The type for a file name ("report.PDF" -> "application/pdf"), compared without
// regard to case; "application/octet-stream" when the extension is unknown or absent.
std::string ContentTypeOf(const std::string& name);

}  // namespace yzsmtp
