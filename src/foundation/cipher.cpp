#include "quorvel/foundation/cipher.hpp"

#include <atomic>

namespace quorvel {
namespace {

// A linear congruential generator with a full period. Peers depend on these numbers.
constexpr std::uint64_t multiplier = 48271621;
constexpr std::uint64_t addend = 3;
constexpr std::int64_t modulus = 100'000'000;
constexpr std::uint64_t keyValues = 255;

constinit std::atomic<std::int64_t> defaultSeed = 7;

}  // namespace

std::int64_t CryptSeed() { return defaultSeed; }
void CryptSeed(std::int64_t seed) { defaultSeed = seed; }

std::string QVCRYPT(std::string_view text, std::size_t length, std::int64_t seed) {
  std::string result(text.substr(0, length));
  std::uint64_t state = (seed % modulus + modulus) % modulus;
  for (char& c : result) {
    state = (state * multiplier + addend) % modulus;
    c = static_cast<char>(c ^ (state * keyValues / modulus));
  }
  return result;
}

}  // namespace quorvel
