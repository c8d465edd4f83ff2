/*
 * Picks addresses, paths, sizes and lines out of the text an FTP server sends. The functions share
 * no state and do not call one another, so their order is free. They cut pieces off string views
 * and copy only what they return. Where a pattern is missing, the result is nullopt or an empty
 * string.
 */
#include "ftp/reply_texts.hpp"

#include <algorithm>
#include <array>

#include "quorvel/host/text.hpp"

namespace quorvel::detail {

std::optional<PassiveAddress> ParsePassiveAddress(std::string_view reply) {
  constexpr int octetValues = 256;
  std::array<int, 6> octets{};
  auto [list, unused, isClosed] = text::Cut(text::Cut(reply, "(").after, ")");
  // Exactly five commas are required up front, so the loop below has six fields and no leftover.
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
  // The port comes high byte first: 19,137 gives 19 * 256 + 137 = 5001.
  return PassiveAddress{text::Concat(to_string(a), ".", to_string(b), ".", to_string(c), ".", to_string(d)),
                        high * octetValues + low};
}

std::string QuotedPath(std::string_view reply) {
  std::string path;
  text::Halves piece = text::Cut(text::Cut(reply, "\"").after, "\"");
  while (piece.found) {
    path += piece.before;
    // A quote right after the closing one makes a doubled pair: "a""b" first gives a" and then b,
    // so the path is a"b.
    if (!piece.after.starts_with('"')) return path;
    path += '"';
    piece = text::Cut(piece.after.substr(1), "\"");
  }
  // The closing quote is missing, so the part collected so far is dropped.
  return {};
}

std::optional<std::int64_t> AnnouncedSize(std::string_view reply, std::string_view name) {
  constexpr std::string_view unit = " bytes)";
  constexpr std::string_view digits = "0123456789";
  // True if the stretch from `start` to `end` lies within a place where the reply writes `name`.
  const auto isInName = [&](std::size_t start, std::size_t end) {
    if (name.empty() || end - start > name.size()) return false;
    const std::size_t from = end > name.size() ? end - name.size() : 0;
    // The window reaches from one name length before `end` to one after `start`, so any match
    // found in it covers the whole stretch.
    return reply.substr(from, start - from + name.size()).find(name) != std::string_view::npos;
  };
  std::optional<std::int64_t> size;
  for (std::size_t open = reply.find('('); open != std::string_view::npos; open = reply.find('(', open + 1)) {
    const std::string_view rest = reply.substr(open + 1);
    const std::size_t end = std::min(rest.find_first_not_of(digits), rest.size());
    if (end == 0 || !text::StartsWithNoCase(rest.substr(end), unit)) continue;
    if (isInName(open, open + 1 + end + unit.size())) continue;
    // Each later match overwrites the earlier one, so the last counts.
    size = text::ParseDigits(rest.substr(0, end));
  }
  return size;
}

std::vector<std::string> SplitListing(std::string_view listing) {
  // A single CR LF decides for the whole text; a lone LF then stays inside its line.
  const std::string_view lineEnd = text::Contains(listing, text::crlf) ? text::crlf : "\n";
  const auto lines = text::Split(listing, lineEnd);
  return {lines.begin(), lines.end()};
}

}  // namespace quorvel::detail
