#pragma once

#include <concepts>
#include <optional>
#include <string>
#include <string_view>

#include "quorvel/host/clock.hpp"

// The date forms of HTTP, XML and the transfer log. Everything here is thread-safe.

namespace quorvel {

/// A time of day as an argument: seconds since midnight, a text "hh:mm:ss" that may end with "AM" or "PM",
/// or, by default, the current time.
class TimeOfDay {
 public:
  TimeOfDay() = default;
  TimeOfDay(double seconds) : seconds_(seconds) {}
  template <std::convertible_to<std::string_view> Text>
  TimeOfDay(const Text& text) : seconds_(Parse(text)) {}

  /// Nothing stands for the current time.
  std::optional<double> SinceMidnight() const { return seconds_; }

 private:
  static double Parse(std::string_view text);

  std::optional<double> seconds_;
};

/// Returns local time minus UTC in minutes, as it was before the call, and sets it to `minutes`, at most a
/// day either way. The offset starts as that of the system's time zone, and moves with the zone when daylight
/// saving begins or ends. Setting another one says that the zone is wrong by the difference, and so shifts
/// every time in GMT or UTC below.
double QVTIMEZONEOFFSET(std::optional<double> minutes = {});

/// The current time as "Mon, 01 Jan 1990 00:00:01 GMT".
std::string QVGMTDATE();
/// The same form for a moment, such as `FileInfo::Modified()`, whatever daylight saving was then or is now.
std::string QVGMTDATE(Milliseconds unixTime);
/// The same form for a local date (today if it is empty) and time, at the current offset.
std::string QVGMTDATE(Date date, TimeOfDay time = {});

/// The current date and time in UTC.
DateTime QVUTCDATETIME();

/// The week of the year; weeks begin on Sunday, and week 1 holds 1 January. 0 for the empty date.
int QVWEEK(Date date);

/// "YYYY-MM-DD"; blanks around the two dashes for the empty date.
std::string __DTOS(Date date);

/// "HH:MM:SS", rounded to the second. The hours do not wrap at 24.
std::string __SEC2TIME(double seconds);

/// A local date (today if it is empty) and time as "2024-01-02T00:30:00.0000000+01:00". The offset is the one
/// that the first call found.
std::string QVXMLDATETIME(Date date = {}, TimeOfDay time = {});

}  // namespace quorvel
