#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// Message digests and RC4. Each function binds OpenSSL if need be (see `__SSLINIT`), and gives an empty
// result if that fails. A `length` beyond the data means all of it. Everything here is thread-safe.

namespace quorvel {

/// The algorithms of `QVHASH`.
struct HashAlgorithm {
  enum : int {
    MD4 = 1,
    MD5 = 2,
    RIPEMD160 = 3,
    SHA1 = 4,
    SHA224 = 5,
    SHA256 = 6,
    SHA384 = 7,
    SHA512 = 8,
    Whirlpool = 9,
    MDC2 = 10,
  };
};

/// The digest of the first `length` bytes, as raw bytes. Raises error 753, and then returns nothing, for a
/// number that is no `HashAlgorithm` or one that this system's OpenSSL withholds.
std::optional<std::string> QVHASH(int algorithm, std::string_view data,
                                  std::size_t length = std::string_view::npos);

/// The 1032-byte state that `QVRC4` takes; "" for an empty key. RC4 is broken: use it only where a peer or a
/// stored format demands it.
std::string QVRC4SETKEY(std::string_view key);

/// The first `length` bytes, encrypted or decrypted. Every call starts at the beginning of the key stream.
/// "" if `keyState` is malformed.
std::string QVRC4(std::string_view keyState, std::string_view data,
                  std::size_t length = std::string_view::npos);

}  // namespace quorvel
