#pragma once

#include <string>
#include <string_view>

namespace quorvel {

/// The Base64 text of RFC 4648, padded. With `lineBreaks`, in lines of 76 characters with CR LF between them.
std::string QVBASE64ENCODE(std::string_view data, bool lineBreaks = false);

/// The reverse. It never fails: CR and LF are skipped anywhere, padding may be missing, a single last
/// character is dropped, and any other character outside the alphabet counts as "A".
std::string QVBASE64DECODE(std::string_view text);

}  // namespace quorvel
