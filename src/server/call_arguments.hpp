#pragma once

#include <optional>
#include <string_view>

#include "quorvel/host/value.hpp"

namespace quorvel::detail {

/// The values of a list of literals, such as `1, -2.5, 'a b', .t.`; nothing for any other text.
std::optional<Array> ParseArguments(std::string_view list);

}  // namespace quorvel::detail
