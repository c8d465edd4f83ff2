#include "client/websocket_reader.hpp"

#include <limits>
#include <utility>

#include "quorvel/client/websocket_frame.hpp"
#include "quorvel/host/text.hpp"

#include "payload/big_endian.hpp"

namespace quorvel::detail {
namespace {

using namespace websocket;

unsigned ByteAt(std::string_view bytes, std::size_t at) { return static_cast<unsigned char>(bytes[at]); }

// How many bytes of length follow the first two of a head.
std::size_t LengthSize(std::string_view head) {
  switch (ByteAt(head, 1) & lengthBits) {
    case length16Follows: return sizeof(std::uint16_t);
    case length64Follows: return sizeof(std::uint64_t);
    default: return 0;
  }
}

bool IsMasked(std::string_view head) { return (ByteAt(head, 1) & maskBit) != 0; }

// The size of a head, as far as its beginning tells.
std::size_t HeadSize(std::string_view head) {
  if (head.size() < minHeadSize) return minHeadSize;
  return minHeadSize + LengthSize(head) + (IsMasked(head) ? sizeof(MaskingKey) : 0);
}

}  // namespace

std::optional<WebSocketReader::Message> WebSocketReader::Read(std::string_view& input,
                                                              std::uint64_t maxMessageSize) {
  while (!Failed() && (frame_ || ReadHead(input, maxMessageSize)) && ReadPayload(input)) {
    if (auto message = EndFrame()) return message;
  }
  return std::nullopt;
}

WebSocketReader::Frame WebSocketReader::ParseHead(std::string_view head) {
  const unsigned first = ByteAt(head, 0);
  Frame frame{.opcode = static_cast<int>(first & opcodeBits),
              .fin = (first & finBit) != 0,
              .isControl = (first & controlBit) != 0};

  const std::string_view length = head.substr(minHeadSize, LengthSize(head));
  frame.length = length.empty() ? ByteAt(head, 1) & lengthBits : ReadBigEndian(length);

  if (IsMasked(head)) head.copy(frame.key.emplace().data(), sizeof(MaskingKey), minHeadSize + length.size());
  return frame;
}

bool WebSocketReader::ReadHead(std::string_view& input, std::uint64_t maxMessageSize) {
  while (head_.size() < HeadSize(head_)) {
    if (input.empty()) return false;
    head_ += text::Take(input, HeadSize(head_) - head_.size());
  }

  const Frame frame = ParseHead(head_);
  fault_ = Check(frame, maxMessageSize);
  if (Failed()) return false;

  frame_ = frame;
  missing_ = frame.length;
  if (!frame.isControl && frame.length == 0) ++emptyFragments_;
  if (frame.opcode != WebSocketOpCode::Continuation) Target().opcode = frame.opcode;
  return true;
}

WebSocketReader::Fault WebSocketReader::Check(const Frame& frame, std::uint64_t maxMessageSize) const {
  if (frame.isControl) return frame.fin && frame.length <= maxShortLength ? Fault::None : Fault::Protocol;
  const bool continues = frame.opcode == WebSocketOpCode::Continuation;
  const bool inMessage = data_.opcode != 0;
  // The most significant bit of a length must be 0; any other length is one that the bound judges.
  const bool lengthValid = frame.length <= std::numeric_limits<std::int64_t>::max();
  if (continues != inMessage || !lengthValid) return Fault::Protocol;
  const std::uint64_t held = data_.payload.size() + emptyFragments_;
  return held > maxMessageSize || frame.length > maxMessageSize - held ? Fault::TooBig : Fault::None;
}

bool WebSocketReader::ReadPayload(std::string_view& input) {
  const std::string_view piece = text::Take(input, missing_);
  Target().payload += piece;
  missing_ -= piece.size();
  return missing_ == 0;
}

std::optional<WebSocketReader::Message> WebSocketReader::EndFrame() {
  Message& message = Target();
  if (frame_->key) ApplyMask(std::span(message.payload).last(frame_->length), *frame_->key);

  const bool complete = frame_->fin;
  if (complete && !frame_->isControl) emptyFragments_ = 0;
  frame_.reset();
  head_.clear();
  if (!complete) return std::nullopt;
  return std::exchange(message, {});
}

}  // namespace quorvel::detail
