#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace quorvel {

struct XMLNodeType {
  enum : int {
    Parent = 0,     ///< Has child elements.
    Leaf = 1,       ///< Has character data, or nothing.
    Reference = 5,  ///< Has an `href` that names no element of the document: the text is the content id.
    Include = 6,    ///< An `xop:Include`: the text is the content id.
  };
};

/// An element of a parsed document. It is a view: it is valid for as long as its `XMLNodeArray`, or a copy of
/// that, lives.
struct XMLNode {
  std::string_view name;    ///< As written, with its prefix.
  std::string_view attrib;  ///< The rest of the start tag, undecoded.
  std::string_view text;    ///< The decoded character data or the content id; "" for a parent.
  const XMLNode* firstChild = nullptr;
  std::uint32_t childCount = 0;
  int type = XMLNodeType::Leaf;

  std::span<const XMLNode> Children() const { return {firstChild, childCount}; }

  /// True if `sought` is the name, with or without its prefix, in any case.
  bool isNamed(std::string_view sought) const;
};

/// The top-level elements of a document, and the owner of its whole tree, which owes nothing to the text that
/// it was parsed from. Copies share the tree. It never changes, so any thread may read it.
class XMLNodeArray : public std::span<const XMLNode> {
 public:
  XMLNodeArray() = default;
  XMLNodeArray(std::span<const XMLNode> nodes, std::shared_ptr<const void> storage)
      : std::span<const XMLNode>(nodes), storage_(std::move(storage)) {}
  // A move would leave a view without its storage behind.
  XMLNodeArray(const XMLNodeArray&) = default;
  XMLNodeArray& operator=(const XMLNodeArray&) = default;

 private:
  std::shared_ptr<const void> storage_;
};

/// The first element that `isNamed(name)`, searching depth first in document order; null if there is none.
/// The result points into the tree that was searched.
const XMLNode* QVXMLGETNODE(std::span<const XMLNode> nodes, std::string_view name);
const XMLNode* QVXMLGETNODE(const XMLNode& node, std::string_view name);

/// An attribute of an element, found as in any attribute text; without a name, that whole text.
std::string QVXMLGETATTRIBUTE(const XMLNode& node, std::optional<std::string_view> name = {});

/// The same for the result of a search: nothing if that found no element.
std::optional<std::string> QVXMLGETATTRIBUTE(const XMLNode* node, std::optional<std::string_view> name = {});

}  // namespace quorvel
