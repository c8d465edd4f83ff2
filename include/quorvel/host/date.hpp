#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

namespace quorvel {

/// A day of the Gregorian calendar in the years 1 to 9999, or the empty date, which sorts first.
class Date {
 public:
  constexpr Date() = default;
  /// The empty date if there is no such day.
  Date(int year, int month, int day);

  /// The local date on the host clock.
  static Date Today();

  bool isEmpty() const { return number_ == 0; }

  /// Each is 0 for the empty date.
  int Year() const;
  int Month() const;
  int Day() const;

  /// The date so many days away; empty if this one is, or if that leaves the calendar.
  Date operator+(std::int64_t days) const;
  Date operator-(std::int64_t days) const { return *this + -days; }
  /// The days from `earlier` to this date.
  int operator-(Date earlier) const { return number_ - earlier.number_; }

  auto operator<=>(const Date&) const = default;

 private:
  std::int32_t number_ = 0;  // 1 is 1 January of the year 1
};

/// The day of the week: 1 is Sunday, 7 Saturday, 0 the empty date.
int DoW(Date date);

/// "YYYYMMDD"; eight blanks for the empty date.
std::string DToS(Date date);

/// The date that the first eight characters give as "YYYYMMDD"; the empty date if they give none.
Date SToD(std::string_view text);

}  // namespace quorvel
