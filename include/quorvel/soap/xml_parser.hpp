#pragma once

#include <cstddef>
#include <string_view>

#include "quorvel/soap/xml_node.hpp"

namespace quorvel {

/// How deep elements may nest, in the text and through references.
inline constexpr std::size_t maxXMLDepth = 256;

/// How many times the size of its text the tree of a document may hold, where each reference counts as a copy
/// of what it names; and, with an allowance for each value, its tree and the parameters that `qvXMLDocument`
/// and `qvSOAPEnvelope` read from it (see `XMLMessage::Parse`).
inline constexpr std::size_t maxXMLExpansion = 24;

/// The size that a shorter document is credited with for `maxXMLExpansion`: what little a small document
/// holds needs no finer bound.
inline constexpr std::size_t minXMLExpansionBase = 16'384;

/// The top-level elements of a document: normally one, the root.
///
/// The parser is shallow. It validates nothing, resolves no namespaces, fetches nothing and decodes only the
/// five predefined entities and character references (as UTF-8). Character data is kept for elements without
/// child elements. An element with `href="#x"` takes over the attribute text, value and type of the first
/// element with `id="x"`, which then leaves its own place.
///
/// An element that holds an unmatched start or end tag becomes a parent without children. The result is empty
/// if such a tag is at the top level, if markup is left open, if references form a cycle, or if a limit above
/// is passed. Time and memory are linear in the size of the text, whatever it holds. Thread-safe.
XMLNodeArray QVXML2ARRAY(std::string_view xml);

}  // namespace quorvel
