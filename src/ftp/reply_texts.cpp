#include "ftp/reply_texts.hpp"

#include <algorithm>
#include <array>

#include "quorvel/host/text.hpp"

namespace quorvel::detail {

std::optional<PassiveAddress> ParsePassiveAddress(std::string_view reply) {
  constexpr int octetValues = 256;
  std::array<int, 6> octets{};
  auto [list, unused, isClosed] = text::Cut(text::Cut(reply, "(").after, ")");
  if (!isClosed || std::ranges::count(list, ',') != std::ssize(octets) - 1) return std::nullopt;
  for (int& octet : octets) {
    const text::Halves field = text::Cut(list, ",");
    const auto number = text::ParseDigits(text::Trim(field.before));
    if (!number || *number >= octetValues) return std::nullopt;
    octet = static_cast<int>(*number);
    list = field.after;
  }
  const auto [a, b, c, d, high, low] = octets;
  if (high == 0 && low == 0) return std::nullopt;
  using std::to_string;
  return PassiveAddress{text::Concat(to_string(a), ".", to_string(b), ".", to_string(c), ".", to_string(d)),
                        high * octetValues + low};
}

std::string QuotedPath(std::string_view reply) {
  std::string path;
  text::Halves piece = text::Cut(text::Cut(reply, "\"").after, "\"");
  while (piece.found) {
    path += piece.before;
    if (!piece.after.starts_with('"')) return path;
    path += '"';
    piece = text::Cut(piece.after.substr(1), "\"");
  }
  return {};
}

std::vector<std::string> SplitListing(std::string_view listing) {
  const std::string_view lineEnd = text::Contains(listing, text::crlf) ? text::crlf : "\n";
  const auto lines = text::Split(listing, lineEnd);
  return {lines.begin(), lines.end()};
}

}  // namespace quorvel::detail
