#include "quorvel/foundation/timing.hpp"

#include <cmath>
#include <limits>

namespace quorvel {

bool __ISTIMEOUT(Tick start, Milliseconds timeout) {
  const Milliseconds now = QVGETTICKCOUNT();
  const Milliseconds wrap = start > now ? std::numeric_limits<Tick>::max() : 0;
  return wrap + now - start >= timeout;
}

bool RateCheck::TooSlow(std::int64_t bytes) const {
  if (minimumRate_ <= 0) return false;
  const Milliseconds elapsed = TicksSince(start_);
  return elapsed > gracePeriod && static_cast<double>(bytes) / static_cast<double>(elapsed) < minimumRate_;
}

UpTime UpTimeSince(const DateTime& start) {
  constexpr Hundredths minute = 6000;
  constexpr Hundredths hour = 60 * minute;
  constexpr Hundredths day = 24 * hour;

  if (start.date.isEmpty()) return {};
  const DateTime now = Now();
  const Hundredths elapsed =
      (now.date - start.date) * day + std::llround((now.seconds - start.seconds) * 100);
  if (elapsed < 0) return {};
  return {static_cast<int>(elapsed / day), static_cast<int>(elapsed % day / hour),
          static_cast<int>(elapsed % hour / minute), static_cast<double>(elapsed % minute) / 100};
}

}  // namespace quorvel
