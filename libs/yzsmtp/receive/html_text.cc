// HTML to text: a small scanner, enough for the body of a mail.
#include "libs/yzsmtp/receive/html_text.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace {

// Turns HTML into plain text in one pass over the input, without building a tree. HtmlToText
// copies characters, drops comments, tags and the contents of script and style, and decodes a few
// entities. BreakingTag tells it which tags separate lines, and StartsWithI finds the closing tag
// of a skipped element in any letter case.
bool StartsWithI(const std::string& s, size_t pos, const char* word) {
  size_t n = strlen(word);
  return s.size() - pos >= n && strncasecmp(s.c_str() + pos, word, n) == 0;
}

bool BreakingTag(const std::string& name) {
  static const char* const kTags[] = {"br", "p", "div", "li", "tr", "h1", "h2", "h3", "h4", "h5", "h6",
                                      "table", "blockquote", "pre", "ul", "ol"};
  for (const char* t : kTags)
    if (strcasecmp(name.c_str(), t) == 0) return true;
  return false;
}

}  // namespace

std::string HtmlToText(const std::string& html) {
  std::string out;
  out.reserve(html.size() / 2);
  size_t i = 0;
  while (i < html.size()) {
    char c = html[i];
    if (c == '<') {
      if (html.compare(i, 4, "<!--") == 0) {
        size_t e = html.find("-->", i + 4);
        i = e == std::string::npos ? html.size() : e + 3;
        continue;
      }
      size_t e = html.find('>', i + 1);
      if (e == std::string::npos) break;
      size_t n = i + 1;
      if (n < e && html[n] == '/') ++n;
      size_t ns = n;
      while (n < e && (isalnum(static_cast<unsigned char>(html[n])))) ++n;
      std::string name = html.substr(ns, n - ns);
      bool closing = html[i + 1] == '/';
      if (!closing && (strcasecmp(name.c_str(), "script") == 0 || strcasecmp(name.c_str(), "style") == 0)) {
        std::string end = "</" + name;
        // The content is skipped unparsed up to its own closing tag, so a '<' or '>' in a script
        // is not read as markup.
        size_t k = e + 1;
        while (k < html.size() && !StartsWithI(html, k, end.c_str())) ++k;
        size_t close = html.find('>', k);
        i = close == std::string::npos ? html.size() : close + 1;
        continue;
      }
      // Each br adds a line break, but other breaking tags, opening or closing, add one only where
      // a line is open: "<p>a</p><p>b</p>" gives "a\nb\n".
      if (strcasecmp(name.c_str(), "br") == 0) out.push_back('\n');
      else if (BreakingTag(name) && !out.empty() && out.back() != '\n') out.push_back('\n');
      i = e + 1;
      continue;
    }
    if (c == '&') {
      size_t semi = html.find(';', i + 1);
      // The limit allows nine characters between '&' and ';', so a lone '&' does not pair with a
      // distant semicolon.
      if (semi != std::string::npos && semi - i <= 10) {
        std::string ent = html.substr(i + 1, semi - i - 1);
        const char* rep = nullptr;
        char num[2] = {0, 0};
        if (ent == "amp") rep = "&";
        else if (ent == "lt") rep = "<";
        else if (ent == "gt") rep = ">";
        else if (ent == "quot") rep = "\"";
        else if (ent == "apos") rep = "'";
        else if (ent == "nbsp") rep = " ";
        else if (ent.size() > 1 && ent[0] == '#') {
          long v = ent[1] == 'x' || ent[1] == 'X' ? strtol(ent.c_str() + 2, nullptr, 16) : strtol(ent.c_str() + 1, nullptr, 10);
          // Only ASCII codes are decoded, since one byte suffices for them: "&#65;" becomes 'A',
          // while "&#233;" is copied as written.
          if (v > 0 && v < 0x80) {
            num[0] = static_cast<char>(v);
            rep = num;
          }
        }
        if (rep) {
          out += rep;
          i = semi + 1;
          continue;
        }
      }
    }
    out.push_back(c);
    ++i;
  }
  return out;
}
