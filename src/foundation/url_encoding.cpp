#include "quorvel/foundation/url_encoding.hpp"

#include <algorithm>
#include <array>

#include "quorvel/foundation/hex.hpp"

#include "foundation/url_decode_cost.hpp"
#include "host/heap_cost.hpp"

namespace quorvel {
namespace {

using ByteSet = std::array<bool, 256>;

constexpr ByteSet With(ByteSet set, std::string_view bytes) {
  for (const unsigned char byte : bytes) set[byte] = true;
  return set;
}

constexpr ByteSet alwaysSafe =
    With({}, "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz-_.!~()");

void AppendEscaped(std::string& output, std::string_view text, const ByteSet& safe) {
  const auto escapes = std::ranges::count_if(text, [&](unsigned char byte) { return !safe[byte]; });
  const std::size_t start = output.size();
  output.resize(start + text.size() + 2 * escapes);
  char* out = output.data() + start;
  for (const unsigned char byte : text) {
    if (safe[byte]) {
      *out++ = static_cast<char>(byte);
    } else {
      *out++ = '%';
      out = std::ranges::copy(ByteToHex(byte), out).out;
    }
  }
}

// Decodes the escapes, and writes `plus` for each "+".
std::string Unescape(std::string_view text, char plus) {
  std::string result(text.size(), '\0');
  char* out = result.data();
  for (std::size_t at = 0; at < text.size(); ++at) {
    char c = text[at];
    if (c == '+') {
      c = plus;
    } else if (c == '%' && at + 2 < text.size()) {
      const int high = HexDigitValue(text[at + 1]);
      const int low = HexDigitValue(text[at + 2]);
      if (high >= 0 && low >= 0) {
        c = static_cast<char>(high * 16 + low);
        at += 2;
      }
    }
    *out++ = c;
  }
  result.resize(out - result.data());
  return result;
}

// Calls `field(name, value)` for each field of a query, still encoded, with the name empty where it is its
// position.
template <class Field>
void ForEachField(std::string_view query, Field field) {
  while (!query.empty()) {
    const auto piece = text::Cut(query, "&");
    query = piece.after;
    auto [name, value, named] = text::Cut(piece.before, "=");
    if (!named) std::swap(name, value);
    if (!name.empty() || !value.empty()) field(name, value);
  }
}

}  // namespace

std::string QVESCAPE(std::string_view text, std::string_view alsoSafe) {
  std::string result;
  AppendEscaped(result, text, With(alwaysSafe, alsoSafe));
  return result;
}

std::string QVUNESCAPE(std::string_view text) { return Unescape(text, '+'); }

std::string QVURLENCODE(const VariableList& pairs) {
  std::string query;
  for (const auto& [name, value] : pairs) {
    if (!query.empty()) query += '&';
    AppendEscaped(query, name, alwaysSafe);
    query += '=';
    if (!value.isNil()) AppendEscaped(query, Var2Char(value), alwaysSafe);
  }
  return query;
}

VariableList QVURLDECODE(std::string_view query) {
  std::size_t count = 0;
  ForEachField(query, [&](std::string_view, std::string_view) { ++count; });
  VariableList pairs;
  pairs.reserve(count);
  ForEachField(query, [&](std::string_view name, std::string_view value) {
    pairs.push_back(
        {name.empty() ? std::to_string(pairs.size() + 1) : Unescape(name, ' '), Unescape(value, ' ')});
  });
  return pairs;
}

namespace detail {

std::size_t URLDecodeCost(std::string_view query) {
  // A decoded text takes the room of its encoded form (see Unescape); a position fits in place.
  const auto textCost = [](std::string_view encoded) {
    return encoded.size() > std::string().capacity() ? AllocationCost(encoded.size() + 1) : 0;
  };
  std::size_t count = 0;
  std::size_t texts = 0;
  ForEachField(query, [&](std::string_view name, std::string_view value) {
    ++count;
    texts += textCost(name) + textCost(value);
  });
  return AllocationCost(count * sizeof(Variable)) + texts;
}

}  // namespace detail

}  // namespace quorvel
