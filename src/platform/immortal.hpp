#pragma once

#include <array>
#include <cstddef>
#include <new>
#include <utility>

namespace quorvel {

/// A static object that is never destroyed, because the library's threads may still run while the process
/// exits: `static Immortal<Table> table;`
template <class T>
class Immortal {
 public:
  template <class... Arguments>
  explicit Immortal(Arguments&&... arguments)
      : object_(new(storage_.data()) T(std::forward<Arguments>(arguments)...)) {}
  Immortal(const Immortal&) = delete;
  Immortal& operator=(const Immortal&) = delete;

  T& operator*() const { return *object_; }
  T* operator->() const { return object_; }

 private:
  alignas(T) std::array<std::byte, sizeof(T)> storage_{};
  T* object_;
};

}  // namespace quorvel
