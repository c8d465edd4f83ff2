#pragma once

#include <cstddef>

namespace quorvel::detail {

/// Empties strings or vectors for the next message. Each keeps its memory, unless that is more than an
/// ordinary message needs.
template <class... Containers>
void Recycle(Containers&... containers) {
  const auto recycle = []<class Container>(Container& container) {
    constexpr std::size_t maxKeptBytes = 8192;
    container.clear();
    if (container.capacity() * sizeof(typename Container::value_type) > maxKeptBytes) {
      container.shrink_to_fit();
    }
  };
  (recycle(containers), ...);
}

}  // namespace quorvel::detail
