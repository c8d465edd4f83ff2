#include "http/head_reader.hpp"

#include <algorithm>

#include "quorvel/host/text.hpp"

namespace quorvel::detail {

Progress HeadReader::Read(std::string_view& input) {
  constexpr std::string_view endMark = "\n\r\n";
  const std::size_t before = collected_.size();
  const std::string_view allowed = input.substr(0, room_);

  std::string_view seen = before == 0 ? text::LTrim(allowed, text::crlf) : collected_.append(allowed);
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

}  // namespace quorvel::detail
