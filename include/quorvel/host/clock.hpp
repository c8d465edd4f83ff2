#pragma once

#include <cstdint>
#include <string>

#include "quorvel/host/date.hpp"

// The host clock: the library's only source of time. Everything here is thread-safe.

namespace quorvel {

using Hundredths = std::int64_t;    ///< A duration in hundredths of a second.
using Milliseconds = std::int64_t;  ///< A duration, or a reading of `TickCount` or `UnixTime`.

/// A date with a time of day.
struct DateTime {
  Date date;
  double seconds = 0;  ///< Since midnight, to the hundredth.
};

/// The time since the system started. It does not follow changes of the time of day, and does not wrap.
Milliseconds TickCount();

/// The time since 1970-01-01 00:00:00 UTC.
Milliseconds UnixTime();

/// Local time minus UTC, in seconds, as the time zone has it at that moment.
int LocalOffset(Milliseconds unixTime);

/// The date and time of that moment in a zone that is `offsetSeconds` ahead of UTC.
DateTime ToDateTime(Milliseconds unixTime, int offsetSeconds = 0);

/// The local date and time, from one reading of the clock.
DateTime Now();

/// The seconds since local midnight, to the hundredth.
double Seconds();

/// The local time as "hh:mm:ss".
std::string Time();

/// Pauses the calling thread until the host clock has moved on by `duration`.
void Sleep(Hundredths duration);

}  // namespace quorvel
