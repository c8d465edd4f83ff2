#include "payload/dime_record.hpp"

#include "quorvel/host/text.hpp"

#include "payload/big_endian.hpp"

namespace quorvel::detail {
namespace {

constexpr int versionShift = 3;
constexpr int messageBeginsFlag = 0x04;
constexpr int messageEndsFlag = 0x02;
constexpr int chunkFlag = 0x01;

template <class Number>
Number TakeBigEndian(std::string_view& bytes) {
  return static_cast<Number>(ReadBigEndian(text::Take(bytes, sizeof(Number))));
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
  for (const std::size_t length : {optionsLength, idLength, typeLength}) {
    total += length + __DIMEPADLEN(length);
  }
  return total;
}

}  // namespace quorvel::detail
