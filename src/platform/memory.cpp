/*
 * Advises huge pages for the whole 2 MiB blocks within a buffer.
 */
#include "platform/memory.hpp"

#include <sys/mman.h>

#include <cstddef>
#include <memory>

namespace quorvel::platform {

void PreferHugePages(std::span<char> buffer) {
  constexpr std::size_t hugePage = std::size_t{2} << 20;
  void* start = buffer.data();
  std::size_t size = buffer.size();
  // Of 5 MiB starting 1 MiB past a boundary, the last 4 are advised.
  if (std::align(hugePage, hugePage, start, size)) ::madvise(start, size - size % hugePage, MADV_HUGEPAGE);
}

}  // namespace quorvel::platform
