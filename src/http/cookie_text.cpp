/*
 * Turns the values of cookie headers into cookies, and cookies into header lines. Reading cuts at
 * "; ", splits a pair into name and value and unescapes both; writing appends escaped pairs to a
 * head that the caller builds up, and ends each line with CRLF.
 */
#include "http/cookie_text.hpp"

#include "quorvel/foundation/url_encoding.hpp"
#include "quorvel/host/text.hpp"

#include "payload/header_lines.hpp"

namespace quorvel::detail {
namespace {

constexpr std::string_view separator = "; ";
constexpr std::string_view safeInCookie = R"("#$%&+,/:<>?@[\]^`{|})";

// A text without "=" is a value without a name.
text::Halves CutName(std::string_view pair) {
  const text::Halves halves = text::Cut(pair, "=");
  return halves.found ? halves : text::Halves{.after = pair};
}

std::optional<std::string> FindAttribute(std::string_view attributes, std::string_view prefix) {
  const std::size_t at = text::FindNoCase(attributes, prefix);
  // A missing attribute gives nothing, while one that is there without a value gives an empty
  // text.
  if (at == std::string_view::npos) return std::nullopt;
  return std::string(text::Cut(attributes.substr(at + prefix.size()), separator).before);
}

void AppendPair(std::string& head, const HTTPCookie& cookie) {
  head.append(QVESCAPE(cookie.name, safeInCookie)).append("=").append(QVESCAPE(cookie.value, safeInCookie));
}

void AppendAttribute(std::string& head, std::string_view prefix, const std::optional<std::string>& value) {
  // A blank value leaves out the whole attribute, not just the text after its prefix.
  if (!value || text::IsBlank(*value)) return;
  head.append(separator).append(prefix);
  AppendHeaderText(head, *value);
}

}  // namespace

void ReadCookieHeader(std::string_view value, CookieList& cookies) {
  while (!value.empty()) {
    const auto [pair, rest, found] = text::Cut(value, separator);
    const text::Halves cookie = CutName(pair);
    cookies.push_back({QVUNESCAPE(cookie.before), QVUNESCAPE(cookie.after)});
    value = rest;
  }
}

HTTPCookie ReadSetCookieHeader(std::string_view value) {
  const auto [pair, attributes, found] = text::Cut(value, separator);
  const text::Halves cookie = CutName(pair);
  // The search for "; secure" takes the whole value because the cut removed the separator before
  // the first attribute: "a=1; secure" leaves just "secure". The separator in front keeps a
  // leading pair such as "secure=1" from counting.
  return {.name = QVUNESCAPE(cookie.before),
          .value = QVUNESCAPE(cookie.after),
          .expires = FindAttribute(attributes, "expires="),
          .path = FindAttribute(attributes, "path="),
          .domain = FindAttribute(attributes, "domain="),
          .secure = text::ContainsNoCase(value, "; secure")};
}

void AppendCookieLine(std::string& head, const CookieList& cookies) {
  // Without this, an empty list would add a lone CRLF, the empty line that ends a head.
  if (cookies.empty()) return;
  for (const HTTPCookie& cookie : cookies) {
    head.append(&cookie == &cookies.front() ? "Cookie: " : separator);
    AppendPair(head, cookie);
  }
  head.append(text::crlf);
}

void AppendSetCookieLines(std::string& head, const CookieList& cookies) {
  for (const HTTPCookie& cookie : cookies) {
    head.append("Set-Cookie: ");
    AppendPair(head, cookie);
    AppendAttribute(head, "expires=", cookie.expires);
    AppendAttribute(head, "path=", cookie.path);
    AppendAttribute(head, "domain=", cookie.domain);
    if (cookie.secure) head.append("; secure");
    head.append(text::crlf);
  }
}

}  // namespace quorvel::detail
