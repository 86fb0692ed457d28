// The string lists of YzPOP3 and YzMIME, and YzFreeArray.
#include "libs/yzsmtp/receive/mail_list.h"

#include <cstdlib>
#include <cstring>

// Fills and frees a caller's fixed-size record of strings: each append hands the list a malloc'd
// copy, which it owns until YzFreeArray releases it.
bool AddMailString(YzMailList* list, const char* text, size_t size) {
  if (!list || list->count < 0 || list->count >= YZ_MAIL_LIST_MAX) return false;
  char* copy = static_cast<char*>(malloc(size + 1));
  if (!copy) return false;
  // With size 0, text may be null; the entry becomes an empty string.
  if (size) memcpy(copy, text, size);
  copy[size] = 0;
  list->strings[list->count++] = copy;
  return true;
}

void SetMailMessage(char* message, const std::string& text) {
  if (!message) return;
  size_t n = text.size() < YZ_MAIL_MESSAGE_SIZE - 1 ? text.size() : YZ_MAIL_MESSAGE_SIZE - 1;
  memcpy(message, text.data(), n);
  message[n] = 0;
}

extern "C" void YzFreeArray(YzMailList* list) {
  if (!list) return;
  int32_t n = list->count;
  // All slots are then visited, so unfilled ones must be null.
  if (n < 0 || n > YZ_MAIL_LIST_MAX) n = YZ_MAIL_LIST_MAX;  // a stray count frees what is there
  for (int32_t i = 0; i < n; ++i) {
    free(list->strings[i]);
    // Nulled so that a second call frees nothing twice.
    list->strings[i] = nullptr;
  }
  list->count = 0;
}
