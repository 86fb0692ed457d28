// Output buffers backed by huge pages where the system offers them.
#include "kconv/buffer.h"

#include <new>

#include "platform/hugepages.h"

namespace kconv_detail {

char* NewBuffer(size_t size) {
  char* p = new (std::nothrow) char[size];
  AdviseHugePages(p, size);
  return p;
}

}  // namespace kconv_detail
