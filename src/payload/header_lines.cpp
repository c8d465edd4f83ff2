#include "payload/header_lines.hpp"

#include <algorithm>

#include "quorvel/host/text.hpp"

namespace quorvel::detail {
namespace {

// Up to this length, searching a list is faster than keeping an index of it.
constexpr std::size_t shortList = 24;

constexpr bool IsSpace(char c) { return c == ' ' || c == '\t'; }

std::string_view TrimSpace(std::string_view text) {
  while (!text.empty() && IsSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsSpace(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace

HeaderLines::HeaderLines(std::string_view block) : rest_(block.substr(0, block.rfind('\n') + 1)) {}

std::optional<HeaderField> HeaderLines::Next() {
  while (!rest_.empty()) {
    const std::string_view line = TakeUnfoldedLine();
    const std::size_t colon = line.find(':');
    if (colon != std::string_view::npos && colon != 0) {
      return HeaderField{line.substr(0, colon), TrimSpace(line.substr(colon + 1))};
    }
  }
  return std::nullopt;
}

std::string_view HeaderLines::TakeLine() {
  std::string_view line = rest_.substr(0, rest_.find('\n'));
  rest_.remove_prefix(line.size() + 1);
  if (line.ends_with('\r')) line.remove_suffix(1);
  return TrimSpace(line);
}

std::string_view HeaderLines::TakeUnfoldedLine() {
  const std::string_view line = TakeLine();
  if (!AtContinuation()) return line;
  unfolded_ = line;
  while (AtContinuation()) {
    const std::string_view more = TakeLine();
    if (!more.empty()) unfolded_.append(1, ' ').append(more);
  }
  return unfolded_;
}

bool HeaderLines::AtContinuation() const { return !rest_.empty() && IsSpace(rest_.front()); }

void HeaderMerger::Add(const HeaderField& field) {
  if (field.value.empty()) return;
  const std::size_t place = PlaceOf(field.name);
  if (place < list_.size()) {
    list_[place].value.AsText().append(", ").append(field.value);
  } else {
    list_.push_back({std::string(field.name), field.value});
  }
}

// The index that the entry of this name has, or gets when it is appended.
std::size_t HeaderMerger::PlaceOf(std::string_view name) {
  if (list_.size() <= shortList) {
    const auto hasName = [name](const Variable& entry) { return text::EqualsNoCase(entry.name, name); };
    return std::ranges::find_if(list_, hasName) - list_.begin();
  }
  for (std::size_t i = places_.size(); i < list_.size(); ++i) places_.emplace(text::Lower(list_[i].name), i);
  return places_.try_emplace(text::Lower(name), list_.size()).first->second;
}

void AppendHeaderText(std::string& out, std::string_view text) {
  const auto endsLine = [](char c) { return c == '\r' || c == '\n' || c == '\0'; };
  out.append(text);
  std::replace_if(out.end() - std::ssize(text), out.end(), endsLine, ' ');
}

void AppendHeaderLine(std::string& out, std::string_view name, std::string_view value) {
  AppendHeaderText(out, name);
  out.append(": ");
  AppendHeaderText(out, value);
  out.append(text::crlf);
}

}  // namespace quorvel::detail
