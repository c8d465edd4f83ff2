#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quorvel {

struct XMLNode;

/// Elements in document order.
using XMLNodeArray = std::vector<XMLNode>;

/// What an element holds: a text or its child elements.
using XMLValue = std::variant<std::string, XMLNodeArray>;

struct XMLNodeType {
  enum : int {
    Parent = 0,     ///< Has child elements.
    Leaf = 1,       ///< Has character data, or nothing.
    Reference = 5,  ///< Has an `href` that names no element of the document: the text is the content id.
    Include = 6,    ///< An `xop:Include`: the text is the content id.
  };
};

/// An element of a parsed document. It owes nothing to the text that it was parsed from, and copies share
/// its value.
struct XMLNode {
  std::string name;                 ///< As written, with its prefix.
  std::string attrib;               ///< The rest of the start tag, undecoded.
  std::shared_ptr<XMLValue> value;  ///< Null for an empty element.
  int type = XMLNodeType::Leaf;

  /// The decoded character data or the content id; "" for a parent.
  std::string_view Text() const {
    const auto* text = std::get_if<std::string>(value.get());
    return text ? *text : std::string_view();
  }

  /// The child elements; none unless this is a parent.
  std::span<const XMLNode> Children() const {
    const auto* children = std::get_if<XMLNodeArray>(value.get());
    return children ? *children : std::span<const XMLNode>();
  }

  /// True if `sought` is the name, with or without its prefix, in any case.
  bool isNamed(std::string_view sought) const;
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
