#pragma once

#include <cstddef>
#include <string_view>

namespace quorvel::detail {

/// What the pairs that `QVURLDECODE(query)` gives take from the heap, their list included, reckoned in one
/// pass without making them.
std::size_t URLDecodeCost(std::string_view query);

}  // namespace quorvel::detail
