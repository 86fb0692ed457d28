// The words of the server text (see server.h), header-only: the component and the spool
// program, which do not link server.cc, must split the text as the library does.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace yzsmtp {

// Words separated by spaces or TABs; "..." groups (the quotes removed). An unclosed
// quote gives false, with the words so far and the unclosed one in *words.
inline bool ServerWords(const char* s, std::vector<std::string>* words) {
  while (*s) {
    while (*s == ' ' || *s == '\t') ++s;
    if (!*s) break;
    std::string w;
    bool quoted = false;
    while (*s && (quoted || (*s != ' ' && *s != '\t'))) {
      if (*s == '"') quoted = !quoted;
      else w.push_back(*s);
      ++s;
    }
    words->push_back(std::move(w));
    if (quoted) return false;
  }
  return true;
}

// Whether the text gives a password in the clear (password=), in any word, so that
// not even a malformed text with one is stored.
inline bool ServerTextHoldsPassword(const char* text) {
  std::vector<std::string> words;
  ServerWords(text ? text : "", &words);
  for (const std::string& w : words)
    if (w.compare(0, 9, "password=") == 0) return true;
  return false;
}

}  // namespace yzsmtp
