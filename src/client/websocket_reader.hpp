#pragma once

#include <cstddef>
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
    Protocol,        ///< The frames break the protocol.
    Masked,          ///< A frame is masked, or not, against the rule for its sender.
    ReservedBit,     ///< A frame sets a bit that only an extension may set.
    ReservedOpcode,  ///< A frame has an opcode that means nothing.
    CloseStatus,     ///< A close frame has a single byte, or a status that may not be sent.
    NotUtf8,         ///< A text message, or the reason in a close frame, is no UTF-8.
    TooBig,          ///< A message would grow beyond the bound.
  };

  /// For the frames of a server, which are not masked, or with `fromClient` of a client, which are.
  explicit WebSocketReader(bool fromClient = false) : fromClient_(fromClient) {}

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
  /// True between the first and the last byte of a message, or of a control frame.
  bool InMessage() const { return InFrame() || data_.opcode != 0; }

 private:
  /// Checks UTF-8 that arrives in pieces, which may cut a character anywhere.
  class Utf8Check {
   public:
    /// False once the bytes so far cannot start UTF-8.
    bool Take(std::string_view bytes);
    /// True if the bytes so far end with a whole character.
    bool AtBoundary() const { return needed_ == 0; }

   private:
    static std::size_t SkipAscii(std::string_view bytes, std::size_t at);
    bool Start(unsigned byte);
    bool Continue(unsigned byte);

    int needed_ = 0;       // Continuation bytes still to come.
    unsigned low_ = 0x80;  // The range of the next one.
    unsigned high_ = 0xBF;
  };

  struct Frame {
    int opcode = 0;
    bool fin = false;
    bool reserved = false;
    bool isControl = false;
    std::uint64_t length = 0;
    std::optional<websocket::MaskingKey> key;
  };

  static Frame ParseHead(std::string_view head);
  bool ReadHead(std::string_view& input, std::uint64_t maxMessageSize);
  Fault Check(const Frame& frame, std::uint64_t maxMessageSize) const;
  bool ReadPayload(std::string_view& input);
  std::optional<Message> EndFrame();
  Fault CheckContent(std::string_view piece, bool ends);
  Message& Target() { return frame_->isControl ? control_ : data_; }

  std::string head_;
  std::optional<Frame> frame_;        // Set once its head is complete.
  std::uint64_t missing_ = 0;         // Of that frame's payload.
  Message data_;                      // Its opcode is 0 between messages.
  std::uint64_t emptyFragments_ = 0;  // Of that message.
  Utf8Check text_;                    // Of that message, if it is a text.
  Message control_;
  bool fromClient_;
  Fault fault_ = Fault::None;
};

}  // namespace quorvel::detail
