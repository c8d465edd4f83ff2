/*
 * Keeps a date as a day number, counted so that 1 January of year 1 is 1, and leaves the calendar
 * rules to std::chrono. Numbers end with the year 9999; an impossible date or a sum out of range
 * gives an empty date.
 */
#include "quorvel/host/date.hpp"

#include <chrono>

#include "quorvel/host/clock.hpp"
#include "quorvel/host/text.hpp"

namespace quorvel {
namespace {

using namespace std::chrono;

constexpr sys_days dayZero = sys_days(year(1) / January / 1) - days(1);
// 31 December 9999 is day 3652059.
constexpr std::int64_t lastNumber = (sys_days(year(9999) / December / 31) - dayZero).count();

year_month_day Civil(std::int32_t number) { return dayZero + days(number); }

}  // namespace

Date::Date(int year, int month, int day) {
  // Checked as int first, because chrono's day and month hold only small values. `ok` then rejects
  // days such as 30 February.
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > 31) return;
  const year_month_day civil = std::chrono::year(year) / month / day;
  if (civil.ok()) number_ = static_cast<std::int32_t>((sys_days(civil) - dayZero).count());
}

Date Date::Today() { return Now().date; }

int Date::Year() const { return isEmpty() ? 0 : static_cast<int>(Civil(number_).year()); }
int Date::Month() const { return isEmpty() ? 0 : static_cast<int>(unsigned(Civil(number_).month())); }
int Date::Day() const { return isEmpty() ? 0 : static_cast<int>(unsigned(Civil(number_).day())); }

Date Date::operator+(std::int64_t days) const {
  Date result;
  // Compares against the room left instead of adding first, so a huge `days` cannot overflow.
  if (!isEmpty() && days > -number_ && days <= lastNumber - number_) {
    result.number_ = static_cast<std::int32_t>(number_ + days);
  }
  return result;
}

// Day 1 was a Monday.
int DoW(Date date) { return date.isEmpty() ? 0 : (date - Date()) % 7 + 1; }

std::string DToS(Date date) {
  if (date.isEmpty()) return "        ";
  // 7 March 2024 becomes 20240000 + 300 + 7 = 20240307.
  return text::StrZero(date.Year() * 10000 + date.Month() * 100 + date.Day(), 8);
}

Date SToD(std::string_view text) {
  // Text after the eighth character is ignored. Without a number the parts are 0, which the
  // constructor turns into an empty date.
  const auto digits = text.size() >= 8 ? text::ParseDigits(text.substr(0, 8)) : std::nullopt;
  const int number = static_cast<int>(digits.value_or(0));
  return {number / 10000, number / 100 % 100, number % 100};
}

}  // namespace quorvel
