#include "quorvel/soap/xml_node.hpp"

#include "quorvel/foundation/attribute.hpp"
#include "quorvel/host/text.hpp"

#include "soap/markup.hpp"

namespace quorvel {

bool XMLNode::isNamed(std::string_view sought) const {
  return text::EqualsNoCase(name, sought) || text::EqualsNoCase(detail::WithoutPrefix(name), sought);
}

XMLNodePtr QVXMLGETNODE(const XMLNodeArray& tree, std::string_view name) {
  return tree.Share(QVXMLGETNODE(std::span(tree), name));
}

const XMLNode* QVXMLGETNODE(std::span<const XMLNode> nodes, std::string_view name) {
  for (const XMLNode& node : nodes) {
    if (const XMLNode* found = QVXMLGETNODE(node, name)) return found;
  }
  return nullptr;
}

const XMLNode* QVXMLGETNODE(const XMLNode& node, std::string_view name) {
  return node.isNamed(name) ? &node : QVXMLGETNODE(node.Children(), name);
}

std::string QVXMLGETATTRIBUTE(const XMLNode& node, std::optional<std::string_view> name) {
  return QVXMLGETATTRIBUTE(node.attrib, name);
}

std::optional<std::string> QVXMLGETATTRIBUTE(const XMLNode* node, std::optional<std::string_view> name) {
  if (!node) return std::nullopt;
  return QVXMLGETATTRIBUTE(*node, name);
}

}  // namespace quorvel
