// Running the Python oracles of the mail tests: their output and exit status.
#pragma once

#include <cstdlib>
#include <string>

#include "testing/peer.h"

namespace mailtest {

// The output of a shell command (standard error too when it says 2>&1) and its exit
// status; -1 when the status cannot be read.
inline int ShellStatus(const std::string& cmd, std::string* out) {
  *out = yztest::Shell(cmd + "; echo \"[status $?]\"");
  size_t at = out->rfind("[status ");
  if (at == std::string::npos) return -1;
  int status = std::atoi(out->c_str() + at + 8);
  out->resize(at);
  return status;
}

}  // namespace mailtest
