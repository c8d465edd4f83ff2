#include "http/head_syntax.hpp"

#include <algorithm>

#include "quorvel/host/text.hpp"

namespace quorvel::detail {
namespace {

bool IsFieldText(std::string_view text) {
  return std::ranges::none_of(text, [](char c) { return IsControl(c) && c != '\t'; });
}

// A line that begins with a blank or a tab would go on with the field before: some readers join the two,
// others take it for a field of its own or pass over it, and would see another length for the body.
bool IsField(std::string_view line) {
  const auto [name, value, found] = text::Cut(line, ":");
  return found && IsToken(name) && IsFieldText(value);
}

}  // namespace

std::string_view TakeListItem(std::string_view& list) {
  const auto [item, rest, found] = text::Cut(list, ",");
  list = rest;
  return text::Trim(item, " \t");
}

bool HasMalformedField(std::string_view block, std::string_view lineEnd) {
  const bool endsInCR = lineEnd.starts_with('\r');
  while (!block.empty()) {
    auto [line, rest, found] = text::Cut(block, "\n");
    // Readers that go by either line end would cut a head of both in different places.
    if (found && line.ends_with('\r') != endsInCR) return true;
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (!line.empty() && !IsField(line)) return true;
    block = rest;
  }
  return false;
}

std::optional<std::string> BlankBareCarriageReturns(std::string_view head) {
  const auto isBare = [head](std::size_t cr) { return cr + 1 == head.size() || head[cr + 1] != '\n'; };
  std::size_t cr = head.find('\r');
  while (cr != std::string_view::npos && !isBare(cr)) cr = head.find('\r', cr + 1);
  if (cr == std::string_view::npos) return std::nullopt;

  std::string blanked(head);
  for (; cr != std::string_view::npos; cr = head.find('\r', cr + 1)) {
    if (isBare(cr)) blanked[cr] = ' ';
  }
  return blanked;
}

}  // namespace quorvel::detail
