#include "payload/delimiter.hpp"

#include <algorithm>
#include <cstring>
#include <utility>

#include "quorvel/host/text.hpp"

namespace quorvel::detail {

PreambleScanner::PreambleScanner(std::string_view boundary)
    : delimiter_(text::Concat("--", boundary)), fallback_(delimiter_.size()) {
  for (std::size_t length = 2; length < delimiter_.size(); ++length) {
    fallback_[length] = Extend(fallback_[length - 1], delimiter_[length - 1]);
  }
}

bool PreambleScanner::Skip(std::string_view& data) {
  for (; !data.empty() && matched_ < delimiter_.size(); data.remove_prefix(1)) {
    matched_ = Extend(matched_, data.front());
  }
  return matched_ == delimiter_.size();
}

std::size_t PreambleScanner::Extend(std::size_t matched, char next) const {
  while (matched > 0 && delimiter_[matched] != next) matched = fallback_[matched];
  return delimiter_[matched] == next ? matched + 1 : 0;
}

ContentScanner::ContentScanner(std::string_view boundary)
    : delimiter_(text::Concat(text::crlf, "--", boundary)) {}

void ContentScanner::BeginPart() { matched_ = ofHeader_ = text::crlf.size(); }

ContentScanner::Result ContentScanner::Scan(std::string_view& data) {
  if (matched_ > 0) return ContinueMatch(data);
  const std::string_view content = data.substr(0, FindStart(data));
  data.remove_prefix(content.size());
  return content.empty() ? ContinueMatch(data) : Result{content};
}

ContentScanner::Result ContentScanner::ContinueMatch(std::string_view& data) {
  const std::string_view delimiter = delimiter_;
  const std::size_t same = std::ranges::mismatch(data, delimiter.substr(matched_)).in1 - data.begin();
  data.remove_prefix(same);
  matched_ += same;
  if (matched_ < delimiter.size() && data.empty()) return {};

  const std::string_view held = delimiter.substr(0, std::exchange(matched_, 0));
  const std::size_t ofHeader = std::exchange(ofHeader_, 0);
  if (held.size() == delimiter.size()) return {.partEnds = true};
  return {held.substr(ofHeader)};
}

// The offset of the first delimiter, or of as much of one as `data` still holds; `npos` if there is none.
std::size_t ContentScanner::FindStart(std::string_view data) const {
  const std::string_view delimiter = delimiter_;
  for (std::size_t at = data.find('\r'); at != std::string_view::npos;) {
    // A delimiter has one CR, at its start. Within its length, only the last CR can therefore begin one.
    const std::string_view window = data.substr(at, delimiter.size());
    const std::size_t last =
        static_cast<const char*>(memrchr(window.data(), '\r', window.size())) - data.data();
    if (delimiter.starts_with(data.substr(last, delimiter.size()))) return last;
    at = data.find('\r', at + window.size());
  }
  return std::string_view::npos;
}

}  // namespace quorvel::detail
