#pragma once

#include <string>
#include <string_view>

#include "quorvel/host/text.hpp"

// What the readers and writers of XML share.
namespace quorvel::detail {

inline constexpr std::string_view xmlSpace = " \t\r\n";

/// The scheme of an href that names an attachment by its content id.
inline constexpr std::string_view cidScheme = "cid:";

inline constexpr std::string_view soap11Envelope = "http://schemas.xmlsoap.org/soap/envelope/";

constexpr bool IsXMLSpace(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

/// What follows the first ":", or all of a name without one.
constexpr std::string_view WithoutPrefix(std::string_view name) { return name.substr(name.find(':') + 1); }

/// True for a content type whose body, be it of a call or of an answer, is read as an envelope.
inline bool MayHoldEnvelope(std::string_view contentType) {
  return text::ContainsNoCase(contentType, "xml") || text::ContainsNoCase(contentType, "soap") ||
         text::ContainsNoCase(contentType, "dime");
}

/// The undecoded value of the first attribute whose whole name, with or without a prefix and in any case, is
/// `name`; "" if there is none. Namespace declarations and the inside of other values never match.
std::string_view FindAttribute(std::string_view attrib, std::string_view name);

/// Appends `text` with its predefined entities and character references decoded. Any other "&" stays.
void AppendDecoded(std::string& out, std::string_view text);

// Whatever text these are given, what they make of it cannot leave its place in a document, and holds only
// characters that XML allows: each control character but tab, line feed and carriage return becomes U+FFFD.

/// Appends `text` as character data; a carriage return becomes a reference, so that a reader keeps it.
void AppendEscaped(std::string& out, std::string_view text);

/// Appends an attribute text, in which only angle brackets are escaped.
void AppendAttributes(std::string& out, std::string_view attrib);

/// `name` made a name that XML with namespaces allows, and left as it is if it is one: "_" for each character
/// that no name may hold and for each colon but one between a prefix and a local name, and "_" in front of a
/// name or local name that is empty or begins with a digit, "-" or ".".
std::string SafeName(std::string_view name);

/// `value` in double quotes, as an attribute value, with each carriage return, line feed and tab as a
/// reference, so that a reader keeps them. A reference that it holds already is not escaped again.
std::string Quoted(std::string_view value);

}  // namespace quorvel::detail
