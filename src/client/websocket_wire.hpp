#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

/// The layout of a WebSocket frame, for its writer and its reader.
namespace quorvel::detail::websocket {

// The first byte.
inline constexpr unsigned finBit = 0x80;
inline constexpr unsigned reservedBits = 0x70;  ///< For extensions, and none is agreed.
inline constexpr unsigned controlBit = 0x08;
inline constexpr unsigned opcodeBits = 0x0F;

// The second byte: a short length, or a code that announces a longer one.
inline constexpr unsigned maskBit = 0x80;
inline constexpr unsigned lengthBits = 0x7F;
inline constexpr unsigned maxShortLength = 125;
inline constexpr unsigned length16Follows = 126;
inline constexpr unsigned length64Follows = 127;

using MaskingKey = std::array<char, 4>;

inline constexpr std::size_t minHeadSize = 2;
inline constexpr std::size_t maxHeadSize = minHeadSize + sizeof(std::uint64_t) + sizeof(MaskingKey);

/// Masks or unmasks the whole payload of a frame, a word at a time.
inline void ApplyMask(std::span<char> payload, const MaskingKey& key) {
  std::uint32_t half = 0;
  std::memcpy(&half, key.data(), sizeof half);
  const std::uint64_t wideKey = std::uint64_t{half} << 32 | half;

  std::size_t at = 0;
  for (std::uint64_t word = 0; at + sizeof word <= payload.size(); at += sizeof word) {
    std::memcpy(&word, &payload[at], sizeof word);
    word ^= wideKey;
    std::memcpy(&payload[at], &word, sizeof word);
  }
  for (; at < payload.size(); ++at) payload[at] = static_cast<char>(payload[at] ^ key[at % key.size()]);
}

}  // namespace quorvel::detail::websocket
