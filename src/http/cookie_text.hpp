#pragma once

#include <string>
#include <string_view>

#include "quorvel/http/cookie.hpp"

namespace quorvel::detail {

/// Appends the cookies in the value of a "Cookie" header, which is cut at "; " only.
void ReadCookieHeader(std::string_view value, CookieList& cookies);
HTTPCookie ReadSetCookieHeader(std::string_view value);

/// Appends one "Cookie" line for all of `cookies`, if there are any.
void AppendCookieLine(std::string& head, const CookieList& cookies);
/// Appends a "Set-Cookie" line for each.
void AppendSetCookieLines(std::string& head, const CookieList& cookies);

}  // namespace quorvel::detail
