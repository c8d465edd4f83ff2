#pragma once

#include <cstddef>
#include <string_view>

#include "quorvel/soap/xml_node.hpp"

namespace quorvel::detail {

/// The bytes that the parsed form of a document with a text of this size may hold.
std::size_t XMLMemoryBound(std::size_t textSize);

struct ParsedXML {
  XMLNodeArray tree;
  std::size_t bytes = 0;     ///< What the tree holds.
  bool isOversized = false;  ///< It was given up because it would hold more than it was allowed.
  bool isTooDeep = false;    ///< It was given up because it nests deeper than `maxXMLDepth`.
};

/// The tree of `xml`, as `QVXML2ARRAY` gives it, but given up if it would hold more than `maxBytes`, with
/// each reference counted as a copy of what it names.
ParsedXML ParseXML(std::string_view xml, std::size_t maxBytes);

}  // namespace quorvel::detail
