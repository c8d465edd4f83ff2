#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "quorvel/host/value.hpp"

namespace quorvel::detail {

/// `Bin2Var` with the bound `maxRestoredGrowth` for a value that is one of many that share `bytesLeft` of
/// memory: it takes what the value holds from `bytesLeft`, and gives nothing, raising no error, for a value
/// that would hold more than is left.
std::optional<Value> Bin2VarWithin(std::string_view bytes, std::size_t& bytesLeft);

}  // namespace quorvel::detail
