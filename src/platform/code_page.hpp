#pragma once

#include <string>
#include <string_view>

namespace quorvel::platform {

inline constexpr int utf16CodePage = 1200;

/// Converts between code pages, given by their Windows numbers. Bytes that are no character become U+FFFD,
/// and characters that the target lacks "?". "", with the last error set, for an unknown code page.
std::string ConvertCodePage(std::string_view text, int from, int to);

}  // namespace quorvel::platform
