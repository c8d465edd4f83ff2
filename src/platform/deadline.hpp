#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <limits>

namespace quorvel::platform {

/// The end of a wait, in real time.
class Deadline {
 public:
  /// A wait of 0 or less has no end.
  explicit Deadline(std::int64_t milliseconds = 0) {
    if (milliseconds > 0) end_ = Clock::now() + Duration(std::min(milliseconds, longest));
  }

  /// One that has already passed: a wait for it only looks.
  static Deadline Now() {
    Deadline deadline;
    deadline.end_ = Clock::now();
    return deadline;
  }

  bool HasPassed() const { return end_ != never && Clock::now() >= end_; }

  /// The milliseconds that are left, rounded up; -1 if there is no end.
  int Remaining() const {
    if (end_ == never) return -1;
    return static_cast<int>(std::max(std::chrono::ceil<Duration>(end_ - Clock::now()), Duration()).count());
  }

 private:
  using Clock = std::chrono::steady_clock;
  using Duration = std::chrono::milliseconds;

  static constexpr std::int64_t longest = std::numeric_limits<int>::max();
  static constexpr Clock::time_point never = Clock::time_point::max();

  Clock::time_point end_ = never;
};

}  // namespace quorvel::platform
