/*
 * Turns the text of an argument list into values, taking literals only, so nothing in it is
 * evaluated. Each literal is cut from the front of one shared view, and a comma or the end must
 * follow; any other text fails the whole list instead of giving part of it.
 */
#include "server/call_arguments.hpp"

#include <algorithm>

#include "quorvel/host/text.hpp"

namespace quorvel::detail {
namespace {

std::optional<Value> ParseNumber(std::string_view word) {
  const bool hasSign = word.starts_with('-') || word.starts_with('+');
  const auto [whole, fraction, hasPoint] = text::Cut(word.substr(hasSign ? 1 : 0), ".");
  if (whole.empty() && fraction.empty()) return std::nullopt;
  if (!std::ranges::all_of(whole, text::IsDigit) || !std::ranges::all_of(fraction, text::IsDigit)) {
    return std::nullopt;
  }
  // Whole digits that `ParseDigits` does not take go on to the line below, as numbers with a point
  // do; for "-2.50" that line passes 2 as the count of decimals.
  if (!hasPoint && text::ParseDigits(whole)) return Value(text::IntVal(word));
  return Value(text::Val(word), static_cast<int>(fraction.size()));
}

// Takes one literal from the front of `rest`.
std::optional<Value> TakeLiteral(std::string_view& rest) {
  if (rest.starts_with('"') || rest.starts_with('\'') || rest.starts_with('[')) {
    const auto quoted = text::Cut(rest.substr(1), rest.starts_with('[') ? "]" : rest.substr(0, 1));
    if (!quoted.found) return std::nullopt;
    rest = quoted.after;
    return Value(quoted.before);
  }
  const std::string_view word = text::Take(rest, rest.find_first_of(", "));
  if (text::EqualsNoCase(word, ".T.")) return Value(true);
  if (text::EqualsNoCase(word, ".F.")) return Value(false);
  return ParseNumber(word);
}

}  // namespace

std::optional<Array> ParseArguments(std::string_view list) {
  Array arguments;
  std::string_view rest = text::LTrim(list);
  if (rest.empty()) return arguments;
  // A comma needs a literal after it: in "1," the second round meets an empty rest, which
  // `ParseNumber` refuses.
  while (auto literal = TakeLiteral(rest)) {
    arguments.push_back(std::move(*literal));
    rest = text::LTrim(rest);
    if (rest.empty()) return arguments;
    if (!rest.starts_with(',')) break;
    rest = text::LTrim(rest.substr(1));
  }
  return std::nullopt;
}

}  // namespace quorvel::detail
