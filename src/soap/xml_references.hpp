#pragma once

#include <cstddef>

#include "quorvel/soap/xml_node.hpp"

namespace quorvel::detail {

/// Gives each local reference the content of the element that it names, and takes those elements out of
/// their own places. False, with `tree` fit only to be dropped, if the tree with every reference written out
/// would be deeper than `maxXMLDepth`, as one with a cycle is, or longer than `maxSize` bytes.
bool ResolveReferences(XMLNode& tree, std::size_t maxSize);

}  // namespace quorvel::detail
