#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "client/websocket_wire.hpp"

namespace quorvel::detail {

/// Puts WebSocket messages together from bytes that may be cut anywhere. A message is held in memory up to a
/// bound, and memory is taken only for bytes that have arrived.
class WebSocketReader {
 public:
  enum class Fault {
    None,
    Protocol,  ///< The frames break the protocol.
    TooBig,    ///< A message would grow beyond the bound.
  };

  struct Message {
    int opcode = 0;
    std::string payload;

    bool operator==(const Message&) const = default;
  };

  /// Takes bytes off the front of `input` until a message or a control frame is complete, and returns that.
  /// Returns nothing when `input` has run out or the reader has `Failed`. A message whose frames announce
  /// more than `maxMessageSize` bytes in all fails as soon as the head that says so has come. Each frame of
  /// a message that carries nothing counts as one byte, so that a stream of them cannot go on for ever.
  std::optional<Message> Read(std::string_view& input,
                              std::uint64_t maxMessageSize = std::numeric_limits<std::uint64_t>::max());

  /// Set once the peer has broken the protocol or the bound. Nothing is read after that.
  Fault Failure() const { return fault_; }
  bool Failed() const { return fault_ != Fault::None; }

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
  bool ReadHead(std::string_view& input, std::uint64_t maxMessageSize);
  Fault Check(const Frame& frame, std::uint64_t maxMessageSize) const;
  bool ReadPayload(std::string_view& input);
  std::optional<Message> EndFrame();
  Message& Target() { return frame_->isControl ? control_ : data_; }

  std::string head_;
  std::optional<Frame> frame_;        // Set once its head is complete.
  std::uint64_t missing_ = 0;         // Of that frame's payload.
  Message data_;                      // Its opcode is 0 between messages.
  std::uint64_t emptyFragments_ = 0;  // Of that message.
  Message control_;
  Fault fault_ = Fault::None;
};

}  // namespace quorvel::detail
