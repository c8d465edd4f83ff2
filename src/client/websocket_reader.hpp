#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "client/websocket_wire.hpp"

namespace quorvel::detail {

/// Puts WebSocket messages together from bytes that may be cut anywhere. A message is held in memory, so its
/// size is the peer's choice; but memory is taken only for bytes that have arrived.
class WebSocketReader {
 public:
  struct Message {
    int opcode = 0;
    std::string payload;

    bool operator==(const Message&) const = default;
  };

  /// Takes bytes off the front of `input` until a message or a control frame is complete, and returns that.
  /// Returns nothing when `input` has run out or the reader has `Failed`.
  std::optional<Message> Read(std::string_view& input);

  /// True once the peer has broken the protocol. Nothing is read after that.
  bool Failed() const { return failed_; }

  /// True between the first and the last byte of a frame.
  bool InFrame() const { return !head_.empty(); }

 private:
  struct Frame {
    int opcode = 0;
    bool fin = false;
    bool isControl = false;
    std::uint64_t length = 0;
    std::optional<websocket::MaskingKey> key;
  };

  static Frame ParseHead(std::string_view head);
  bool ReadHead(std::string_view& input);
  bool Allowed(const Frame& frame) const;
  bool ReadPayload(std::string_view& input);
  std::optional<Message> EndFrame();
  Message& Target() { return frame_->isControl ? control_ : data_; }

  std::string head_;
  std::optional<Frame> frame_;  // Set once its head is complete.
  std::uint64_t missing_ = 0;   // Of that frame's payload.
  Message data_;                // Its opcode is 0 between messages.
  Message control_;
  bool failed_ = false;
};

}  // namespace quorvel::detail
