#pragma once

#include <cstdint>
#include <optional>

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

/// The framing that the parsed head of a message announces; nothing if that is malformed.
std::optional<Framing> DecideFraming(const qvHTTPMessage& message, MessageRole role);

}  // namespace quorvel::detail
