// strftime: the local time formatted by a strftime format (text/time_format.h: the
// same conversions on every system, %c, %x and %X in fixed patterns).
#include <ctime>
#include <string>

#include "core/boundary.h"
#include "core/objects.h"
#include "text/time_format.h"

namespace {

constexpr size_t kStrftimeBuffer = 4000;

}  // namespace

HRESULT Yorozu::strftime(BSTR format, BSTR* pVal) {
  NarrowArg fmt(format, CodePageValue());
  std::string text(fmt.text(), fmt.size() > kStrftimeBuffer ? kStrftimeBuffer - 1 : fmt.size());
  char buf[kStrftimeBuffer];
  buf[0] = 0;
  if (!text.empty()) {
    time_t now = time(nullptr);
    struct tm local;
    if (localtime_r(&now, &local)) {
      // A text that does not fit gives "".
      FormatTime(buf, sizeof buf, text.c_str(), local);
    }
  }
  *pVal = NarrowToBstr(buf, CodePageValue());
  return S_OK;
}

