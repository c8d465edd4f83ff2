#pragma once

#include <cstddef>

#include "quorvel/soap/xml_node.hpp"

namespace quorvel::detail {

enum class References { Resolved, TooDeep, TooLarge };

/// Gives each local reference the content of the element that it names. That element leaves its own place if
/// it stands apart from the value that holds a reference to it, as a sibling of the reference or of an
/// element around it; one inside another value keeps its place too. Fails, with `tree` fit only to be
/// dropped, if the tree with every reference written out would be deeper than `maxXMLDepth`, as one with a
/// cycle is, or would hold more than `maxBytes`. Once resolved, `bytes` is what the tree would hold with
/// every reference written out.
References ResolveReferences(XMLNode& tree, std::size_t maxBytes, std::size_t& bytes);

}  // namespace quorvel::detail
