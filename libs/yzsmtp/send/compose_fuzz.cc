// Fuzz target of composing a mail: any server text, addresses, subject and body, in
// CP932 or UTF-8. YzSendMail parses the server text and refuses the recipient list
// (it ends in an address without '@') before anything connects; YzComposeMail writes
// the message, which must end every line with CR LF, keep lines within 998 bytes and
// start every header line with a field name or folding white space.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "libs/yzsmtp/yzsmtp.h"

namespace {

void Check(const std::string& m) {
  bool head = true;
  size_t start = 0;
  while (start < m.size()) {
    size_t end = m.find("\r\n", start);
    if (end == std::string::npos) end = m.size();
    std::string line = m.substr(start, end - start);
    if (line.find('\r') != std::string::npos || line.find('\n') != std::string::npos) abort();
    if (line.size() > 998) abort();
    if (head && line.empty()) head = false;
    else if (head && line[0] != ' ' && line[0] != '\t' && line.find(':') == std::string::npos) abort();
    start = end + 2;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static const std::string dir = [] {
    char tmpl[] = "/tmp/yz-compose-fuzz-XXXXXX";
    return std::string(mkdtemp(tmpl) ? tmpl : "/tmp");
  }();
  unsigned codepage = data[0] & 1 ? 65001 : 932;
  // Fields separated by NUL: server, to, from, subject, body.
  std::vector<std::string> f(5);
  size_t k = 0;
  for (size_t i = 1; i < size; ++i) {
    if (data[i] == 0 && k + 1 < f.size()) ++k;
    else if (data[i] != 0) f[k].push_back(static_cast<char>(data[i]));
  }
  char msg[YZ_SENDMAIL_MSG_SIZE];
  std::string to = f[1] + ", nobody";
  if (YzSendMail(f[0].c_str(), to.c_str(), f[2].c_str(), f[3].c_str(), f[4].c_str(), "", msg, codepage)) abort();
  if (strlen(msg) >= sizeof msg) abort();

  std::string path = dir + "/mail.eml";
  unlink(path.c_str());
  YzMail mail{nullptr, f[1].c_str(), f[2].c_str(), f[3].c_str(), f[4].c_str(), nullptr, codepage};
  if (YzComposeMail(&mail, path.c_str(), msg, sizeof msg)) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    Check(s.str());
    unlink(path.c_str());
  }
  return 0;
}
