// Filling the string lists of the receiving functions (YzMailList of yzsmtp.h).
#pragma once

#include <cstddef>
#include <string>

#include "libs/yzsmtp/yzsmtp.h"

// Appends a malloc'd copy of text[0..size) and a NUL. False when the list is full or
// memory cannot be had (nothing added).
bool AddMailString(YzMailList* list, const char* text, size_t size);
inline bool AddMailString(YzMailList* list, const std::string& s) {
  return AddMailString(list, s.data(), s.size());
}

// Copies text into a message buffer of YZ_MAIL_MESSAGE_SIZE bytes (cut, NUL-terminated).
void SetMailMessage(char* message, const std::string& text);
