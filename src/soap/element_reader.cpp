/*
 * Turns parsed XML nodes into parameters and values, guided by the type attributes of each
 * element. `ReadMembers` and `ReadItems` call `ReadValue` for each child that is not a content id,
 * and `ReadValue` calls them back for arrays and structures, so the result nests as the document
 * does. With a limit, the whole recursion draws on one shared byte count, and `Exhausted` unwinds
 * it as soon as a charge does not fit.
 */
#include "soap/element_reader.hpp"

#include <utility>

#include "quorvel/foundation/attribute.hpp"
#include "quorvel/host/error.hpp"
#include "quorvel/host/serialize.hpp"
#include "quorvel/host/text.hpp"
#include "quorvel/soap/complex_type.hpp"
#include "quorvel/soap/mapping.hpp"

#include "host/heap_cost.hpp"
#include "host/serialize_within.hpp"
#include "soap/markup.hpp"

namespace quorvel {
namespace {

// The type of the items if the element is an array, where "" is no type in particular.
std::optional<std::string> ItemType(const XMLNode& node, std::string_view typeName) {
  const std::string arrayType = QVXMLGETATTRIBUTE(node, "arrayType");
  if (arrayType.empty() && typeName != "Array") return std::nullopt;
  // For `xs:int[2]` the prefix goes first and then the size, which leaves `int`.
  return std::string(text::Cut(detail::WithoutPrefix(arrayType), "[").before);
}

// Thrown when the values would hold more than they may.
struct Exhausted {};

struct ElementReader {
  std::optional<int> format;
  const std::shared_ptr<qvPayload>& payload;
  std::size_t* bytesLeft = nullptr;  // null for no limit

  void Charge(std::size_t bytes) const {
    if (!bytesLeft) return;
    // Compared before subtracting, since the unsigned count would wrap round to a huge allowance.
    // A refused charge leaves the count as it was.
    if (bytes > *bytesLeft) throw Exhausted();
    *bytesLeft -= bytes;
  }

  ParameterList ReadMembers(std::span<const XMLNode> nodes) const {
    ParameterList members;
    // Charged before `reserve`, so that a long list of nodes is refused before its memory is
    // taken.
    Charge(detail::AllocationCost(nodes.size() * sizeof(Parameter)));
    members.reserve(nodes.size());
    for (const XMLNode& node : nodes) {
      const auto contentId = ContentId(node);
      // A content id is kept as text together with `format`, which tells the writer to refer to an
      // attachment. An ordinary value gets no format.
      const Parameter& member =
          members.emplace_back(std::string(node.name), contentId ? *contentId : ReadValue(node, ""),
                               std::string(node.attrib), contentId ? format : std::nullopt);
      // `ReadValue` has charged for its own result already; only a content id is still to be paid
      // for.
      Charge(detail::TextCost(member.name) + detail::TextCost(*member.attrib) +
             (contentId ? detail::TextCost(member.value) : 0));
    }
    return members;
  }

  Array ReadItems(std::span<const XMLNode> nodes, std::string_view itemType) const {
    Array items;
    Charge(detail::SharedArrayCost(nodes.size()));
    items.reserve(nodes.size());
    for (const XMLNode& node : nodes) {
      if (const auto contentId = ContentId(node)) {
        items.emplace_back(Entry(Array{node.name, *contentId, node.attrib, format}));
        continue;
      }
      Value value = ReadValue(node, itemType);
      const bool isStructure = node.type == XMLNodeType::Parent && !value.isArray();
      // A structure is wrapped with its element name and attributes, which a bare item would lose.
      // Nested arrays and simple values go in as they are.
      items.push_back(isStructure ? Entry(Array{node.name, value, node.attrib}) : std::move(value));
    }
    return items;
  }

  // An item that stands for a parameter entry.
  Value Entry(Array fields) const {
    Charge(detail::SharedArrayCost(fields.size()));
    for (const Value& field : fields) Charge(detail::TextCost(field));
    return fields;
  }

  std::optional<std::string_view> ContentId(const XMLNode& node) const {
    if (node.type == XMLNodeType::Reference) return node.text;
    const auto children = node.Children();
    // An include element counts as a content id only if a format was given; otherwise it is read
    // as an ordinary child.
    if (format && !children.empty() && children[0].type == XMLNodeType::Include) return children[0].text;
    return std::nullopt;
  }

  // A serialised host value, charged what it holds once it is restored.
  Value ReadSerialized(std::string_view bytes) const {
    // Errors raised while the value is restored end in this empty handler.
    const ErrorBlockScope ignoreErrors([](const Error&) {});
    // Dereferences `bytesLeft`, so the caller must have checked that there is a limit.
    std::optional<Value> value = detail::Bin2VarWithin(text::Trim(bytes, detail::xmlSpace), *bytesLeft);
    if (!value) throw Exhausted();
    return *std::move(value);
  }

  Value ReadValue(const XMLNode& node, std::string_view defaultType) const {
    const std::string typeName = __GETSOAPTYPE(node.attrib);
    const bool isParent = node.type == XMLNodeType::Parent;
    // An untyped element with a null mark, such as `xsi:null="1"`, is nil rather than an empty
    // text.
    if (!isParent && typeName.empty() && text::Contains(node.attrib, ":null=")) return {};
    if (text::IsBlank(node.text)) {
      if (const auto itemType = ItemType(node, typeName)) return ReadItems(node.Children(), *itemType);
    }
    if (!isParent) {
      // The element's own type wins over that of the array: in an `xs:int[2]`, an untyped item is
      // read as `int`.
      const std::string_view type = typeName.empty() ? defaultType : typeName;
      if (type == "qvObject" && bytesLeft) return ReadSerialized(node.text);
      Value value = QVXML2VAR(node.text, type);
      Charge(detail::TextCost(value));
      return value;
    }

    Charge(detail::SharedCost(sizeof(qvComplexType)));
    auto structure = QVCOMPLEXTYPE().New(node.name, node.attrib, payload);
    Charge(detail::TextCost(structure->Name) + detail::TextCost(structure->Attrib));
    structure->VarList = ReadMembers(node.Children());
    return structure;
  }
};

}  // namespace

ParameterList __GETSOAPPARAM(std::span<const XMLNode> nodes, std::optional<int> format,
                             const std::shared_ptr<qvPayload>& payload) {
  // Without a limit `Charge` returns at once and `ReadSerialized` is not reached, so `Exhausted`
  // cannot escape from here.
  return ElementReader{format, payload}.ReadMembers(nodes);
}

namespace detail {

std::optional<ParameterList> ReadParameters(std::span<const XMLNode> nodes, std::optional<int> format,
                                            const std::shared_ptr<qvPayload>& payload,
                                            std::size_t& bytesLeft) {
  try {
    return ElementReader{format, payload, &bytesLeft}.ReadMembers(nodes);
  } catch (const Exhausted&) {
    // The members read so far are dropped, but `bytesLeft` stays reduced by what they were
    // charged.
    return std::nullopt;
  }
}

}  // namespace detail

std::string __GETSOAPTYPE(std::string_view attrib) {
  // From `xsi:type="xs:int"` this takes `"xs:int"`, then the quote as the closer, and returns
  // `int`. An unquoted value ends at the first blank.
  std::string_view value = text::Cut(attrib, ":type=").after;
  std::string_view closer = " ";
  if (value.starts_with('"') || value.starts_with('\'') || value.starts_with('[')) {
    closer = value.starts_with('[') ? "]" : value.substr(0, 1);
    value.remove_prefix(1);
  }
  return std::string(detail::WithoutPrefix(text::Cut(value, closer).before));
}

}  // namespace quorvel
