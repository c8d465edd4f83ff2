#pragma once

#include <cstddef>
#include <string_view>

#include "foundation/url_decode_cost.hpp"
#include "host/heap_cost.hpp"

namespace quorvel::detail {

/// How many times its size the fields of a peer's form may hold. A field of a one-letter name and no value,
/// the densest that forms write, holds 24 times its bytes; a one-letter value without a name holds 36. The
/// rest leaves room for the text itself and for an answer that lists the fields, each by its position.
inline constexpr std::size_t maxFormExpansion = 26;

/// Whether the fields of `form` would hold more than their bound.
inline bool isOversizedForm(std::string_view form) {
  return URLDecodeCost(form) > BoundOfSize(maxFormExpansion, form.size());
}

}  // namespace quorvel::detail
