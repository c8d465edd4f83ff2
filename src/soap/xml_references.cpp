#include "soap/xml_references.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory_resource>
#include <unordered_map>

#include "quorvel/host/runtime.hpp"
#include "quorvel/soap/xml_parser.hpp"

#include "soap/markup.hpp"

namespace quorvel::detail {
namespace {

// The tree is constant only once the parser has handed it out.
std::span<XMLNode> ChildrenOf(const XMLNode& node) {
  return {const_cast<XMLNode*>(node.firstChild), node.childCount};
}

bool IsLocalReference(const XMLNode& node) {
  return node.type == XMLNodeType::Reference && node.text.starts_with('#');
}

// A polynomial at a secret point, so that a peer cannot choose ids that collide.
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
  explicit Resolver(std::size_t maxBytes) : bytesLeft_(maxBytes) {}

  void CollectReferences(const XMLNode& parent) {
    for (const XMLNode& node : parent.Children()) {
      if (IsLocalReference(node)) targetsById_.try_emplace(node.text.substr(1), nullptr);
      CollectReferences(node);
    }
  }

  // Takes the elements that references name out of the tree.
  void DetachTargets(XMLNode& parent) {
    const std::span<XMLNode> children = ChildrenOf(parent);
    parent.childCount = 0;
    for (XMLNode& node : children) {
      DetachTargets(node);
      if (!Detach(node)) children[parent.childCount++] = node;
    }
  }

  // A cycle may lie among the detached elements that no reference in the tree reaches, so they are walked
  // too.
  References Resolve(const XMLNode& tree) {
    const bool resolved = ResolveChildren(tree, 1) && std::ranges::all_of(targets_, [this](Target& target) {
                            return target.isReached || ResolveNode(target.node, 1);
                          });
    return resolved ? References::Resolved : outcome_;
  }

 private:
  bool Detach(const XMLNode& node) {
    const std::string_view id = node.type == XMLNodeType::Include ? "" : FindAttribute(node.attrib, "id");
    const auto wanted = id.empty() ? targetsById_.end() : targetsById_.find(id);
    if (wanted == targetsById_.end() || wanted->second) return false;
    wanted->second = &targets_.emplace_back(Target{node});
    return true;
  }

  // Walks the tree as if every reference were a copy of what it names, and charges each node what it would
  // hold as one: an element that appears in several places counts once for each. The limits keep the walk
  // linear in time.
  bool ResolveNode(XMLNode& node, std::size_t depth) {
    if (Target* target = IsLocalReference(node) ? targetsById_.at(node.text.substr(1)) : nullptr) {
      target->isReached = true;
      const std::string_view name = node.name;
      node = target->node;
      node.name = name;
    }
    const std::size_t bytes = sizeof(XMLNode) + node.name.size() + node.attrib.size() + node.text.size();
    if (depth > maxXMLDepth || bytes > bytesLeft_) {
      outcome_ = depth > maxXMLDepth ? References::TooDeep : References::TooLarge;
      return false;
    }
    bytesLeft_ -= bytes;
    return ResolveChildren(node, depth + 1);
  }

  bool ResolveChildren(const XMLNode& parent, std::size_t depth) {
    return std::ranges::all_of(ChildrenOf(parent), [&](XMLNode& child) { return ResolveNode(child, depth); });
  }

  // An element that a reference names, out of its place.
  struct Target {
    XMLNode node;
    bool isReached = false;  // from the tree, so that it was walked there
  };

  std::size_t bytesLeft_;
  References outcome_ = References::Resolved;
  std::pmr::monotonic_buffer_resource arena_;
  // Every id that a reference names, with null until an element has it.
  std::pmr::unordered_map<std::string_view, Target*, IdHash> targetsById_{&arena_};
  std::pmr::deque<Target> targets_{&arena_};
};

}  // namespace

References ResolveReferences(XMLNode& tree, std::size_t maxBytes) {
  Resolver resolver(maxBytes);
  resolver.CollectReferences(tree);
  resolver.DetachTargets(tree);
  return resolver.Resolve(tree);
}

}  // namespace quorvel::detail
