/*
 * Decodes line by line: each line loses its trailing blanks, then its escapes are resolved, and
 * its line end is put back unless the break is soft.
 */
#include "payload/quoted_printable.hpp"

#include "quorvel/foundation/hex.hpp"
#include "quorvel/host/text.hpp"

namespace quorvel::detail {
namespace {

constexpr std::string_view escape = "=";

void AppendDecodedLine(std::string& out, std::string_view line) {
  while (!line.empty()) {
    const text::Halves halves = text::Cut(line, escape);
    out += halves.before;
    if (!halves.found) return;
    line = halves.after;
    const int high = line.size() >= 2 ? HexDigitValue(line[0]) : -1;
    const int low = line.size() >= 2 ? HexDigitValue(line[1]) : -1;
    if (high < 0 || low < 0) {
      // Only the "=" is consumed, so what follows is examined afresh: "==41" gives "=A".
      out += escape;
      continue;
    }
    out += static_cast<char>(high * 16 + low);
    line.remove_prefix(2);
  }
}

}  // namespace

std::string DecodeQuotedPrintable(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  while (!text.empty()) {
    const text::Halves halves = text::Cut(text, "\n");
    text = halves.after;
    std::string_view line = halves.before;
    const bool hasReturn = line.ends_with('\r');
    if (hasReturn) line.remove_suffix(1);
    // Trimming comes before decoding, so a blank written as "=20" survives, and before the test
    // for a soft break, which blanks may follow.
    line = text::RTrim(line, " \t");
    if (line.ends_with(escape)) {
      line.remove_suffix(1);  // a soft line break
      AppendDecodedLine(bytes, line);
      continue;
    }
    AppendDecodedLine(bytes, line);
    if (halves.found) bytes += hasReturn ? "\r\n" : "\n";
  }
  return bytes;
}

}  // namespace quorvel::detail
