#pragma once

#include <string>
#include <string_view>

namespace quorvel::detail {

/// The bytes of a body in the quoted-printable encoding of RFC 2045: each "=XX" is the byte of its two hex
/// digits, in either case, a line that ends in "=" goes on without a line end, and the blanks that a line
/// ends with are dropped. Any other "=" stays, and line ends stay as they are written.
std::string DecodeQuotedPrintable(std::string_view text);

}  // namespace quorvel::detail
