#pragma once

#include <cstdint>

#include "quorvel/host/clock.hpp"

// Measuring time on the host clock. Everything here is thread-safe.

namespace quorvel {

/// Milliseconds since the system started; it wraps to 0 after about 49.7 days.
using Tick = std::uint32_t;

inline Tick QVGETTICKCOUNT() { return static_cast<Tick>(TickCount()); }

/// The time since `start`, also across a wrap.
inline Milliseconds TicksSince(Tick start) { return QVGETTICKCOUNT() - start; }

/// True once `timeout` has passed since `start`; one millisecond later if the count has wrapped meanwhile.
bool __ISTIMEOUT(Tick start, Milliseconds timeout);

/// Tells whether a transfer keeps up a minimum rate.
class RateCheck {
 public:
  /// How long a transfer may be as slow as it likes.
  static constexpr Milliseconds gracePeriod = 20000;

  /// `minimumRate` is in bytes per millisecond; 0 or less turns the check off.
  explicit RateCheck(double minimumRate, Tick start = QVGETTICKCOUNT())
      : minimumRate_(minimumRate), start_(start) {}

  /// True if the grace period is over and `bytes`, all that was moved since the start, are too few.
  bool TooSlow(std::int64_t bytes) const;

 private:
  double minimumRate_;
  Tick start_;
};

/// How long something has existed.
struct UpTime {
  int days = 0;
  int hours = 0;
  int minutes = 0;
  double seconds = 0;  ///< To the hundredth.

  bool operator==(const UpTime&) const = default;
};

/// The time since a local date and time; all 0 for the empty date, and for a start that lies ahead.
UpTime UpTimeSince(const DateTime& start);

}  // namespace quorvel
