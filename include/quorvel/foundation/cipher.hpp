#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quorvel {

/// The default seed of `QVCRYPT`: 7 until it is set. Both ends of a connection need the same. Thread-safe.
std::int64_t CryptSeed();
void CryptSeed(std::int64_t seed);

/// Up to `length` bytes of `text`, XORed with a key stream that starts anew from `seed` on every call. The
/// same call on the result restores the text.
///
/// This obscures data and does not protect it: anyone can undo it without the seed. Use TLS for secrets.
std::string QVCRYPT(std::string_view text, std::size_t length = std::string_view::npos,
                    std::int64_t seed = CryptSeed());

}  // namespace quorvel
