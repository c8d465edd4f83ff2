#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "quorvel/host/text.hpp"

// What `qvURI`, the clients and the server must agree on about the parts of a URL.

namespace quorvel::detail {

/// What a path may hold unescaped, besides what `QVESCAPE` always leaves.
inline constexpr std::string_view safeInPath = "$,;:@&=+/";

/// True if `name` may be the scheme of a URL: a letter, then letters, digits, "+", "-" and ".".
inline bool IsSchemeName(std::string_view name) {
  const auto fits = [](char c) {
    return text::IsLetter(c) || text::IsDigit(c) || c == '+' || c == '-' || c == '.';
  };
  return !name.empty() && text::IsLetter(name.front()) && std::ranges::all_of(name, fits);
}

/// `query` with each blank and control character escaped, which would otherwise end the request target or
/// its line. What is escaped already, and every other character, stays as it is.
inline std::string EscapeBlanksAndControls(std::string_view query) {
  constexpr std::string_view hex = "0123456789ABCDEF";
  constexpr unsigned char del = 0x7f;
  std::string escaped;
  escaped.reserve(query.size());
  for (const char c : query) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte > ' ' && byte != del) {
      escaped += c;
    } else {
      escaped.append({'%', hex[byte >> 4U], hex[byte & 0xfU]});
    }
  }
  return escaped;
}

constexpr int DefaultHTTPPort(bool secure) { return secure ? 443 : 80; }

/// The port that follows a host's colon. A number that is too large stays too large, and so does not name
/// another port.
inline int PortNumber(std::string_view digits) {
  using Limits = std::numeric_limits<int>;
  return static_cast<int>(std::clamp<std::int64_t>(text::IntVal(digits), Limits::min(), Limits::max()));
}

}  // namespace quorvel::detail
