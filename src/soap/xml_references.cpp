#include "soap/xml_references.hpp"

#include <cstdint>
#include <cstring>
#include <unordered_map>

#include "quorvel/host/runtime.hpp"
#include "quorvel/soap/xml_parser.hpp"

#include "soap/markup.hpp"

namespace quorvel::detail {
namespace {

XMLNodeArray* ChildrenOf(const XMLNode& node) { return std::get_if<XMLNodeArray>(node.value.get()); }

/// A polynomial at a secret point, so that a peer cannot choose ids that collide.
class IdHash {
 public:
  std::size_t operator()(std::string_view id) const {
    std::uint64_t hash = 1;
    for (const char c : id) hash = (hash * point_ + static_cast<unsigned char>(c)) % prime;
    return hash;
  }

 private:
  static constexpr std::uint64_t prime = (1U << 31U) - 1;

  static std::uint64_t RandomPoint() {
    std::uint64_t bits = 0;
    std::memcpy(&bits, RandomBytes(sizeof bits).data(), sizeof bits);
    return bits % prime;
  }

  std::uint64_t point_ = RandomPoint();
};

class Resolver {
 public:
  explicit Resolver(std::size_t maxSize) : sizeLeft_(maxSize) {}

  void CollectTargets(XMLNodeArray& nodes) {
    for (XMLNode& node : nodes) {
      if (auto* children = ChildrenOf(node)) CollectTargets(*children);
      if (node.type == XMLNodeType::Include) continue;
      const std::string_view id = FindAttribute(node.attrib, "id");
      if (!id.empty()) targets_.try_emplace(id, &node);
    }
  }

  /// Walks the tree as if every reference were written out. The limits end that walk, so it takes linear
  /// time.
  bool Resolve(XMLNodeArray& nodes, std::size_t depth) {
    for (XMLNode& node : nodes) {
      XMLNode* target = TargetOf(node);
      const XMLNode& content = target ? *target : node;
      if (depth > maxXMLDepth || !Spend(WrittenSize(node.name, content))) return false;
      if (auto* children = ChildrenOf(content); children && !Resolve(*children, depth + 1)) return false;
      if (!target) continue;
      // Only now is it known that the value does not hold this node, which would then own itself.
      node.attrib = target->attrib;
      node.value = target->value;
      node.type = target->type;
      named_.push_back(target);
    }
    return true;
  }

  void RemoveNamedTargets(XMLNodeArray& nodes) {
    for (XMLNode* target : named_) target->name.clear();
    RemoveNameless(nodes);
  }

 private:
  static std::size_t WrittenSize(std::string_view name, const XMLNode& content) {
    return std::string_view("<></>").size() + 2 * name.size() + content.attrib.size() + content.Text().size();
  }

  static void RemoveNameless(XMLNodeArray& nodes) {
    std::erase_if(nodes, [](const XMLNode& node) { return node.name.empty(); });
    for (const XMLNode& node : nodes) {
      if (auto* children = ChildrenOf(node)) RemoveNameless(*children);
    }
  }

  XMLNode* TargetOf(const XMLNode& node) const {
    if (node.type != XMLNodeType::Reference || !node.Text().starts_with('#')) return nullptr;
    const auto found = targets_.find(node.Text().substr(1));
    return found == targets_.end() ? nullptr : found->second;
  }

  bool Spend(std::size_t size) {
    if (size > sizeLeft_) return false;
    sizeLeft_ -= size;
    return true;
  }

  std::size_t sizeLeft_;
  std::unordered_map<std::string_view, XMLNode*, IdHash> targets_;
  std::vector<XMLNode*> named_;
};

}  // namespace

bool ResolveReferences(XMLNodeArray& nodes, std::size_t maxSize) {
  Resolver resolver(maxSize);
  resolver.CollectTargets(nodes);
  if (!resolver.Resolve(nodes, 1)) return false;
  resolver.RemoveNamedTargets(nodes);
  return true;
}

}  // namespace quorvel::detail
