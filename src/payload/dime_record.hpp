#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "quorvel/payload/part.hpp"

namespace quorvel::detail {

/// The NUL bytes that follow a field of this length.
constexpr std::size_t __DIMEPADLEN(std::size_t length) { return (4 - length % 4) % 4; }

/// True for the TYPE_T values that a record may have.
constexpr bool IsDimeType(int typeT) {
  return (typeT >= PartType::Continuation && typeT <= PartType::None) || typeT == PartType::HostValue;
}

/// The fixed start of a DIME record. The fields OPTIONS, ID, TYPE and DATA follow it.
struct DimeHeader {
  static constexpr std::size_t size = 12;
  static constexpr int knownVersion = 1;

  int version = knownVersion;
  bool messageBegins = false;  ///< MB
  bool messageEnds = false;    ///< ME
  bool chunkFollows = false;   ///< CF
  int typeByte = 0;            ///< TYPE_T in the upper four bits; the others are reserved.
  std::uint16_t optionsLength = 0;
  std::uint16_t idLength = 0;
  std::uint16_t typeLength = 0;
  std::uint32_t dataLength = 0;

  /// `bytes` holds at least `size` bytes.
  static DimeHeader Decode(std::string_view bytes);
  std::string Encode() const;

  /// The bytes between the header and DATA.
  std::size_t FieldsSize() const;
};

}  // namespace quorvel::detail
