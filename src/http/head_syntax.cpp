#include "http/head_syntax.hpp"

#include <algorithm>

#include "quorvel/host/text.hpp"

namespace quorvel::detail {
namespace {

bool IsFieldText(std::string_view text) {
  return std::ranges::none_of(text, [](char c) { return IsControl(c) && c != '\t'; });
}

bool IsField(std::string_view line) {
  if (line.starts_with(' ') || line.starts_with('\t')) return IsFieldText(line);
  const auto [name, value, found] = text::Cut(line, ":");
  return found && IsToken(name) && IsFieldText(value);
}

}  // namespace

std::string_view TakeListItem(std::string_view& list) {
  const auto [item, rest, found] = text::Cut(list, ",");
  list = rest;
  return text::Trim(item, " \t");
}

// A line that goes on with no line before it would be a field to one reader and nothing to another.
bool HasMalformedField(std::string_view block) {
  if (block.starts_with(' ') || block.starts_with('\t')) return true;
  while (!block.empty()) {
    auto [line, rest, found] = text::Cut(block, "\n");
    if (found && !line.ends_with('\r')) return true;  // a bare LF, which not every reader ends a line with
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (!line.empty() && !IsField(line)) return true;
    block = rest;
  }
  return false;
}

}  // namespace quorvel::detail
