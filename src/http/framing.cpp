#include "http/framing.hpp"

#include <string_view>

#include "quorvel/host/text.hpp"

namespace quorvel::detail {
namespace {

constexpr std::string_view whitespace = " \t";

/// Takes the first item off a list that is separated by commas.
std::string_view TakeItem(std::string_view& list) {
  const auto [item, rest, found] = text::Cut(list, ",");
  list = rest;
  return text::Trim(item, whitespace);
}

bool HasItem(std::string_view list, std::string_view item) {
  while (!list.empty()) {
    if (text::EqualsNoCase(TakeItem(list), item)) return true;
  }
  return false;
}

bool SaysItCloses(const qvHTTPMessage& message) {
  const std::string_view options = message.FindHeader("Connection").value_or("");
  return HasItem(options, "close") || (message.isHTTP10() && !HasItem(options, "keep-alive"));
}

/// A header that came more than once is a list by now, whose items must agree.
std::optional<std::int64_t> ParseLength(std::string_view list) {
  const auto length = text::ParseDigits(TakeItem(list));
  while (!list.empty()) {
    if (text::ParseDigits(TakeItem(list)) != length) return std::nullopt;
  }
  return length;
}

}  // namespace

std::optional<Framing> DecideFraming(const qvHTTPMessage& message, MessageRole role) {
  Framing framing{.endsConnection = SaysItCloses(message)};
  if (role == MessageRole::BodilessResponse) return framing;

  const auto lengthHeader = message.FindHeader("Content-Length");
  if (lengthHeader) {
    const auto length = ParseLength(*lengthHeader);
    if (!length) return std::nullopt;
    framing.length = *length;
  }

  if (const auto coding = message.FindHeader("Transfer-Encoding")) {
    if (!text::EqualsNoCase(text::Trim(*coding, whitespace), "chunked")) return std::nullopt;
    // With a length too, whoever passed the message on may have seen its end elsewhere.
    return Framing{.kind = Framing::Kind::Chunked, .endsConnection = framing.endsConnection || lengthHeader};
  }

  if (!lengthHeader && role == MessageRole::Response && framing.endsConnection) {
    framing.kind = Framing::Kind::ToEnd;
  }
  return framing;
}

}  // namespace quorvel::detail
