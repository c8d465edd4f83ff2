#include "quorvel/foundation/hex.hpp"

#include <algorithm>
#include <charconv>
#include <limits>

namespace quorvel {

std::string QVDEC2HEX(std::int64_t number) {
  if (number < 0) return {};
  std::array<char, 2 * sizeof number> digits{};
  char* end = std::to_chars(digits.data(), digits.data() + digits.size(), number, 16).ptr;
  return text::Upper(std::string_view(digits.data(), end));
}

std::int64_t QVHEX2DEC(std::string_view text) {
  constexpr std::int64_t largest = std::numeric_limits<std::int64_t>::max();
  std::int64_t number = 0;
  for (const char c : text) {
    if (number > largest / 16) return largest;
    number = number * 16 + std::max(HexDigitValue(c), 0);
  }
  return number;
}

}  // namespace quorvel
