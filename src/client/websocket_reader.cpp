/*
 * Cuts a byte stream into frames and joins their payloads into messages, for input that may stop
 * at any byte. `Read` repeats three steps: `ReadHead` gathers and checks a head, `ReadPayload`
 * moves payload bytes, and `EndFrame` unmasks and checks them. What is unfinished stays in
 * members, so the next call goes on where the last one stopped. Control frames gather in a message
 * of their own, and so may come between the fragments of a data message. A fault stays set and
 * ends all reading.
 */
#include "client/websocket_reader.hpp"

#include <cstring>
#include <limits>
#include <utility>

#include "quorvel/client/websocket_frame.hpp"
#include "quorvel/host/text.hpp"

#include "payload/big_endian.hpp"

namespace quorvel::detail {
namespace {

using namespace websocket;

// Where `char` is signed, a byte such as 0x81 would turn into a huge unsigned number without the
// cast.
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
  // With a mask and the length code 126 this is 2 + 2 + 4 = 8 bytes. The largest head has 2 + 8 +
  // 4 = 14.
  return minHeadSize + LengthSize(head) + (IsMasked(head) ? sizeof(MaskingKey) : 0);
}

bool IsKnownOpcode(int opcode) {
  switch (opcode) {
    case WebSocketOpCode::Continuation:
    case WebSocketOpCode::Text:
    case WebSocketOpCode::Binary:
    case WebSocketOpCode::Close:
    case WebSocketOpCode::Ping:
    case WebSocketOpCode::Pong: return true;
    default: return false;
  }
}

// The statuses that an endpoint may put in a close frame: those that the protocol defines for the wire, and
// those of libraries and applications.
bool MaySend(std::uint64_t status) {
  // 1005 and 1006 are left out because they only report, locally, a close without a status and a
  // lost connection.
  return (status >= 1000 && status <= 1003) || (status >= 1007 && status <= 1014) ||
         (status >= 3000 && status <= 4999);
}

// The top bit of each of eight bytes. A word that has none of them set is all ASCII.
constexpr std::uint64_t asciiWord = 0x8080'8080'8080'8080;

}  // namespace

bool WebSocketReader::Utf8Check::Take(std::string_view bytes) {
  for (std::size_t at = 0; at < bytes.size(); ++at) {
    // Only between characters: inside one, an ASCII byte is an error that `Continue` has to see.
    if (needed_ == 0) at = SkipAscii(bytes, at);
    if (at == bytes.size()) break;
    if (!(needed_ > 0 ? Continue(ByteAt(bytes, at)) : Start(ByteAt(bytes, at)))) return false;
  }
  return true;
}

// Plain ASCII goes by a word at a time.
std::size_t WebSocketReader::Utf8Check::SkipAscii(std::string_view bytes, std::size_t at) {
  for (std::uint64_t word = 0; at + sizeof word <= bytes.size(); at += sizeof word) {
    // Copied, because the text may start at an address that is not aligned for a word.
    std::memcpy(&word, &bytes[at], sizeof word);
    if ((word & asciiWord) != 0) break;
  }
  return at;
}

bool WebSocketReader::Utf8Check::Start(unsigned byte) {
  if (byte < 0x80) return true;
  // No overlong forms, no surrogates, nothing beyond U+10FFFF.
  if (byte < 0xC2 || byte > 0xF4) return false;
  if (byte < 0xE0) {
    needed_ = 1;
  } else if (byte < 0xF0) {
    needed_ = 2;
    // The second byte has a narrower range after some lead bytes. E0 9F would encode a value below
    // U+0800, which fits in two bytes, and ED A0 would begin the surrogates at U+D800.
    if (byte == 0xE0) low_ = 0xA0;
    if (byte == 0xED) high_ = 0x9F;
  } else {
    needed_ = 3;
    if (byte == 0xF0) low_ = 0x90;
    if (byte == 0xF4) high_ = 0x8F;
  }
  return true;
}

bool WebSocketReader::Utf8Check::Continue(unsigned byte) {
  if (byte < low_ || byte > high_) return false;
  --needed_;
  // The narrowed range held for the second byte alone. Later ones may be anything from 0x80 to
  // 0xBF.
  low_ = 0x80;
  high_ = 0xBF;
  return true;
}

std::optional<WebSocketReader::Message> WebSocketReader::Read(std::string_view& input,
                                                              std::uint64_t maxMessageSize) {
  // `frame_` is set if an earlier call ended inside a payload, and then the head must not be read
  // again. After a fragment that is not the last, the loop goes on to the next frame.
  while (!Failed() && (frame_ || ReadHead(input, maxMessageSize)) && ReadPayload(input)) {
    if (auto message = EndFrame()) return message;
  }
  return std::nullopt;
}

WebSocketReader::Frame WebSocketReader::ParseHead(std::string_view head) {
  const unsigned first = ByteAt(head, 0);
  Frame frame{.opcode = static_cast<int>(first & opcodeBits),
              .fin = (first & finBit) != 0,
              .reserved = (first & reservedBits) != 0,
              .isControl = (first & controlBit) != 0};

  const std::string_view length = head.substr(minHeadSize, LengthSize(head));
  // Up to 125 the seven bits are the length itself. The codes 126 and 127 only say how many bytes
  // hold it.
  frame.length = length.empty() ? ByteAt(head, 1) & lengthBits : ReadBigEndian(length);

  if (IsMasked(head)) head.copy(frame.key.emplace().data(), sizeof(MaskingKey), minHeadSize + length.size());
  return frame;
}

bool WebSocketReader::ReadHead(std::string_view& input, std::uint64_t maxMessageSize) {
  // The size needed is worked out anew on each pass: it is 2 until the first two bytes are there,
  // and they tell the rest. No more than that is taken, so the payload stays in `input`.
  while (head_.size() < HeadSize(head_)) {
    if (input.empty()) return false;
    head_ += text::Take(input, HeadSize(head_) - head_.size());
  }

  const Frame frame = ParseHead(head_);
  fault_ = Check(frame, maxMessageSize);
  if (Failed()) return false;

  // `Target` looks at `frame_`, so this must come before the opcode is stored.
  frame_ = frame;
  missing_ = frame.length;
  if (!frame.isControl && frame.length == 0) ++emptyFragments_;
  // A continuation keeps the opcode of the first fragment, and also the state of the UTF-8 check,
  // as a character may be cut between two frames.
  if (frame.opcode != WebSocketOpCode::Continuation) Target().opcode = frame.opcode;
  if (frame.opcode == WebSocketOpCode::Text) text_ = {};
  return true;
}

WebSocketReader::Fault WebSocketReader::Check(const Frame& frame, std::uint64_t maxMessageSize) const {
  if (frame.reserved) return Fault::ReservedBit;
  if (!IsKnownOpcode(frame.opcode)) return Fault::ReservedOpcode;
  if (frame.key.has_value() != fromClient_) return Fault::Masked;
  // A control frame must be whole and short. It is judged before the rules on fragments and the
  // bound, which concern data messages only.
  if (frame.isControl) return frame.fin && frame.length <= maxShortLength ? Fault::None : Fault::Protocol;
  const bool continues = frame.opcode == WebSocketOpCode::Continuation;
  const bool inMessage = data_.opcode != 0;
  // The most significant bit of a length must be 0; any other length is one that the bound judges.
  const bool lengthValid = frame.length <= std::numeric_limits<std::int64_t>::max();
  if (continues != inMessage || !lengthValid) return Fault::Protocol;
  const std::uint64_t held = data_.payload.size() + emptyFragments_;
  // Subtracting avoids an overflow that adding could cause, and the first test keeps the
  // difference from wrapping. With a bound of 10 and 4 held, a frame of 6 passes and one of 7 is
  // too big.
  return held > maxMessageSize || frame.length > maxMessageSize - held ? Fault::TooBig : Fault::None;
}

bool WebSocketReader::ReadPayload(std::string_view& input) {
  const std::string_view piece = text::Take(input, missing_);
  Target().payload += piece;
  missing_ -= piece.size();
  // A frame without payload is complete at once, even when `input` is empty.
  return missing_ == 0;
}

std::optional<WebSocketReader::Message> WebSocketReader::EndFrame() {
  Message& message = Target();
  // Only this frame's part: earlier fragments are unmasked already, each with its own key. It
  // waits for the whole frame because `ApplyMask` starts at the key's first byte.
  const auto piece = std::span(message.payload).last(frame_->length);
  if (frame_->key) ApplyMask(piece, *frame_->key);

  const bool complete = frame_->fin;
  fault_ = CheckContent({piece.data(), piece.size()}, complete);
  if (Failed()) return std::nullopt;
  // A control frame between fragments must not reset the count of the message around it.
  if (complete && !frame_->isControl) emptyFragments_ = 0;
  frame_.reset();
  head_.clear();
  if (!complete) return std::nullopt;
  // The empty message left behind has opcode 0, which tells `Check` and `InMessage` that no
  // message is open.
  return std::exchange(message, {});
}

// A text is checked as its frames come, and a close frame when it is whole.
WebSocketReader::Fault WebSocketReader::CheckContent(std::string_view piece, bool ends) {
  const int opcode = Target().opcode;
  if (opcode == WebSocketOpCode::Text) {
    return text_.Take(piece) && (!ends || text_.AtBoundary()) ? Fault::None : Fault::NotUtf8;
  }
  if (opcode != WebSocketOpCode::Close || piece.empty()) return Fault::None;
  // The bytes 0x03 0xE8 give 1000, which passes. An empty close frame has passed above, but a
  // single byte cannot hold a status.
  if (piece.size() < sizeof(std::uint16_t) || !MaySend(ReadBigEndian(piece.substr(0, 2)))) {
    return Fault::CloseStatus;
  }
  // A separate check, since `text_` may be in the middle of a text that this close frame
  // interrupts.
  Utf8Check reason;
  return reason.Take(piece.substr(2)) && reason.AtBoundary() ? Fault::None : Fault::NotUtf8;
}

}  // namespace quorvel::detail
