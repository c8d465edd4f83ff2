#pragma once

#include <cstddef>

#include "quorvel/soap/xml_node.hpp"

namespace quorvel::detail {

enum class References { Resolved, TooDeep, TooLarge };

/// Gives each local reference the content of the element that it names, and takes those elements out of
/// their own places. Fails, with `tree` fit only to be dropped, if the tree with every reference written out
/// would be deeper than `maxXMLDepth`, as one with a cycle is, or would hold more than `maxBytes`.
References ResolveReferences(XMLNode& tree, std::size_t maxBytes);

}  // namespace quorvel::detail
