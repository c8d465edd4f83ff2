#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace quorvel {

/// What an element holds.
struct XMLNodeType {
  enum : int {
    Parent = 0,     ///< Has child elements.
    Leaf = 1,       ///< Has character data, or nothing.
    Reference = 5,  ///< Has an `href` that names no element of the document: the text is the content id.
    Include = 6,    ///< An `xop:Include`: the text is the content id.
  };
};

/// An element of a parsed document. It and its texts are views, valid for as long as an `XMLNodeArray` or an
/// `XMLNodePtr` of that document lives.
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

/// An element that keeps its whole tree alive.
using XMLNodePtr = std::shared_ptr<const XMLNode>;

/// The top-level elements of a document, and the owner of its whole tree, which owes nothing to the text that
/// it was parsed from. Copies share the tree. It never changes, so any thread may read it.
class XMLNodeArray {
 public:
  XMLNodeArray() = default;
  /// `storage` owns `nodes` and all that they point to.
  XMLNodeArray(std::span<const XMLNode> nodes, std::shared_ptr<const void> storage)
      : nodes_(nodes), storage_(std::move(storage)) {}
  // A move would leave a view without its storage behind.
  XMLNodeArray(const XMLNodeArray&) = default;
  XMLNodeArray& operator=(const XMLNodeArray&) = default;

  bool empty() const { return nodes_.empty(); }
  std::size_t size() const { return nodes_.size(); }
  auto begin() const { return nodes_.begin(); }
  auto end() const { return nodes_.end(); }

  /// Counts from 0. Refused for a temporary array, whose elements go with it.
  const XMLNode& operator[](std::size_t index) const& { return nodes_[index]; }
  const XMLNode& operator[](std::size_t index) const&& = delete;

  /// Makes an element of this tree, at any depth, a further owner of it. Null stays null.
  XMLNodePtr Share(const XMLNode* node) const { return node ? XMLNodePtr(storage_, node) : nullptr; }

 private:
  std::span<const XMLNode> nodes_;
  std::shared_ptr<const void> storage_;
};

/// The first element that `isNamed(name)`, searching depth first in document order; null if there is none.
XMLNodePtr QVXMLGETNODE(const XMLNodeArray& tree, std::string_view name);

/// The same from an element or its children on. The result is a view, as they are.
const XMLNode* QVXMLGETNODE(const XMLNode& node, std::string_view name);
const XMLNode* QVXMLGETNODE(std::span<const XMLNode> nodes, std::string_view name);

/// An attribute of an element, found as in any attribute text; without a name, that whole text.
std::string QVXMLGETATTRIBUTE(const XMLNode& node, std::optional<std::string_view> name = {});

/// The same for the result of a search: nothing if that found no element.
std::optional<std::string> QVXMLGETATTRIBUTE(const XMLNode* node, std::optional<std::string_view> name = {});
inline std::optional<std::string> QVXMLGETATTRIBUTE(const XMLNodePtr& node,
                                                    std::optional<std::string_view> name = {}) {
  return QVXMLGETATTRIBUTE(node.get(), name);
}

}  // namespace quorvel
