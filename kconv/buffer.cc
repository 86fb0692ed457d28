// Output buffers backed by huge pages where the system offers them.
#include "kconv/buffer.h"

#include <new>

#include "platform/hugepages.h"

namespace kconv_detail {

std::unique_ptr<char[]> NewBuffer(size_t size) {
  std::unique_ptr<char[]> buffer(new (std::nothrow) char[size]);
  AdviseHugePages(buffer.get(), size);
  return buffer;
}

}  // namespace kconv_detail
