#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

/// Operations on byte strings. Letters are those of ASCII, and the locale plays no part.
namespace quorvel::text {

inline constexpr std::string_view crlf = "\r\n";

constexpr bool IsDigit(char c) { return c >= '0' && c <= '9'; }
constexpr char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }
constexpr char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - ('a' - 'A')) : c; }
constexpr bool IsLetter(char c) { return Lower(c) != Upper(c); }
std::string Lower(std::string_view text);
std::string Upper(std::string_view text);

/// `text` without the leading, trailing or surrounding `characters`.
constexpr std::string_view LTrim(std::string_view text, std::string_view characters = " ") {
  return text.substr(std::min(text.find_first_not_of(characters), text.size()));
}
constexpr std::string_view RTrim(std::string_view text, std::string_view characters = " ") {
  return text.substr(0, text.find_last_not_of(characters) + 1);
}
constexpr std::string_view Trim(std::string_view text, std::string_view characters = " ") {
  return RTrim(LTrim(text, characters), characters);
}

/// True for a text of nothing but blanks, tabs and line ends.
constexpr bool IsBlank(std::string_view text) { return LTrim(text, " \t\r\n").empty(); }

constexpr bool EqualsNoCase(std::string_view left, std::string_view right) {
  return std::ranges::equal(left, right, [](char a, char b) { return Lower(a) == Lower(b); });
}
constexpr bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  return EqualsNoCase(text.substr(0, prefix.size()), prefix);
}
constexpr bool EndsWithNoCase(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && EqualsNoCase(text.substr(text.size() - suffix.size()), suffix);
}
constexpr bool Contains(std::string_view text, std::string_view sought) {
  return text.find(sought) != std::string_view::npos;
}

/// The offset of the first occurrence from `from` on, or `npos`.
std::size_t FindNoCase(std::string_view text, std::string_view sought, std::size_t from = 0);
inline bool ContainsNoCase(std::string_view text, std::string_view sought) {
  return FindNoCase(text, sought) != std::string_view::npos;
}

/// A text cut at a separator.
struct Halves {
  std::string_view before;  ///< The whole text if there is no separator.
  std::string_view after;
  bool found = false;
};

/// Cuts `text` at the first `separator`.
constexpr Halves Cut(std::string_view text, std::string_view separator) {
  const std::size_t at = text.find(separator);
  if (at == std::string_view::npos) return {text, {}, false};
  return {text.substr(0, at), text.substr(at + separator.size()), true};
}

/// The pieces that `separator`, which must not be empty, ends; the last needs none. They view `text`.
std::vector<std::string_view> Split(std::string_view text, std::string_view separator);

/// Removes up to `count` bytes from the front of `text`, and returns them.
constexpr std::string_view Take(std::string_view& text, std::size_t count) {
  const std::string_view front = text.substr(0, count);
  text.remove_prefix(front.size());
  return front;
}

/// `text` with every `from`, which must not be empty, replaced by `to`.
std::string Replace(std::string_view text, std::string_view from, std::string_view to);

/// The pieces joined, with one allocation.
template <class... Pieces>
std::string Concat(const Pieces&... pieces) {
  std::string result;
  result.reserve((std::string_view(pieces).size() + ...));
  (result.append(pieces), ...);
  return result;
}

/// The number that the text begins with, after any blanks: a sign, digits and a fraction. 0 if there is none.
double Val(std::string_view text);

/// The whole part of that number, exact, stopping at the ends of the 64-bit range.
std::int64_t IntVal(std::string_view text);

/// The number in a text of nothing but digits; nothing for any other text, or if it does not fit.
std::optional<std::int64_t> ParseDigits(std::string_view text, int base = 10);

/// A number that is not negative, with zeros in front up to `width` digits.
std::string StrZero(std::int64_t number, std::size_t width);

}  // namespace quorvel::text
