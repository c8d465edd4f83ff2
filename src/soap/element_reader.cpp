#include <utility>

#include "quorvel/foundation/attribute.hpp"
#include "quorvel/host/text.hpp"
#include "quorvel/soap/complex_type.hpp"
#include "quorvel/soap/mapping.hpp"

#include "soap/markup.hpp"

namespace quorvel {
namespace {

// The type of the items if the element is an array, where "" is no type in particular.
std::optional<std::string> ItemType(const XMLNode& node, std::string_view typeName) {
  const std::string arrayType = QVXMLGETATTRIBUTE(node, "arrayType");
  if (arrayType.empty() && typeName != "Array") return std::nullopt;
  return std::string(text::Cut(detail::WithoutPrefix(arrayType), "[").before);
}

struct ElementReader {
  std::optional<int> format;
  const std::shared_ptr<qvPayload>& payload;

  ParameterList ReadMembers(std::span<const XMLNode> nodes) const {
    ParameterList members;
    members.reserve(nodes.size());
    for (const XMLNode& node : nodes) {
      const auto contentId = ContentId(node);
      members.push_back({std::string(node.name), contentId ? *contentId : ReadValue(node, ""),
                         std::string(node.attrib), contentId ? format : std::nullopt});
    }
    return members;
  }

  Array ReadItems(std::span<const XMLNode> nodes, std::string_view itemType) const {
    Array items;
    items.reserve(nodes.size());
    for (const XMLNode& node : nodes) {
      if (const auto contentId = ContentId(node)) {
        items.emplace_back(Array{node.name, *contentId, node.attrib, format});
        continue;
      }
      Value value = ReadValue(node, itemType);
      const bool isStructure = node.type == XMLNodeType::Parent && !value.isArray();
      items.push_back(isStructure ? Value(Array{node.name, value, node.attrib}) : std::move(value));
    }
    return items;
  }

  std::optional<std::string_view> ContentId(const XMLNode& node) const {
    if (node.type == XMLNodeType::Reference) return node.text;
    const auto children = node.Children();
    if (format && !children.empty() && children[0].type == XMLNodeType::Include) return children[0].text;
    return std::nullopt;
  }

  Value ReadValue(const XMLNode& node, std::string_view defaultType) const {
    const std::string typeName = __GETSOAPTYPE(node.attrib);
    const bool isParent = node.type == XMLNodeType::Parent;
    if (!isParent && typeName.empty() && text::Contains(node.attrib, ":null=")) return {};
    if (text::IsBlank(node.text)) {
      if (const auto itemType = ItemType(node, typeName)) return ReadItems(node.Children(), *itemType);
    }
    if (!isParent) return QVXML2VAR(node.text, typeName.empty() ? defaultType : typeName);

    auto structure = QVCOMPLEXTYPE().New(node.name, node.attrib, payload);
    structure->VarList = ReadMembers(node.Children());
    return structure;
  }
};

}  // namespace

ParameterList __GETSOAPPARAM(std::span<const XMLNode> nodes, std::optional<int> format,
                             const std::shared_ptr<qvPayload>& payload) {
  return ElementReader{format, payload}.ReadMembers(nodes);
}

std::string __GETSOAPTYPE(std::string_view attrib) {
  std::string_view value = text::Cut(attrib, ":type=").after;
  std::string_view closer = " ";
  if (value.starts_with('"') || value.starts_with('\'') || value.starts_with('[')) {
    closer = value.starts_with('[') ? "]" : value.substr(0, 1);
    value.remove_prefix(1);
  }
  return std::string(detail::WithoutPrefix(text::Cut(value, closer).before));
}

}  // namespace quorvel
