// Output buffers of the conversion stages. Internal to kconv/.
#pragma once

#include <cstddef>
#include <memory>

namespace kconv_detail {

// A new buffer of size bytes, or null when memory cannot be had. Buffers of several
// megabytes ask the system for huge pages: filling a 100 MB output with 4 KB pages
// costs more in page faults than the conversion itself.
std::unique_ptr<char[]> NewBuffer(size_t size);

}  // namespace kconv_detail
