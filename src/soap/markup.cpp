#include "soap/markup.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "quorvel/host/text.hpp"

namespace quorvel::detail {
namespace {

// Takes the characters that satisfy `wanted` off the front of `rest`.
template <class Predicate>
std::string_view TakeWhile(std::string_view& rest, Predicate wanted) {
  const std::string_view taken(rest.begin(), std::ranges::find_if_not(rest, wanted));
  rest.remove_prefix(taken.size());
  return taken;
}

std::string_view TakeAttributeValue(std::string_view& rest) {
  TakeWhile(rest, IsXMLSpace);
  if (!rest.starts_with('"') && !rest.starts_with('\'')) {
    return TakeWhile(rest, [](char c) { return !IsXMLSpace(c); });
  }
  const text::Halves halves = text::Cut(rest.substr(1), rest.substr(0, 1));
  rest = halves.after;
  return halves.before;
}

bool IsAttributeNamed(std::string_view written, std::string_view name) {
  if (!text::EndsWithNoCase(written, name)) return false;
  written.remove_suffix(name.size());
  return written.empty() || (written.ends_with(':') && written != "xmlns:");
}

std::optional<char32_t> NamedCharacter(std::string_view name) {
  if (name == "lt") return U'<';
  if (name == "gt") return U'>';
  if (name == "amp") return U'&';
  if (name == "quot") return U'"';
  if (name == "apos") return U'\'';
  if (!name.starts_with('#')) return std::nullopt;

  const std::int64_t code =
      (name.starts_with("#x") ? text::ParseDigits(name.substr(2), 16) : text::ParseDigits(name.substr(1)))
          .value_or(0);
  const bool isSurrogate = code >= 0xD800 && code <= 0xDFFF;
  if (code == 0 || code > 0x10FFFF || isSurrogate) return std::nullopt;
  return static_cast<char32_t>(code);
}

// Takes the rest of a reference off a text that follows an "&". Takes nothing if it is none.
std::optional<char32_t> TakeReference(std::string_view& rest) {
  std::string_view after = rest;
  const std::string_view name =
      TakeWhile(after, [](char c) { return text::IsLetter(c) || text::IsDigit(c) || c == '#'; });
  const auto character = after.starts_with(';') ? NamedCharacter(name) : std::nullopt;
  if (character) rest = after.substr(1);
  return character;
}

void AppendUtf8(std::string& out, char32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
    return;
  }
  int following = 1 + (code >= 0x800 ? 1 : 0) + (code >= 0x10000 ? 1 : 0);
  out += static_cast<char>((0xFF80U >> following) | (code >> (6 * following)));
  while (following-- > 0) out += static_cast<char>(0x80U | ((code >> (6 * following)) & 0x3FU));
}

// A reader turns a carriage return, and in an attribute value also a line feed or tab, into a line feed or a
// blank; written as references, they come back as they were.
std::string_view Entity(char special) {
  switch (special) {
    case '<': return "&lt;";
    case '>': return "&gt;";
    case '"': return "&quot;";
    case '\r': return "&#13;";
    case '\n': return "&#10;";
    case '\t': return "&#9;";
    default: return "&amp;";
  }
}

// The control characters that XML 1.0 allows are tab, line feed and carriage return. No reference may
// stand for the others either.
constexpr bool IsForbiddenControl(char c) {
  return static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r';
}

// What a document holds in place of a character that it cannot: U+FFFD, the replacement character.
constexpr std::string_view replacementCharacter = "\xEF\xBF\xBD";

// Appends `rest` with an entity for each of the `special` characters.
template <char... special>
void AppendWithEntities(std::string& out, std::string_view rest) {
  while (true) {
    out += TakeWhile(rest, [](char c) { return ((c != special) && ...) && !IsForbiddenControl(c); });
    if (rest.empty()) return;
    out += IsForbiddenControl(rest.front()) ? replacementCharacter : Entity(rest.front());
    rest.remove_prefix(1);
  }
}

bool IsNameCharacter(char c) {
  const bool isBeyondAscii = static_cast<unsigned char>(c) >= 0x80;
  return text::IsLetter(c) || text::IsDigit(c) || c == '_' || c == ':' || c == '-' || c == '.' ||
         isBeyondAscii;
}

}  // namespace

std::string_view FindAttribute(std::string_view attrib, std::string_view name) {
  while (!attrib.empty()) {
    const std::string_view written = TakeWhile(attrib, [](char c) { return c != '=' && !IsXMLSpace(c); });
    TakeWhile(attrib, IsXMLSpace);
    if (!attrib.starts_with('=')) continue;
    attrib.remove_prefix(1);
    const std::string_view value = TakeAttributeValue(attrib);
    if (IsAttributeNamed(written, name)) return value;
  }
  return {};
}

void AppendDecoded(std::string& out, std::string_view text) {
  while (true) {
    const text::Halves halves = text::Cut(text, "&");
    out += halves.before;
    if (!halves.found) return;
    text = halves.after;
    AppendUtf8(out, TakeReference(text).value_or(U'&'));
  }
}

void AppendEscaped(std::string& out, std::string_view text) {
  AppendWithEntities<'&', '<', '>', '\r'>(out, text);
}

void AppendAttributes(std::string& out, std::string_view attrib) {
  AppendWithEntities<'<', '>'>(out, attrib);
}

std::string SafeName(std::string_view name) {
  std::string safe(name);
  std::ranges::replace_if(safe, [](char c) { return !IsNameCharacter(c); }, '_');
  // One colon parts a prefix from the local name, if it has a name on each side; any other is a "_".
  const std::size_t colon = safe.find(':');
  const bool isPrefixed = colon != std::string::npos && colon > 0 && colon + 1 < safe.size();
  for (std::size_t at = 0; at < safe.size(); ++at) {
    if (safe[at] == ':' && (!isPrefixed || at != colon)) safe[at] = '_';
  }
  // A digit, "-" or "." may follow the first character of a name or of its local name, but not be it.
  const auto mayStart = [](char c) { return !text::IsDigit(c) && c != '-' && c != '.'; };
  if (isPrefixed && !mayStart(safe[colon + 1])) safe.insert(colon + 1, "_");
  if (safe.empty() || !mayStart(safe.front())) safe.insert(0, "_");
  return safe;
}

std::string Quoted(std::string_view value) {
  std::string quoted = "\"";
  while (true) {
    const text::Halves halves = text::Cut(value, "&");
    AppendWithEntities<'"', '<', '>', '\r', '\n', '\t'>(quoted, halves.before);
    if (!halves.found) return quoted + '"';
    value = halves.after;
    std::string_view ahead = value;
    quoted += TakeReference(ahead) ? "&" : Entity('&');
  }
}

}  // namespace quorvel::detail
