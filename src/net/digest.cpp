// OpenSSL's older interface reaches MD4, Whirlpool, DES and RC4 without loading its legacy provider, which
// would change the algorithms of the whole process.
#define OPENSSL_SUPPRESS_DEPRECATED

#include "quorvel/net/digest.hpp"

#include <openssl/des.h>
#include <openssl/md4.h>
#include <openssl/md5.h>
#include <openssl/rc4.h>
#include <openssl/ripemd.h>
#include <openssl/sha.h>
#include <openssl/whrlpool.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <utility>

#include "quorvel/foundation/errors.hpp"
#include "quorvel/net/ssl_library.hpp"

namespace quorvel {
namespace {

using Byte = unsigned char;

const Byte* Bytes(std::string_view text) { return reinterpret_cast<const Byte*>(text.data()); }
Byte* WritableBytes(std::string& text) { return reinterpret_cast<Byte*>(text.data()); }

constexpr std::size_t desBlockSize = 8;
using DesBlock = std::array<Byte, desBlockSize>;

// One of MDC-2's two lanes: the block encrypted under `key`, which carries the lane's mark, plus the block.
DesBlock Mdc2Lane(DesBlock key, Byte mark, DesBlock block) {
  const auto asDes = [](DesBlock& bytes) { return reinterpret_cast<DES_cblock*>(bytes.data()); };
  key[0] = static_cast<Byte>((key[0] & 0x9F) | mark);
  DES_key_schedule schedule;
  DES_set_key_unchecked(asDes(key), &schedule);
  DesBlock result{};
  DES_ecb_encrypt(asDes(block), asDes(result), &schedule, DES_ENCRYPT);
  for (std::size_t i = 0; i < desBlockSize; ++i) result[i] ^= block[i];
  return result;
}

// MDC-2 (ISO/IEC 10118-2) with zero padding. Debian's OpenSSL is built without it.
Byte* Mdc2(const Byte* data, std::size_t size, Byte* digest) {
  DesBlock left{};
  DesBlock right{};
  left.fill(0x52);
  right.fill(0x25);
  for (std::size_t at = 0; at < size; at += desBlockSize) {
    DesBlock block{};
    std::copy_n(data + at, std::min(desBlockSize, size - at), block.begin());
    left = Mdc2Lane(left, 0x40, block);
    right = Mdc2Lane(right, 0x20, block);
    std::swap_ranges(left.begin() + desBlockSize / 2, left.end(), right.begin() + desBlockSize / 2);
  }
  std::ranges::copy(left, digest);
  std::ranges::copy(right, digest + desBlockSize);
  return digest;
}

Byte* Whirlpool(const Byte* data, std::size_t size, Byte* digest) { return WHIRLPOOL(data, size, digest); }

struct Digest {
  Byte* (*compute)(const Byte* data, std::size_t size, Byte* digest);
  std::size_t size;
};

// In the order of `HashAlgorithm`.
constexpr std::array<Digest, HashAlgorithm::MDC2> digests{{
    {MD4, MD4_DIGEST_LENGTH},
    {MD5, MD5_DIGEST_LENGTH},
    {RIPEMD160, RIPEMD160_DIGEST_LENGTH},
    {SHA1, SHA_DIGEST_LENGTH},
    {SHA224, SHA224_DIGEST_LENGTH},
    {SHA256, SHA256_DIGEST_LENGTH},
    {SHA384, SHA384_DIGEST_LENGTH},
    {SHA512, SHA512_DIGEST_LENGTH},
    {Whirlpool, WHIRLPOOL_DIGEST_LENGTH},
    {Mdc2, 2 * desBlockSize},
}};

// The key state as applications hold it. OpenSSL's own has words of another size on some processors.
struct Rc4State {
  static constexpr std::size_t tableSize = 256;

  std::uint32_t x;
  std::uint32_t y;
  std::array<std::uint32_t, tableSize> table;
};

// Nothing unless the indexes lie in the table, and the table is a permutation.
std::optional<RC4_KEY> ReadKeyState(std::string_view bytes) {
  Rc4State state{};
  if (bytes.size() != sizeof state) return std::nullopt;
  std::memcpy(&state, bytes.data(), sizeof state);
  if (state.x >= Rc4State::tableSize || state.y >= Rc4State::tableSize) return std::nullopt;

  RC4_KEY key{static_cast<RC4_INT>(state.x), static_cast<RC4_INT>(state.y), {}};
  std::array<bool, Rc4State::tableSize> seen{};
  for (std::size_t i = 0; i < Rc4State::tableSize; ++i) {
    const std::uint32_t entry = state.table[i];
    if (entry >= Rc4State::tableSize || std::exchange(seen[entry], true)) return std::nullopt;
    key.data[i] = static_cast<RC4_INT>(entry);
  }
  return key;
}

}  // namespace

std::optional<std::string> QVHASH(int algorithm, std::string_view data, std::size_t length) {
  if (!__SSLINIT()) return std::nullopt;
  if (algorithm >= HashAlgorithm::MD4 && algorithm <= HashAlgorithm::MDC2) {
    const Digest& digest = digests.at(algorithm - 1);
    std::string result(digest.size, '\0');
    if (digest.compute(Bytes(data), std::min(length, data.size()), WritableBytes(result)) != nullptr) {
      return result;
    }
  }
  __RAISEERROR(LibraryError::HashAlgorithm, "Invalid hash algorithm.", "qvHash");
  return std::nullopt;
}

std::string QVRC4SETKEY(std::string_view key) {
  if (!__SSLINIT() || key.empty()) return {};
  RC4_KEY made;
  // RC4 reads one byte of the key for each entry of its table, and no more.
  RC4_set_key(&made, static_cast<int>(std::min(key.size(), Rc4State::tableSize)), Bytes(key));
  Rc4State state{made.x, made.y, {}};
  std::ranges::copy(made.data, state.table.begin());
  return {reinterpret_cast<const char*>(&state), sizeof state};
}

std::string QVRC4(std::string_view keyState, std::string_view data, std::size_t length) {
  auto key = ReadKeyState(keyState);
  if (!__SSLINIT() || !key) return {};
  std::string result(std::min(length, data.size()), '\0');
  RC4(&*key, result.size(), Bytes(data), WritableBytes(result));
  return result;
}

}  // namespace quorvel
