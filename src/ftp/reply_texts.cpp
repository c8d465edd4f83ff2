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

std::optional<std::int64_t> AnnouncedSize(std::string_view reply) {
  constexpr std::string_view unit = " bytes)";
  constexpr std::string_view digits = "0123456789";
  for (std::size_t open = reply.find('('); open != std::string_view::npos; open = reply.find('(', open + 1)) {
    const std::string_view rest = reply.substr(open + 1);
    const std::size_t end = std::min(rest.find_first_not_of(digits), rest.size());
    if (end == 0 || !text::StartsWithNoCase(rest.substr(end), unit)) continue;
    return text::ParseDigits(rest.substr(0, end));
  }
  return std::nullopt;
}

std::vector<std::string> SplitListing(std::string_view listing) {
  const std::string_view lineEnd = text::Contains(listing, text::crlf) ? text::crlf : "\n";
  const auto lines = text::Split(listing, lineEnd);
  return {lines.begin(), lines.end()};
}

}  // namespace quorvel::detail
