#pragma once

#include <cmath>
#include <concepts>
#include <cstdint>

// Operations on 32 bits. Each result is signed, and a shift count is taken modulo 32.

namespace quorvel {

/// An operand: the low 32 bits of the whole part of any number.
class Bits32 {
 public:
  template <std::integral Integer>
  constexpr Bits32(Integer number) : bits_(static_cast<std::uint32_t>(number)) {}
  Bits32(double number)
      : Bits32(std::isfinite(number) ? static_cast<std::int64_t>(std::fmod(number, 0x1p32)) : 0) {}

  constexpr std::uint32_t Unsigned() const { return bits_; }
  constexpr std::int32_t Signed() const { return static_cast<std::int32_t>(bits_); }

 private:
  std::uint32_t bits_;
};

constexpr std::int32_t QVAND(Bits32 a, Bits32 b) { return a.Signed() & b.Signed(); }
constexpr std::int32_t QVOR(Bits32 a, Bits32 b) { return a.Signed() | b.Signed(); }
constexpr std::int32_t QVXOR(Bits32 a, Bits32 b) { return a.Signed() ^ b.Signed(); }
constexpr std::int32_t QVNOT(Bits32 a) { return ~a.Signed(); }

/// Both shift zeros in.
constexpr std::int32_t QVSHL(Bits32 a, Bits32 count = 1) {
  return static_cast<std::int32_t>(a.Unsigned() << (count.Unsigned() % 32));
}
constexpr std::int32_t QVSHR(Bits32 a, Bits32 count = 1) {
  return static_cast<std::int32_t>(a.Unsigned() >> (count.Unsigned() % 32));
}

/// The unsigned reading of a signed 32-bit result. A number that is not negative stays as it is.
constexpr std::int64_t QVU32(std::int64_t number) {
  return number < 0 ? number + (std::int64_t{1} << 32) : number;
}

}  // namespace quorvel
