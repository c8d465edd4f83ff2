#include "soap/element_reader.hpp"

#include <algorithm>
#include <utility>

#include "quorvel/foundation/attribute.hpp"
#include "quorvel/host/error.hpp"
#include "quorvel/host/serialize.hpp"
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

// Thrown when the values would hold more than they may.
struct Exhausted {};

// The memory that a block from the heap takes, with the allocator's own header.
constexpr std::size_t HeapBlock(std::size_t bytes) {
  constexpr std::size_t header = sizeof(std::size_t);
  constexpr std::size_t unit = 16;
  return std::max(2 * unit, (bytes + header + unit - 1) / unit * unit);
}

// What a text holds beyond itself.
std::size_t HeapBytes(const std::string& text) {
  return text.capacity() > std::string().capacity() ? HeapBlock(text.capacity() + 1) : 0;
}

// What an array that `Value` shares holds, without its items' own memory.
constexpr std::size_t ArrayBytes(std::size_t items) {
  constexpr std::size_t counts = 2 * sizeof(int);  // of a shared pointer's control block
  return HeapBlock(sizeof(void*) + counts + sizeof(Array)) +
         (items > 0 ? HeapBlock(items * sizeof(Value)) : 0);
}

struct ElementReader {
  std::optional<int> format;
  const std::shared_ptr<qvPayload>& payload;
  std::size_t* bytesLeft = nullptr;  // null for no limit

  void Charge(std::size_t bytes) const {
    if (!bytesLeft) return;
    if (bytes > *bytesLeft) throw Exhausted();
    *bytesLeft -= bytes;
  }

  ParameterList ReadMembers(std::span<const XMLNode> nodes) const {
    ParameterList members;
    if (!nodes.empty()) Charge(HeapBlock(nodes.size() * sizeof(Parameter)));
    members.reserve(nodes.size());
    for (const XMLNode& node : nodes) {
      const auto contentId = ContentId(node);
      const Parameter& member =
          members.emplace_back(std::string(node.name), contentId ? *contentId : ReadValue(node, ""),
                               std::string(node.attrib), contentId ? format : std::nullopt);
      Charge(HeapBytes(member.name) + HeapBytes(*member.attrib) + (contentId ? TextBytes(member.value) : 0));
    }
    return members;
  }

  Array ReadItems(std::span<const XMLNode> nodes, std::string_view itemType) const {
    Array items;
    Charge(ArrayBytes(nodes.size()));
    items.reserve(nodes.size());
    for (const XMLNode& node : nodes) {
      if (const auto contentId = ContentId(node)) {
        items.emplace_back(Entry(Array{node.name, *contentId, node.attrib, format}));
        continue;
      }
      Value value = ReadValue(node, itemType);
      const bool isStructure = node.type == XMLNodeType::Parent && !value.isArray();
      items.push_back(isStructure ? Entry(Array{node.name, value, node.attrib}) : std::move(value));
    }
    return items;
  }

  // An item that stands for a parameter entry.
  Value Entry(Array fields) const {
    Charge(ArrayBytes(fields.size()));
    for (const Value& field : fields) Charge(TextBytes(field));
    return fields;
  }

  static std::size_t TextBytes(const Value& value) { return value.isText() ? HeapBytes(value.AsText()) : 0; }

  std::optional<std::string_view> ContentId(const XMLNode& node) const {
    if (node.type == XMLNodeType::Reference) return node.text;
    const auto children = node.Children();
    if (format && !children.empty() && children[0].type == XMLNodeType::Include) return children[0].text;
    return std::nullopt;
  }

  // A serialised host value, charged what it holds once it is restored.
  Value ReadSerialized(std::string_view bytes) const {
    const ErrorBlockScope ignoreErrors([](const Error&) {});
    std::optional<Value> value = detail::Bin2VarWithin(text::Trim(bytes, detail::xmlSpace), *bytesLeft);
    if (!value) throw Exhausted();
    return *std::move(value);
  }

  Value ReadValue(const XMLNode& node, std::string_view defaultType) const {
    const std::string typeName = __GETSOAPTYPE(node.attrib);
    const bool isParent = node.type == XMLNodeType::Parent;
    if (!isParent && typeName.empty() && text::Contains(node.attrib, ":null=")) return {};
    if (text::IsBlank(node.text)) {
      if (const auto itemType = ItemType(node, typeName)) return ReadItems(node.Children(), *itemType);
    }
    if (!isParent) {
      const std::string_view type = typeName.empty() ? defaultType : typeName;
      if (type == "qvObject" && bytesLeft) return ReadSerialized(node.text);
      Value value = QVXML2VAR(node.text, type);
      Charge(TextBytes(value));
      return value;
    }

    Charge(HeapBlock(sizeof(void*) + 2 * sizeof(int) + sizeof(qvComplexType)));
    auto structure = QVCOMPLEXTYPE().New(node.name, node.attrib, payload);
    Charge(HeapBytes(structure->Name) + HeapBytes(structure->Attrib));
    structure->VarList = ReadMembers(node.Children());
    return structure;
  }
};

}  // namespace

ParameterList __GETSOAPPARAM(std::span<const XMLNode> nodes, std::optional<int> format,
                             const std::shared_ptr<qvPayload>& payload) {
  return ElementReader{format, payload}.ReadMembers(nodes);
}

namespace detail {

std::optional<ParameterList> ReadParameters(std::span<const XMLNode> nodes, std::optional<int> format,
                                            const std::shared_ptr<qvPayload>& payload,
                                            std::size_t& bytesLeft) {
  try {
    return ElementReader{format, payload, &bytesLeft}.ReadMembers(nodes);
  } catch (const Exhausted&) {
    return std::nullopt;
  }
}

}  // namespace detail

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
