/*
 * Turns a value into the bytes of one WebSocket frame, and a handshake key into the accept value
 * expected for it. The frame is built front to back in one string: first byte, length, then the
 * masking key if there is one, then the payload. The mask bit goes out with the length, so the
 * same `mask` must decide both steps.
 */
#include "quorvel/client/websocket_frame.hpp"

#include <limits>

#include "quorvel/foundation/base64.hpp"
#include "quorvel/host/runtime.hpp"
#include "quorvel/host/serialize.hpp"
#include "quorvel/host/text.hpp"
#include "quorvel/net/digest.hpp"

#include "client/websocket_wire.hpp"
#include "payload/big_endian.hpp"

namespace quorvel {
namespace {

using namespace detail::websocket;

void AppendLength(std::string& frame, std::size_t length, bool mask) {
  const unsigned flag = mask ? maskBit : 0;
  // A payload of 300 bytes with a mask gives 0xFE (0x80 | 126), then 0x01 0x2C. Without a mask the
  // first of these is 0x7E.
  if (length <= maxShortLength) {
    frame += static_cast<char>(flag | length);
  } else if (length <= std::numeric_limits<std::uint16_t>::max()) {
    frame += static_cast<char>(flag | length16Follows);
    detail::AppendBigEndian(frame, static_cast<std::uint16_t>(length));
  } else {
    frame += static_cast<char>(flag | length64Follows);
    detail::AppendBigEndian(frame, static_cast<std::uint64_t>(length));
  }
}

void AppendMasked(std::string& frame, std::string_view payload) {
  MaskingKey key{};
  RandomBytes(key.size()).copy(key.data(), key.size());
  // The key goes in the clear before the payload, since the receiver needs it to unmask. Only the
  // payload's bytes at the end are masked, in place.
  frame.append(key.data(), key.size()).append(payload);
  ApplyMask(std::span(frame).last(payload.size()), key);
}

std::string BuildFrame(std::string_view payload, int opcode, bool fin, bool mask) {
  std::string frame;
  frame.reserve(maxHeadSize + payload.size());
  frame += static_cast<char>((fin ? finBit : 0) | (opcode & opcodeBits));
  AppendLength(frame, payload.size(), mask);
  if (mask) {
    AppendMasked(frame, payload);
  } else {
    frame += payload;
  }
  return frame;
}

}  // namespace

std::string __WEBSOCKETFRAME(const Value& data, int opcode, bool fin, bool mask) {
  // A value that is not text travels serialized, whatever opcode the caller gave, and always as
  // one final text frame.
  if (opcode == WebSocketOpCode::HostValue || !data.isText()) {
    return BuildFrame(Var2Bin(data), WebSocketOpCode::Text, true, mask);
  }
  return BuildFrame(data.AsText(), opcode, fin, mask);
}

std::string __WEBSOCKETKEY(std::string_view key) {
  constexpr std::string_view protocolGuid = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
  return QVBASE64ENCODE(QVHASH(HashAlgorithm::SHA1, text::Concat(key, protocolGuid)).value_or(""));
}

}  // namespace quorvel
