#pragma once

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

// The characters that an HTTP/1.x head may hold where. A reader that lets more pass than these would read
// some heads otherwise than a proxy in front of it.

namespace quorvel::detail {

/// A character of a method or a header name.
constexpr bool IsTokenChar(char c) {
  constexpr std::string_view marks = "!#$%&'*+-.^_`|~";
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         marks.find(c) != std::string_view::npos;
}

/// A control character: one below a blank, or DEL.
constexpr bool IsControl(char c) { return static_cast<unsigned char>(c) < ' ' || c == '\x7f'; }

constexpr bool IsToken(std::string_view text) {
  return !text.empty() && std::ranges::all_of(text, IsTokenChar);
}

/// Takes the first item off a list that is separated by commas, without the blanks and tabs around it.
std::string_view TakeListItem(std::string_view& list);

/// True if a header block, the lines after the start line, holds a line that is no field: one whose name is
/// not a token or that lacks a colon, as one that begins with a blank or a tab, or one with a control
/// character other than a tab, such as a line end other than `lineEnd` (CR LF or LF).
bool HasMalformedField(std::string_view block, std::string_view lineEnd);

/// `head` with a blank for each CR that ends no line. Nothing if it has no such CR.
std::optional<std::string> BlankBareCarriageReturns(std::string_view head);

}  // namespace quorvel::detail
