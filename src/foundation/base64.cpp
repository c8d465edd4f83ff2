#include "quorvel/foundation/base64.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

#include "quorvel/host/text.hpp"

namespace quorvel {
namespace {

constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::size_t bytesPerLine = 57;  // 76 characters

// The two characters for each value of twelve bits.
constexpr auto characterPairs = [] {
  std::array<std::array<char, 2>, 4096> pairs{};
  for (std::size_t bits = 0; bits < pairs.size(); ++bits) {
    pairs[bits] = {alphabet[bits / 64], alphabet[bits % 64]};
  }
  return pairs;
}();

// The six bits of each character, or the mark of a line break.
constexpr std::uint8_t lineBreak = 64;
constexpr auto sextets = [] {
  std::array<std::uint8_t, 256> values{};
  for (std::size_t value = 0; value < alphabet.size(); ++value) {
    values[alphabet[value]] = static_cast<std::uint8_t>(value);
  }
  values['\r'] = values['\n'] = lineBreak;
  return values;
}();

constexpr std::uint32_t Byte(char c) { return static_cast<unsigned char>(c); }
constexpr std::uint32_t Sextet(char c) { return sextets[Byte(c)]; }

char* PutCharacters(std::uint32_t group, char* out) {
  out = std::copy_n(characterPairs[group >> 12].data(), 2, out);
  return std::copy_n(characterPairs[group & 0xFFF].data(), 2, out);
}

char* Encode(std::string_view data, char* out) {
  for (; data.size() >= 3; data.remove_prefix(3)) {
    out = PutCharacters(Byte(data[0]) << 16 | Byte(data[1]) << 8 | Byte(data[2]), out);
  }
  if (data.empty()) return out;
  out = PutCharacters(Byte(data[0]) << 16 | (data.size() == 2 ? Byte(data[1]) << 8 : 0), out);
  const std::size_t padding = 3 - data.size();
  std::fill(out - padding, out, '=');
  return out;
}

// Writes the three bytes of four characters. False, with nothing written, if one of them is a line break.
bool PutBytes(const char* group, char* out) {
  const std::uint32_t a = Sextet(group[0]);
  const std::uint32_t b = Sextet(group[1]);
  const std::uint32_t c = Sextet(group[2]);
  const std::uint32_t d = Sextet(group[3]);
  if (((a | b | c | d) & lineBreak) != 0) return false;
  const std::uint32_t bits = a << 18 | b << 12 | c << 6 | d;
  out[0] = static_cast<char>(bits >> 16);
  out[1] = static_cast<char>(bits >> 8);
  out[2] = static_cast<char>(bits);
  return true;
}

// Takes the next four characters that are no line breaks, filled up with NULs at the end of the text.
std::array<char, 4> TakeGroup(std::string_view& text) {
  std::array<char, 4> group{};
  for (std::size_t size = 0; size < group.size() && !text.empty(); text.remove_prefix(1)) {
    if (Sextet(text.front()) != lineBreak) group[size++] = text.front();
  }
  return group;
}

std::size_t BytesInLastGroup(const std::array<char, 4>& group) {
  const auto isPadding = [](char c) { return c == '=' || c == '\0'; };
  if (isPadding(group[2])) return 1;
  return isPadding(group[3]) ? 2 : 3;
}

}  // namespace

std::string QVBASE64ENCODE(std::string_view data, bool lineBreaks) {
  const std::size_t breaks = lineBreaks && !data.empty() ? (data.size() - 1) / bytesPerLine : 0;
  std::string result((data.size() + 2) / 3 * 4 + breaks * text::crlf.size(), '\0');
  char* out = result.data();
  for (std::size_t line = 0; line < breaks; ++line) {
    out = std::ranges::copy(text::crlf, Encode(data.substr(0, bytesPerLine), out)).out;
    data.remove_prefix(bytesPerLine);
  }
  Encode(data, out);
  return result;
}

std::string QVBASE64DECODE(std::string_view text) {
  text = text::RTrim(text, text::crlf);
  std::string result((text.size() + 3) / 4 * 3, '\0');
  char* out = result.data();
  while (!text.empty()) {
    for (; text.size() > 4 && PutBytes(text.data(), out); out += 3) text.remove_prefix(4);

    // What is left begins with the last group, or with one that holds a line break.
    while (Sextet(text.front()) == lineBreak) text.remove_prefix(1);
    if (text.size() == 1) break;
    const auto group = TakeGroup(text);
    PutBytes(group.data(), out);
    out += text.empty() ? BytesInLastGroup(group) : 3;
  }
  result.resize(out - result.data());
  return result;
}

}  // namespace quorvel
