// The text of an HTML body, for mails that have no plain text part.
#pragma once

#include <string>

// Tags removed; a line break for <br>, and around <p>, <div>, <li>, <tr>, <h1>-<h6>,
// <table>, <blockquote>, <pre>; script and style elements and comments dropped; the
// entities &amp; &lt; &gt; &quot; &apos; &nbsp; and numeric ones below U+0080 decoded
// (others are kept as written, since the text is in a code page, not Unicode).
std::string HtmlToText(const std::string& html);
