/*
 * Provides tick count, time of day and sleeping on a host clock that can be moved against the
 * system's. Two leads are added to the system's steady and wall clocks; dates and times derive
 * from UnixTime, and Sleep from TickCount. Changes to the leads go through Adjust, which also
 * outdates the cached zone offsets and wakes the sleepers.
 */
#include "quorvel/host/clock.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <mutex>

#include "quorvel/host/text.hpp"

#include "host/clock_control.hpp"
#include "host/waiting.hpp"
#include "platform/immortal.hpp"

namespace quorvel {
namespace {

using std::chrono::floor;
using std::chrono::milliseconds;

// How far the host clock is ahead of the system's.
std::atomic<Milliseconds> tickLead = 0;
std::atomic<Milliseconds> timeLead = 0;
// Goes up with each change of the clock, so that threads notice that their cached offset is
// outdated.
std::atomic<int> adjustments = 0;

// The mutex orders clock changes against sleepers about to wait; there is no other data under it.
struct Sleepers {
  std::mutex mutex;
  std::condition_variable clockMoved;
};

Sleepers& TheSleepers() {
  static Immortal<Sleepers> sleepers;
  return *sleepers;
}

template <class Clock>
Milliseconds Read() {
  // Rounds down also before 1970: half a millisecond before the epoch is -1, not 0.
  return floor<milliseconds>(Clock::now().time_since_epoch()).count();
}

template <class Change>
void Adjust(Change change) {
  // Under the lock no change can fall between a sleeper's look at the clock and its wait, where
  // the wake-up would be lost.
  const std::lock_guard lock(TheSleepers().mutex);
  change();
  ++adjustments;
  TheSleepers().clockMoved.notify_all();
}

// The C library takes a process-wide lock to apply the time zone, so each thread asks only once a second.
int CachedLocalOffset(Milliseconds unixTime) {
  // The count of adjustments starts at 0, so -1 makes a thread's first call fill the cache.
  thread_local struct {
    std::int64_t second = 0;
    int adjustment = -1;
    int offset = 0;
  } cache;
  const std::int64_t second = unixTime / 1000;
  // Read before the offset is worked out: if the clock is moved meanwhile, the older count is
  // stored and the next call asks again.
  const int adjustment = adjustments;
  if (cache.second != second || cache.adjustment != adjustment) {
    cache = {second, adjustment, LocalOffset(unixTime)};
  }
  return cache.offset;
}

}  // namespace

Milliseconds TickCount() { return Read<std::chrono::steady_clock>() + tickLead; }

Milliseconds UnixTime() { return Read<std::chrono::system_clock>() + timeLead; }

int LocalOffset(Milliseconds unixTime) {
  const std::time_t second = floor<std::chrono::seconds>(milliseconds(unixTime)).count();
  std::tm local{};
  return localtime_r(&second, &local) ? static_cast<int>(local.tm_gmtoff) : 0;
}

// Days are rounded down, so the rest is never negative: -1 ms at offset 0 is 31 December 1969,
// 86399.99 seconds. Cutting to hundredths keeps the seconds below 86400.
DateTime ToDateTime(Milliseconds unixTime, int offsetSeconds) {
  static const Date epoch(1970, 1, 1);
  const milliseconds local = milliseconds(unixTime) + std::chrono::seconds(offsetSeconds);
  const auto days = floor<std::chrono::days>(local);
  const Hundredths sinceMidnight = (local - days).count() / 10;
  return {epoch + days.count(), static_cast<double>(sinceMidnight) / 100};
}

DateTime Now() {
  const Milliseconds now = UnixTime();
  return ToDateTime(now, CachedLocalOffset(now));
}

double Seconds() { return Now().seconds; }

std::string Time() {
  // Fractions are cut: 3725.99 seconds give 01:02:05.
  const auto seconds = static_cast<int>(Seconds());
  return text::Concat(text::StrZero(seconds / 3600, 2), ":", text::StrZero(seconds / 60 % 60, 2), ":",
                      text::StrZero(seconds % 60, 2));
}

void Sleep(Hundredths duration) {
  const Milliseconds due = TickCount() + detail::WaitingTime(duration).count();
  std::unique_lock lock(TheSleepers().mutex);
  // The wait runs in real time, while `due` is a host tick. After each wake-up, early or spurious,
  // the rest is worked out anew, so AdvanceClock shortens a sleep under way.
  for (Milliseconds left = due - TickCount(); left > 0; left = due - TickCount()) {
    TheSleepers().clockMoved.wait_for(lock, milliseconds(left));
  }
}

void AdvanceClock(Milliseconds duration) {
  Adjust([&] {
    tickLead += duration;
    timeLead += duration;
  });
}

void SetClock(Milliseconds unixTime) {
  // Stores the distance to the system clock, not the time itself, so the clock keeps running.
  Adjust([&] { timeLead = unixTime - Read<std::chrono::system_clock>(); });
}

void ResetClock() {
  Adjust([] { tickLead = timeLead = 0; });
}

}  // namespace quorvel
