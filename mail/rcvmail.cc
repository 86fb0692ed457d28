// RcvMail: fetching mail from a POP3 server into a directory, through the mail library
// (siblings/mail.h; the server text and the commands: libs/yzsmtp/yzsmtp.h).
#include <cstring>
#include <vector>

#include "core/boundary.h"
#include "core/objects.h"
#include "siblings/mail.h"

namespace {

constexpr size_t kMessageSize = 80;
static_assert(kMessageSize <= YZ_MAIL_MESSAGE_SIZE);

}  // namespace

// The saved files' paths (or the listing) as a string array; a failure's reason as a
// string.
HRESULT Yorozu::RcvMail(BSTR svname, BSTR user, BSTR pass, BSTR command, BSTR dirname, VARIANT* pVal) {
  const UINT cp = CodePageValue();
  NarrowArg server(svname, cp), name(user, cp), password(pass, cp), cmd(command, cp), dir(dirname, cp);
  YzPOP3Function pop3 = FindYzPOP3();
  YzFreeArrayFunction release = FindYzFreeArray();
  if (!pop3 || !release) {
    ErrorTextResult(pVal, kMailLibraryMissing, cp);
    return S_OK;
  }
  MailList list(release);
  char message[YZ_MAIL_MESSAGE_SIZE] = "";
  const int32_t rc = pop3(server.text(), name.text(), password.text(), cmd.text(), dir.text(), list.get(), message);
  if (rc < 1) {
    message[kMessageSize - 1] = 0;
    ErrorTextResult(pVal, message, cp);
    return S_OK;
  }
  std::vector<TextPiece> pieces;
  for (int32_t i = 0; i < list.count(); ++i) pieces.push_back({list.at(i), strlen(list.at(i))});
  return StringArrayResult(pVal, pieces.data(), pieces.size(), cp);
}
