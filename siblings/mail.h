// The component's binding to the mail library Yzsmtp.dll (libs/yzsmtp/yzsmtp.h): the
// functions that receive mail (POP3, MIME decoding, sorting mail files), typed from the
// library's own declarations so that a changed signature fails the build.
#pragma once

#include <type_traits>

#include "libs/yzsmtp/yzsmtp.h"
#include "siblings/loader.h"

static_assert(std::is_same_v<YzPOP3Function, decltype(&::YzPOP3)>);
static_assert(std::is_same_v<YzMIMEFunction, decltype(&::YzMIME)>);
static_assert(std::is_same_v<YzSortMailFunction, decltype(&::YzSortMail)>);
static_assert(std::is_same_v<YzFreeArrayFunction, decltype(&::YzFreeArray)>);

// The message of a method when the library or one of its functions is missing.
inline constexpr char kMailLibraryMissing[] = "mail library Yzsmtp.dll (libyzsmtp.so) not found";

// Each of the library's functions, or null when the library or the function is missing.
inline YzPOP3Function FindYzPOP3() { return SiblingFunctionAs<YzPOP3Function>("Yzsmtp.dll", "YzPOP3"); }
inline YzMIMEFunction FindYzMIME() { return SiblingFunctionAs<YzMIMEFunction>("Yzsmtp.dll", "YzMIME"); }
inline YzSortMailFunction FindYzSortMail() {
  return SiblingFunctionAs<YzSortMailFunction>("Yzsmtp.dll", "YzSortMail");
}
inline YzFreeArrayFunction FindYzFreeArray() {
  return SiblingFunctionAs<YzFreeArrayFunction>("Yzsmtp.dll", "YzFreeArray");
}

// A string list of the library, cleared, released with YzFreeArray on every path.
class MailList {
 public:
  explicit MailList(YzFreeArrayFunction release) : release_(release) {}
  ~MailList() {
    if (release_) release_(&list_);
  }
  MailList(const MailList&) = delete;
  MailList& operator=(const MailList&) = delete;

  YzMailList* get() { return &list_; }
  // The strings the library put in, never more than the record holds.
  int32_t count() const {
    return list_.count < 0 ? 0 : list_.count > YZ_MAIL_LIST_MAX ? YZ_MAIL_LIST_MAX : list_.count;
  }
  const char* at(int32_t i) const { return list_.strings[i] ? list_.strings[i] : ""; }

 private:
  YzFreeArrayFunction release_;
  YzMailList list_{};
};
