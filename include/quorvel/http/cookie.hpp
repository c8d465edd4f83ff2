#pragma once

#include <optional>
#include <string>
#include <vector>

namespace quorvel {

/// A cookie, its name and value unescaped. Only those of a response have attributes.
struct HTTPCookie {
  std::string name;
  std::string value;
  std::optional<std::string> expires;
  std::optional<std::string> path;
  std::optional<std::string> domain;
  bool secure = false;

  bool operator==(const HTTPCookie&) const = default;
};
using CookieList = std::vector<HTTPCookie>;

}  // namespace quorvel
