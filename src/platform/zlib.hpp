#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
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

/// Compresses a stream that comes in pieces, so that only a piece is in memory at a time. For one thread.
class Deflater {
 public:
  /// `headerless` leaves out the stream's first two bytes.
  explicit Deflater(std::optional<int> level, bool headerless);
  ~Deflater();
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;

  /// Appends to `stream` what `data` gives, and with `finish` the end of the stream. Returns a result code;
  /// after a failure, the rest fails too.
  int Add(std::string_view data, bool finish, std::string& stream);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace quorvel::platform::zlib
