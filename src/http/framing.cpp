#include "http/framing.hpp"

#include <string_view>

#include "quorvel/foundation/hex.hpp"
#include "quorvel/host/text.hpp"

#include "http/head_syntax.hpp"
#include "payload/header_lines.hpp"

namespace quorvel::detail {
namespace {

constexpr std::string_view whitespace = " \t";

bool HasItem(std::string_view list, std::string_view item) {
  while (!list.empty()) {
    if (text::EqualsNoCase(TakeListItem(list), item)) return true;
  }
  return false;
}

bool SaysItCloses(const qvHTTPMessage& message) {
  const std::string_view options = message.FindHeader("Connection").value_or("");
  return HasItem(options, "close") || (message.isHTTP10() && !HasItem(options, "keep-alive"));
}

// True for a head whose lines another reader, such as a proxy in front, might cut in other places: it has a
// bare LF or CR, or a line that begins with a blank or a control character.
bool HasIrregularLines(std::string_view head) {
  while (!head.empty()) {
    const auto [line, rest, found] = text::Cut(head, "\n");
    if (!line.ends_with('\r') || line.find('\r') != line.size() - 1) return true;
    if (line.size() > 1 && static_cast<unsigned char>(line.front()) <= ' ') return true;
    head = rest;
  }
  return false;
}

// A header that came more than once is a list by now, whose items must agree.
std::optional<std::int64_t> ParseLength(std::string_view list) {
  if (list.ends_with(',')) return std::nullopt;
  const auto length = text::ParseDigits(TakeListItem(list));
  while (!list.empty()) {
    if (text::ParseDigits(TakeListItem(list)) != length) return std::nullopt;
  }
  return length;
}

}  // namespace

std::string ChunkText(std::string_view data, std::string_view extension) {
  std::string sizeLine = QVDEC2HEX(std::ssize(data));
  AppendHeaderText(sizeLine, extension);
  return text::Concat(sizeLine, text::crlf, data, text::crlf);
}

std::optional<Framing> DecideFraming(const qvHTTPMessage& message, MessageRole role) {
  // Where others may have seen the end of the message elsewhere, what follows it is not taken for the next.
  const bool closes = SaysItCloses(message);
  Framing framing{.endsConnection = closes || HasIrregularLines(message.Message)};
  if (role == MessageRole::BodilessResponse) return framing;

  const auto lengthHeader = message.FindHeader("Content-Length");
  if (lengthHeader) {
    const auto length = ParseLength(*lengthHeader);
    if (!length) return std::nullopt;
    framing.length = *length;
  }

  if (const auto coding = message.FindHeader("Transfer-Encoding")) {
    if (!text::EqualsNoCase(text::Trim(*coding, whitespace), "chunked")) return std::nullopt;
    // A proxy in front that goes by the length, or knows no chunks in HTTP/1.0, would end the request
    // elsewhere, and what this reader took beyond that end would be the next client's request.
    if (role == MessageRole::Request && (lengthHeader || message.isHTTP10())) return std::nullopt;
    return Framing{.kind = Framing::Kind::Chunked,
                   .endsConnection = framing.endsConnection || lengthHeader || message.isHTTP10()};
  }

  // A response that has neither a length nor chunks runs to the end of the connection, whatever it says of
  // keeping that open (RFC 9112, 6.3).
  if (!lengthHeader && role == MessageRole::Response) {
    framing.kind = Framing::Kind::ToEnd;
    framing.endsConnection = true;
  }
  return framing;
}

}  // namespace quorvel::detail
