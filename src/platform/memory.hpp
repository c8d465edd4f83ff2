#pragma once

#include <span>

namespace quorvel::platform {

/// Advises the system that a large, untouched buffer will be filled from its start, so that it can be mapped
/// in huge pages: one fault in place of hundreds. A small buffer is left alone.
void PreferHugePages(std::span<char> buffer);

}  // namespace quorvel::platform
