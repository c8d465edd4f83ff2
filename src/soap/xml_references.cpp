#include "soap/xml_references.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory_resource>
#include <unordered_map>
#include <vector>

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
  explicit Resolver(std::size_t maxBytes) : maxBytes_(maxBytes), bytesLeft_(maxBytes) {}

  // What the walk has charged so far.
  std::size_t Charged() const { return maxBytes_ - bytesLeft_; }

  // Numbers the elements in document order, from 0, and notes the numbers of the references to each id and
  // where each element's subtree ends.
  void CollectReferences(const XMLNode& parent) {
    for (const XMLNode& node : parent.Children()) {
      const auto number = static_cast<std::uint32_t>(ends_.size());
      ends_.push_back(0);
      if (IsLocalReference(node)) {
        auto& id = ids_.try_emplace(node.text.substr(1), &arena_).first->second;
        id.references.push_back(number);
      }
      CollectReferences(node);
      ends_[number] = static_cast<std::uint32_t>(ends_.size());
    }
  }

  // Takes the elements that references name out of the tree, where they stand apart from the value that holds
  // the reference: beside it or beside one of the elements around it. One that is part of another value, such
  // as a member of a structure beside the reference, keeps its place, and the references share it.
  void DetachTargets(XMLNode& parent) { DetachTargets(parent, 0, static_cast<std::uint32_t>(ends_.size())); }

  // A cycle may lie among the detached elements that no reference in the tree reaches, so they are walked
  // too.
  References Resolve(const XMLNode& tree) {
    const bool resolved = ResolveChildren(tree, 1) && std::ranges::all_of(targets_, [this](Target& target) {
                            return target.isReached || ResolveNode(target.node, 1);
                          });
    return resolved ? References::Resolved : outcome_;
  }

 private:
  // `first` to `end` number the elements below `parent`.
  void DetachTargets(XMLNode& parent, std::uint32_t first, std::uint32_t end) {
    const std::span<XMLNode> children = ChildrenOf(parent);
    parent.childCount = 0;
    std::uint32_t number = first;
    for (XMLNode& node : children) {
      DetachTargets(node, number + 1, ends_[number]);
      number = ends_[number];
      if (!Detach(node, first, end)) children[parent.childCount++] = node;
    }
  }

  // Whether `node` leaves its place, which it does if a reference to it lies among the elements `first` to
  // `end`, which have its parent in common.
  bool Detach(const XMLNode& node, std::uint32_t first, std::uint32_t end) {
    const std::string_view id = node.type == XMLNodeType::Include ? "" : FindAttribute(node.attrib, "id");
    const auto wanted = id.empty() ? ids_.end() : ids_.find(id);
    if (wanted == ids_.end() || wanted->second.target) return false;
    const auto& references = wanted->second.references;
    const auto nearest = std::ranges::lower_bound(references, first);
    const bool standsApart = nearest != references.end() && *nearest < end;
    // One that keeps its place is reached where it stands.
    wanted->second.target = &targets_.emplace_back(Target{node, !standsApart});
    return standsApart;
  }

  // Walks the tree as if every reference were a copy of what it names, and charges each node what it would
  // hold as one: an element that appears in several places counts once for each. The limits keep the walk
  // linear in time.
  bool ResolveNode(XMLNode& node, std::size_t depth) {
    if (Target* target = IsLocalReference(node) ? ids_.at(node.text.substr(1)).target : nullptr) {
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

  // An element that a reference names.
  struct Target {
    XMLNode node;
    bool isReached = false;  // from the tree, so that it was walked there
  };

  struct Id {
    explicit Id(std::pmr::memory_resource* arena) : references(arena) {}
    Target* target = nullptr;                    // null until an element has it
    std::pmr::vector<std::uint32_t> references;  // the numbers of the references to it, in order
  };

  std::size_t maxBytes_;
  std::size_t bytesLeft_;
  References outcome_ = References::Resolved;
  std::pmr::monotonic_buffer_resource arena_;
  // Every id that a reference names.
  std::pmr::unordered_map<std::string_view, Id, IdHash> ids_{&arena_};
  std::pmr::deque<Target> targets_{&arena_};
  std::pmr::vector<std::uint32_t> ends_{&arena_};  // for each element, the number after its subtree's last
};

}  // namespace

References ResolveReferences(XMLNode& tree, std::size_t maxBytes, std::size_t& bytes) {
  Resolver resolver(maxBytes);
  resolver.CollectReferences(tree);
  resolver.DetachTargets(tree);
  const References outcome = resolver.Resolve(tree);
  bytes = resolver.Charged();
  return outcome;
}

}  // namespace quorvel::detail
