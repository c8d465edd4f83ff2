#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

/// The system's zlib. `Compress` and `Uncompress` return its result code.
namespace quorvel::platform::zlib {

int Compress(std::string_view data, std::optional<int> level, std::string& stream);
int Uncompress(std::string_view stream, std::size_t maxSize, std::string& data);
std::uint32_t Crc32(std::uint32_t crc, std::string_view data);
/// "" for a number that is no result code.
std::string_view ErrorText(int code);
std::string_view Version();

}  // namespace quorvel::platform::zlib
