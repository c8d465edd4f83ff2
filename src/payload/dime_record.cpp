#include "payload/dime_record.hpp"

namespace quorvel::detail {
namespace {

constexpr int versionShift = 3;
constexpr int messageBeginsFlag = 0x04;
constexpr int messageEndsFlag = 0x02;
constexpr int chunkFlag = 0x01;

template <class Number>
Number TakeBigEndian(std::string_view& bytes) {
  std::uint32_t number = 0;
  for (const char byte : bytes.substr(0, sizeof(Number)))
    number = number << 8 | static_cast<std::uint8_t>(byte);
  bytes.remove_prefix(sizeof(Number));
  return static_cast<Number>(number);
}

template <class Number>
void AppendBigEndian(std::string& out, Number number) {
  for (int shift = 8 * (sizeof(Number) - 1); shift >= 0; shift -= 8)
    out += static_cast<char>(number >> shift);
}

}  // namespace

DimeHeader DimeHeader::Decode(std::string_view bytes) {
  const int flags = TakeBigEndian<std::uint8_t>(bytes);
  return {.version = flags >> versionShift,
          .messageBegins = (flags & messageBeginsFlag) != 0,
          .messageEnds = (flags & messageEndsFlag) != 0,
          .chunkFollows = (flags & chunkFlag) != 0,
          .typeByte = TakeBigEndian<std::uint8_t>(bytes),
          .optionsLength = TakeBigEndian<std::uint16_t>(bytes),
          .idLength = TakeBigEndian<std::uint16_t>(bytes),
          .typeLength = TakeBigEndian<std::uint16_t>(bytes),
          .dataLength = TakeBigEndian<std::uint32_t>(bytes)};
}

std::string DimeHeader::Encode() const {
  std::string bytes;
  bytes += static_cast<char>(version << versionShift | (messageBegins ? messageBeginsFlag : 0) |
                             (messageEnds ? messageEndsFlag : 0) | (chunkFollows ? chunkFlag : 0));
  bytes += static_cast<char>(typeByte);
  AppendBigEndian(bytes, optionsLength);
  AppendBigEndian(bytes, idLength);
  AppendBigEndian(bytes, typeLength);
  AppendBigEndian(bytes, dataLength);
  return bytes;
}

std::size_t DimeHeader::FieldsSize() const {
  std::size_t total = 0;
  for (const std::size_t length : {optionsLength, idLength, typeLength})
    total += length + __DIMEPADLEN(length);
  return total;
}

}  // namespace quorvel::detail
