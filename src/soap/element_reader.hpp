#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <span>

#include "quorvel/foundation/variable_list.hpp"
#include "quorvel/payload/payload.hpp"
#include "quorvel/soap/xml_node.hpp"

namespace quorvel::detail {

/// What `__GETSOAPPARAM` reads, but nothing if that would allocate more than `bytesLeft`, which is reduced by
/// what it does allocate.
std::optional<ParameterList> ReadParameters(std::span<const XMLNode> nodes, std::optional<int> format,
                                            const std::shared_ptr<qvPayload>& payload,
                                            std::size_t& bytesLeft);

}  // namespace quorvel::detail
