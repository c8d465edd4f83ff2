#pragma once

#include <algorithm>
#include <cstddef>
#include <limits>
#include <string>

#include "quorvel/host/value.hpp"

// What values take from the heap, for the readers that bound what a peer's bytes may make them hold.
namespace quorvel::detail {

/// What an allocation of `size` bytes takes from the heap: its header, rounded up to the heap's alignment.
constexpr std::size_t AllocationCost(std::size_t size) {
  constexpr std::size_t header = sizeof(std::size_t);
  constexpr std::size_t alignment = 2 * sizeof(std::size_t);
  constexpr std::size_t smallest = 4 * sizeof(std::size_t);
  return size == 0 ? 0 : std::max(smallest, (size + header + alignment - 1) / alignment * alignment);
}

/// What `std::make_shared` takes for an object of `size` bytes: the object, its two counts and the table of
/// the pointer that owns it, in one allocation.
constexpr std::size_t SharedCost(std::size_t size) {
  return AllocationCost(size + 2 * sizeof(int) + sizeof(void*));
}

/// A shared array with room for `slots` items, but not what its items hold.
constexpr std::size_t SharedArrayCost(std::size_t slots) {
  return SharedCost(sizeof(Array)) + AllocationCost(slots * sizeof(Value));
}

/// What a text holds beyond itself: nothing while it fits in place.
inline std::size_t TextCost(const std::string& text) {
  return text.capacity() > std::string().capacity() ? AllocationCost(text.capacity() + 1) : 0;
}

inline std::size_t TextCost(const Value& value) { return value.isText() ? TextCost(value.AsText()) : 0; }

/// The size that a short text is credited with where what a reader may make of it is bounded by a multiple of
/// its size: what little it holds needs no finer bound.
inline constexpr std::size_t minBoundedSize = 16'384;

/// What a reader may make of `size` bytes that may hold `factor` times their size: `factor` times `size`, a
/// size under `minBoundedSize` counted as that; the largest size where the product would not fit.
constexpr std::size_t BoundOfSize(std::size_t factor, std::size_t size) {
  const std::size_t base = std::max(size, minBoundedSize);
  return factor > std::numeric_limits<std::size_t>::max() / base ? std::numeric_limits<std::size_t>::max()
                                                                 : factor * base;
}

}  // namespace quorvel::detail
