// Resolving the mail library's functions.
#include "siblings/mail.h"

#include <atomic>
#include <mutex>

#include "siblings/loader.h"

const char kMailLibraryMissing[] = "mail library Yzsmtp.dll (libyzsmtp.so) not found";

// ---- Sending mail ----
const SmtpLibrary* SendMailLibrary() {
  // Resolved once and kept; while the library is missing every call looks again.
  static SmtpLibrary table;
  static std::atomic<bool> ready{false};
  static std::mutex lock;
  if (ready.load(std::memory_order_acquire)) return &table;
  std::lock_guard<std::mutex> guard(lock);
  if (ready.load(std::memory_order_relaxed)) return &table;
  SmtpLibrary t{SiblingFunctionAs<YzSendMailFunction>("Yzsmtp.dll", "YzSendMail")};
  if (!t.sendMail) return nullptr;
  table = t;
  ready.store(true, std::memory_order_release);
  return &table;
}
