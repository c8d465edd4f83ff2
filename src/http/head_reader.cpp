#include "http/head_reader.hpp"

#include <algorithm>

#include "quorvel/host/text.hpp"

#include "http/head_syntax.hpp"

namespace quorvel::detail {

// The empty line that ends a head begins at the LF that ends the line before, and may be a bare LF.
// Returns where that LF is, and the length of the mark, the empty line with it.
std::pair<std::size_t, std::size_t> HeadReader::FindEnd(std::string_view seen, std::size_t from) {
  constexpr std::string_view endMark = "\n\r\n";
  constexpr std::string_view bareEndMark = "\n\n";
  for (std::size_t lf = seen.find('\n', from); lf != std::string_view::npos; lf = seen.find('\n', lf + 1)) {
    if (seen.substr(lf, endMark.size()) == endMark) return {lf, endMark.size()};
    if (seen.substr(lf, bareEndMark.size()) == bareEndMark) return {lf, bareEndMark.size()};
  }
  return {std::string_view::npos, 0};
}

Progress HeadReader::Read(std::string_view& input) {
  constexpr std::size_t longestMark = 3;
  const std::size_t before = collected_.size();
  const std::string_view allowed = input.substr(0, room_);

  std::string_view seen = before == 0 ? text::LTrim(allowed, text::crlf) : collected_.append(allowed);
  if (!StartLineMayBeSound(seen)) return Progress::Malformed;
  const auto [mark, markSize] = FindEnd(seen, before - std::min(before, longestMark - 1));
  if (mark != std::string_view::npos) {
    head_ = seen.substr(0, mark + markSize);
    input.remove_prefix(allowed.size() - (seen.size() - head_.size()));
    return Progress::Complete;
  }

  if (before == 0) collected_ = seen;
  room_ -= allowed.size();
  input.remove_prefix(allowed.size());
  return input.empty() ? Progress::NeedsMore : Progress::HeadTooLarge;
}

// Looks at the bytes of the start line that are new. A control character is in none, but for the CR of its
// line end, a NUL in front that some clients send, and a tab in the reason phrase of a status line; a
// request's begins with a method, which is a token.
bool HeadReader::StartLineMayBeSound(std::string_view head) {
  for (; !hasStartLine_ && checked_ < head.size(); ++checked_) {
    const char c = head[checked_];
    if (c == '\n') {
      hasStartLine_ = true;
      break;
    }
    if (c == '\r' || (c == '\0' && checked_ == 0) || (c == '\t' && !isRequest_)) continue;
    if (isRequest_ && isInMethod_ && c == ' ') {
      if (!hasMethod_) return false;
      isInMethod_ = false;
    } else if (IsControl(c) || (isRequest_ && isInMethod_ && !IsTokenChar(c))) {
      return false;
    }
    hasMethod_ = true;
  }
  return true;
}

}  // namespace quorvel::detail
