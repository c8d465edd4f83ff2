#include "quorvel/foundation/dates.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <limits>

#include "quorvel/host/text.hpp"

#include "platform/immortal.hpp"

namespace quorvel {
namespace {

constexpr int secondsPerHour = 3600;
constexpr int secondsPerDay = 24 * secondsPerHour;

// The offset that the application has set minus that of the system's time zone at the time, in seconds.
// Keeping the difference lets the offset follow daylight saving.
constinit std::atomic<int> zoneCorrection = 0;

int CurrentOffset() {
  return std::clamp(LocalOffset(UnixTime()) + zoneCorrection, -secondsPerDay, secondsPerDay);
}

// Rounded, and within a range that no arithmetic below can overflow.
std::int64_t WholeSeconds(double seconds) {
  constexpr double limit = 1e15;
  return std::isnan(seconds)
             ? 0
             : static_cast<std::int64_t>(std::floor(std::clamp(seconds, -limit, limit) + 0.5));
}

std::string TwoDigits(std::int64_t number) { return text::StrZero(number, 2); }

// Fills in today and the current time, from one reading of the clock. The current time is cut to the second,
// so that it never lies ahead.
DateTime Complete(Date date, TimeOfDay time) {
  const DateTime now = Now();
  return {date.isEmpty() ? now.date : date, time.SinceMidnight().value_or(std::floor(now.seconds))};
}

// `seconds` since midnight of `date` may lead into another day.
std::string HttpDate(Date date, std::int64_t seconds) {
  static constexpr std::array dayNames{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr std::array monthNames{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const std::int64_t time = (seconds % secondsPerDay + secondsPerDay) % secondsPerDay;
  Date day = date + (seconds - time) / secondsPerDay;
  if (day.isEmpty()) day = seconds < 0 ? Date(1, 1, 1) : Date(9999, 12, 31);
  return text::Concat(dayNames[DoW(day) - 1], ", ", TwoDigits(day.Day()), " ", monthNames[day.Month() - 1],
                      " ", text::StrZero(day.Year(), 4), " ", __SEC2TIME(static_cast<double>(time)), " GMT");
}

std::string HttpDate(std::int64_t unixSeconds) { return HttpDate(Date(1970, 1, 1), unixSeconds); }

std::int64_t GmtSeconds(Milliseconds unixTime) {
  return unixTime / 1000 - (unixTime % 1000 < 0 ? 1 : 0) - zoneCorrection;
}

std::string XmlSuffix(int offset) {
  const int minutes = std::abs(offset) / 60;
  return text::Concat(".0000000", offset < 0 ? "-" : "+", TwoDigits(minutes / 60), ":",
                      TwoDigits(minutes % 60));
}

}  // namespace

double TimeOfDay::Parse(std::string_view text) {
  const auto field = [text](std::size_t at) { return text::Val(text.substr(std::min(at, text.size()), 2)); };
  double hour = field(0);
  if (hour == 12 && text::EndsWithNoCase(text, "AM")) hour = 0;
  if (hour < 12 && text::EndsWithNoCase(text, "PM")) hour += 12;
  return hour * secondsPerHour + field(3) * 60 + field(6);
}

double QVTIMEZONEOFFSET(std::optional<double> minutes) {
  const int previous = CurrentOffset();
  if (minutes) {
    const auto offset =
        std::clamp<std::int64_t>(WholeSeconds(std::trunc(*minutes * 60)), -secondsPerDay, secondsPerDay);
    zoneCorrection = static_cast<int>(offset) - LocalOffset(UnixTime());
  }
  return previous / 60.0;
}

std::string QVGMTDATE() {
  // A server asks for this with every response, and it changes once a second.
  static thread_local std::int64_t cachedSecond = std::numeric_limits<std::int64_t>::min();
  static thread_local std::array<char, std::string_view("Mon, 01 Jan 1990 00:00:01 GMT").size()> cached;
  if (const std::int64_t second = GmtSeconds(UnixTime()); second != cachedSecond) {
    HttpDate(second).copy(cached.data(), cached.size());
    cachedSecond = second;
  }
  return {cached.data(), cached.size()};
}

std::string QVGMTDATE(Milliseconds unixTime) { return HttpDate(GmtSeconds(unixTime)); }

std::string QVGMTDATE(Date date, TimeOfDay time) {
  const DateTime local = Complete(date, time);
  return HttpDate(local.date, WholeSeconds(local.seconds - CurrentOffset()));
}

DateTime QVUTCDATETIME() { return ToDateTime(UnixTime(), -zoneCorrection); }

int QVWEEK(Date date) {
  if (date.isEmpty()) return 0;
  const Date newYear(date.Year(), 1, 1);
  return (date - newYear + DoW(newYear) - 1) / 7 + 1;
}

std::string __DTOS(Date date) { return DToS(date).insert(6, "-").insert(4, "-"); }

std::string __SEC2TIME(double seconds) {
  const std::int64_t whole = std::max<std::int64_t>(WholeSeconds(seconds), 0);
  return text::Concat(TwoDigits(whole / secondsPerHour), ":", TwoDigits(whole / 60 % 60), ":",
                      TwoDigits(whole % 60));
}

std::string QVXMLDATETIME(Date date, TimeOfDay time) {
  static const Immortal<std::string> suffix(XmlSuffix(CurrentOffset()));
  const DateTime local = Complete(date, time);
  return text::Concat(__DTOS(local.date), "T", __SEC2TIME(local.seconds), *suffix);
}

}  // namespace quorvel
