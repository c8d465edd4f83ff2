#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Numbers with their most significant byte first, as DIME records and WebSocket frames have them.

namespace quorvel::detail {

/// The number in up to eight bytes.
constexpr std::uint64_t ReadBigEndian(std::string_view bytes) {
  std::uint64_t number = 0;
  for (const char byte : bytes) number = number << 8 | static_cast<unsigned char>(byte);
  return number;
}

/// Appends as many bytes as a `Number` has.
template <class Number>
void AppendBigEndian(std::string& out, Number number) {
  for (std::size_t byte = sizeof(Number); byte-- > 0;) out += static_cast<char>(number >> (8 * byte));
}

}  // namespace quorvel::detail
