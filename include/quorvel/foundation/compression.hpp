#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "quorvel/host/file.hpp"

// Compression with zlib. Everything here is thread-safe. Each function but `QVZUNLOAD` binds zlib if need be;
// if that fails it raises error 700, and then gives its failure result, 0 or "".
//
// The "headerless" form, which HTTP bodies travel in, is a zlib stream without its first two bytes: a raw
// deflate stream followed by four checksum bytes.

namespace quorvel {

/// The result codes of zlib.
struct ZlibResult {
  enum : int {
    Ok = 0,
    StreamError = -2,  ///< Such as a level outside -1 to 9.
    DataError = -3,
    MemoryError = -4,
    BufferError = -5,
    VersionError = -6,  ///< Also: zlib cannot be bound.
  };
};

/// Binds zlib. True if it is bound.
bool __ZLIBINIT();

/// Releases zlib until its next use. False if it was not bound.
bool QVZUNLOAD();

/// `data` compressed at `level` (0 to 9), or at zlib's default. Nothing on failure; `errorCode` gets the
/// `ZlibResult` in any case.
std::optional<std::string> QVZCOMPRESS(std::string_view data, std::optional<int> level = {},
                                       int* errorCode = nullptr, bool headerless = true);

/// The reverse. Nothing if `data` is damaged or holds more than `maxSize` bytes.
std::optional<std::string> QVZUNCOMPRESS(std::string_view data, std::size_t maxSize, int* errorCode = nullptr,
                                         bool headerless = true);

/// Replaces `target` with the headerless form of `source`, with the `FileAttribute`s in `attributes`. False,
/// with `target` as it was, if reading, compressing or writing fails.
bool QVZCOMPRESSFILE(std::string_view source, std::string_view target, std::optional<int> level = {},
                     int attributes = FileAttribute::Normal);

/// The CRC-32 of up to `length` bytes of `data`, as a signed number. `crc` is 0, or an earlier result to go
/// on from, signed or not.
std::int32_t QVZCRC32(std::int64_t crc, std::string_view data, std::size_t length = std::string_view::npos);
inline std::int32_t QVZCRC32(std::string_view data) { return QVZCRC32(0, data); }

/// zlib's text for a result code; "" for any other number.
std::string QVZERROR(int code);

std::string QVZVERSION();

}  // namespace quorvel
