#include "http/head_reader.hpp"

#include <algorithm>

#include "quorvel/host/text.hpp"

#include "http/head_syntax.hpp"

namespace quorvel::detail {

Progress HeadReader::Read(std::string_view& input) {
  constexpr std::string_view endMark = "\n\r\n";
  const std::size_t before = collected_.size();
  const std::string_view allowed = input.substr(0, room_);

  std::string_view seen = before == 0 ? text::LTrim(allowed, text::crlf) : collected_.append(allowed);
  if (!StartLineMayBeSound(seen)) return Progress::Malformed;
  const std::size_t mark = seen.find(endMark, before - std::min(before, endMark.size() - 1));
  if (mark != std::string_view::npos) {
    head_ = seen.substr(0, mark + endMark.size());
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
