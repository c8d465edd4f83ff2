#include "quorvel/host/text.hpp"

#include <charconv>
#include <limits>

namespace quorvel::text {
namespace {

struct Numeral {
  bool negative = false;
  std::string_view digits;  // and whatever follows them
};

Numeral CutSign(std::string_view text) {
  text = LTrim(text);
  const bool negative = text.starts_with('-');
  if (negative || text.starts_with('+')) text.remove_prefix(1);
  const bool numeric = !text.empty() && (IsDigit(text.front()) || text.front() == '.');
  return {negative, numeric ? text : ""};
}

}  // namespace

std::string Lower(std::string_view text) {
  std::string result(text);
  for (char& c : result) c = Lower(c);
  return result;
}

std::string Upper(std::string_view text) {
  std::string result(text);
  for (char& c : result) c = Upper(c);
  return result;
}

std::size_t FindNoCase(std::string_view text, std::string_view sought, std::size_t from) {
  if (sought.size() > text.size()) return std::string_view::npos;
  for (std::size_t at = from; at <= text.size() - sought.size(); ++at) {
    if (EqualsNoCase({text.data() + at, sought.size()}, sought)) return at;
  }
  return std::string_view::npos;
}

std::vector<std::string_view> Split(std::string_view text, std::string_view separator) {
  std::vector<std::string_view> pieces;
  while (!text.empty()) {
    const Halves halves = Cut(text, separator);
    pieces.push_back(halves.before);
    text = halves.after;
  }
  return pieces;
}

std::string Replace(std::string_view text, std::string_view from, std::string_view to) {
  std::string result;
  result.reserve(text.size());
  Halves halves = Cut(text, from);
  for (; halves.found; halves = Cut(halves.after, from)) result.append(halves.before).append(to);
  result.append(halves.before);
  return result;
}

double Val(std::string_view text) {
  const auto [negative, digits] = CutSign(text);
  double number = 0;
  std::from_chars(digits.data(), digits.data() + digits.size(), number, std::chars_format::fixed);
  return negative ? -number : number;
}

std::int64_t IntVal(std::string_view text) {
  using Limits = std::numeric_limits<std::int64_t>;
  const auto [negative, digits] = CutSign(text);
  std::int64_t number = 0;
  if (std::from_chars(digits.data(), digits.data() + digits.size(), number).ec ==
      std::errc::result_out_of_range) {
    return negative ? Limits::min() : Limits::max();
  }
  return negative ? -number : number;
}

std::optional<std::int64_t> ParseDigits(std::string_view text, int base) {
  std::int64_t number = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number, base);
  if (error != std::errc() || end != text.data() + text.size() || text.starts_with('-')) return std::nullopt;
  return number;
}

std::string StrZero(std::int64_t number, std::size_t width) {
  std::string digits = std::to_string(number);
  if (digits.size() < width) digits.insert(0, width - digits.size(), '0');
  return digits;
}

}  // namespace quorvel::text
