#pragma once

#include <cstddef>
#include <string_view>

#include "quorvel/soap/xml_node.hpp"

namespace quorvel::detail {

/// The bytes that the tree of a document with a text of this size may hold, each reference counted as a copy
/// of what it names.
std::size_t XMLMemoryBound(std::size_t textSize);

/// What each value of a document may hold beyond that bound, as a tree and as parameters: a structure of one
/// short field, the costliest value that toolkits write, holds about half as much. Where references make
/// copies, the copies of a value share its allowance: the whole goes down in the proportion of what the tree
/// holds to what it would hold with each reference written out.
inline constexpr std::size_t xmlValueAllowance = 1024;

struct ParsedXML {
  XMLNodeArray tree;
  std::size_t bytes = 0;  ///< What the tree holds.
  /// What it would hold with each reference written out as a copy of what it names: `bytes`, or more.
  std::size_t copiedBytes = 0;
  /// Its values: the elements without children as written, but not those of a run of empty elements after
  /// the first, nor references to other elements.
  std::size_t values = 0;
  bool isOversized = false;  ///< It was given up because it would hold more than it was allowed.
  bool isTooDeep = false;    ///< It was given up because it nests deeper than `maxXMLDepth`.
};

/// The tree of `xml`, as `QVXML2ARRAY` gives it, but given up if it would hold more than `maxBytes`, with
/// each reference counted as a copy of what it names.
ParsedXML ParseXML(std::string_view xml, std::size_t maxBytes);

/// What the values of a parsed document may hold beyond the bound of its tree: `xmlValueAllowance` for each,
/// shared among its copies.
std::size_t ValueAllowance(const ParsedXML& parsed);

}  // namespace quorvel::detail
