#pragma once

#include "quorvel/host/clock.hpp"

// Moves the host clock, so that tests need not wait for a rule of minutes to pass. Not installed, and not
// exported from the shared library. Everything here is thread-safe.

namespace quorvel {

/// Moves the host clock, tick count included, ahead of the system's, and wakes the sleepers that are then
/// due. Socket time-outs, `AppEvent` and the waits of `Thread` keep to real time.
void AdvanceClock(Milliseconds duration);

/// Sets the time of day, from which the clock runs on. The tick count stays.
void SetClock(Milliseconds unixTime);

/// Returns the host clock to the system's time.
void ResetClock();

}  // namespace quorvel
