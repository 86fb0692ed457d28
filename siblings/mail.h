// The component's binding to the mail and socket library Yzsmtp.dll: its functions,
// resolved beside libyorozu.so on first use.
//
//   const SmtpLibrary* smtp = SendMailLibrary();
//   if (!smtp) -> the method's error path (kMailLibraryMissing)
//   char msg[YZ_SENDMAIL_MSG_SIZE];
//   int sent = smtp->sendMail(server, to, from, subj, body, files, msg, codepage);
#pragma once

#include "libs/yzsmtp/yzsmtp.h"

// The message a method reports when the library or one of its functions is missing.
extern const char kMailLibraryMissing[];

// ---- Sending mail ----
struct SmtpLibrary {
  YzSendMailFunction sendMail;
};

// The sending functions, all resolved; null when the library cannot be loaded or lacks
// one of them (a later call tries again). The table lives for the process.
const SmtpLibrary* SendMailLibrary();
