#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "quorvel/host/text.hpp"

namespace quorvel {

namespace detail {
inline constexpr auto hexPairs = [] {
  constexpr std::string_view digits = "0123456789ABCDEF";
  std::array<std::array<char, 2>, 256> pairs{};
  for (std::size_t byte = 0; byte < pairs.size(); ++byte) {
    pairs[byte] = {digits[byte / 16], digits[byte % 16]};
  }
  return pairs;
}();

inline constexpr auto hexDigitValues = [] {
  std::array<int, 256> values{};
  values.fill(-1);
  for (int value = 0; value < 16; ++value) {
    const char digit = hexPairs[value][1];
    values[digit] = values[text::Lower(digit)] = value;
  }
  return values;
}();
}  // namespace detail

/// Does nothing: the table behind `ByteToHex` is filled when the library is compiled.
constexpr void __CHR2HEXINIT() {}

/// "00" to "FF".
constexpr std::string_view ByteToHex(unsigned char byte) { return {detail::hexPairs[byte].data(), 2}; }

/// The value of a hexadecimal digit in either case; -1 for any other character.
constexpr int HexDigitValue(unsigned char c) { return detail::hexDigitValues[c]; }

/// `number` in upper-case digits without leading zeros; "" if it is negative.
std::string QVDEC2HEX(std::int64_t number);

/// The value of a hexadecimal text, stopping at the end of the 64-bit range. It never fails: any character
/// that is no digit counts as "0". To check a peer's input, use `text::ParseDigits`.
std::int64_t QVHEX2DEC(std::string_view text);

}  // namespace quorvel
