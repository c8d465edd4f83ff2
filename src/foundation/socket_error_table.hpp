#pragma once

#include <optional>
#include <string_view>

#include "quorvel/foundation/error_codes.hpp"

namespace quorvel::detail {

/// The text of a `WSA...` number or a `TransferError`; nothing for any other number.
std::optional<std::string_view> ListedErrorText(ErrorNumber code);

}  // namespace quorvel::detail
