#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "quorvel/http/message.hpp"

namespace quorvel::detail {

/// How the end of a received body is found.
struct Framing {
  enum class Kind { Length, Chunked, ToEnd };

  Kind kind = Kind::Length;
  std::int64_t length = 0;
  bool endsConnection = false;
};

/// What a message is, as far as its body is concerned.
enum class MessageRole { Request, Response, BodilessResponse };

/// One chunk of a chunked body, size line and line ends included; without data, the last chunk with an empty
/// trailer. An `extension` begins with ";".
std::string ChunkText(std::string_view data, std::string_view extension = {});

/// The framing that the parsed head of a message announces; nothing if that is malformed.
std::optional<Framing> DecideFraming(const qvHTTPMessage& message, MessageRole role);

}  // namespace quorvel::detail
