#pragma once

#include <mutex>
#include <utility>

namespace quorvel {

/// A value that threads share, behind a lock of its own.
template <class T>
class Guarded {
 public:
  Guarded() = default;
  explicit Guarded(T value) : value_(std::move(value)) {}

  T Get() const {
    const std::lock_guard lock(mutex_);
    return value_;
  }

  /// The previous value is destroyed outside the lock.
  void Set(T value) {
    const std::lock_guard lock(mutex_);
    std::swap(value_, value);
  }

  /// Calls `use` with the value, under the lock, and returns its result.
  template <class Use>
  auto With(Use&& use) {
    const std::lock_guard lock(mutex_);
    return std::forward<Use>(use)(value_);
  }

 private:
  mutable std::mutex mutex_;
  T value_{};
};

}  // namespace quorvel
