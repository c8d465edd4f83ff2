#include "quorvel/soap/xml_parser.hpp"

#include <algorithm>
#include <deque>
#include <limits>
#include <memory_resource>
#include <vector>

#include "quorvel/host/text.hpp"

#include "soap/markup.hpp"
#include "soap/xml_references.hpp"

namespace quorvel {
namespace {

using detail::IsXMLSpace;

constexpr std::size_t npos = std::string_view::npos;
constexpr std::size_t maxChildren = std::numeric_limits<decltype(XMLNode::childCount)>::max();

constexpr std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && IsXMLSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsXMLSpace(text.back())) text.remove_suffix(1);
  return text;
}

// The offset of the ">" that ends a tag, which is none inside a quoted attribute value.
std::size_t FindTagEnd(std::string_view tag) {
  for (std::size_t at = 0; at < tag.size(); ++at) {
    if (tag[at] == '>') return at;
    if (tag[at] != '=') continue;
    std::size_t value = at + 1;
    while (value < tag.size() && IsXMLSpace(tag[value])) ++value;
    if (value == tag.size() || (tag[value] != '"' && tag[value] != '\'')) continue;
    at = tag.find(tag[value], value + 1);
    if (at == npos) break;
  }
  return npos;
}

// The offset of the ">" that ends a declaration, or of the "[" after which a document type goes on with
// declarations of its own.
std::size_t FindDeclarationEnd(std::string_view declaration) {
  std::size_t at = 0;
  while ((at = declaration.find_first_of(">[\"'", at)) != npos) {
    if (declaration[at] == '>' || declaration[at] == '[') break;
    at = declaration.find(declaration[at], at + 1);
    if (at == npos) break;
    ++at;
  }
  return at;
}

// Builds the tree in one pass over the text. Each `bool` result is false when the document is given up.
class Parser {
 public:
  Parser(std::string_view xml, std::pmr::memory_resource& arena) : rest_(xml), arena_(&arena) {}

  bool Run() {
    for (std::size_t markup = rest_.find('<'); markup != npos; markup = rest_.find('<')) {
      if (inLeaf_ && markup > 0) detail::AppendDecoded(text_, rest_.substr(0, markup));
      rest_.remove_prefix(markup + 1);
      if (!ReadMarkup()) return false;
    }
    return open_.empty();
  }

  bool hasLocalReferences() const { return hasLocalReferences_; }

  // After a successful `Run`: a parent without a name, whose children are the top-level elements.
  XMLNode TakeTree() {
    XMLNode tree;
    TakeChildren(tree, 0);
    return tree;
  }

 private:
  // An element whose end tag has not come yet.
  struct OpenElement {
    std::string_view name;
    std::string_view attrib;
    std::size_t firstChild;  // its children are the finished nodes from this one on
    bool isBroken = false;   // it holds an unmatched tag
  };

  bool Skip(std::string_view opener) {
    if (!rest_.starts_with(opener)) return false;
    rest_.remove_prefix(opener.size());
    return true;
  }

  bool SkipPast(std::size_t closer, std::size_t closerSize) {
    if (closer == npos) return false;
    rest_.remove_prefix(closer + closerSize);
    return true;
  }

  bool SkipPast(std::string_view closer) { return SkipPast(rest_.find(closer), closer.size()); }

  bool ReadMarkup() {
    if (Skip("?")) return SkipPast("?>");
    if (!Skip("!")) return ReadTag();
    if (Skip("--")) return SkipPast("-->");
    if (!Skip("[CDATA[")) return SkipPast(FindDeclarationEnd(rest_), 1);
    if (inLeaf_) text_ += text::Cut(rest_, "]]>").before;
    return SkipPast("]]>");
  }

  bool ReadTag() {
    const std::size_t end = FindTagEnd(rest_);
    std::string_view tag = Trimmed(rest_.substr(0, end));
    if (!SkipPast(end, 1)) return false;
    if (tag.empty() || tag == "/") return true;

    const bool isEmptyElement = tag.ends_with('/');
    if (isEmptyElement) tag.remove_suffix(1);
    const std::string_view name(tag.begin(), std::ranges::find_if(tag, [](char c) { return IsXMLSpace(c); }));
    if (name.starts_with('/')) return EndElement(name.substr(1));

    if (open_.size() == maxXMLDepth || finished_.size() == maxChildren) return false;
    open_.push_back({name, Trimmed(tag.substr(name.size())), finished_.size()});
    text_.clear();
    inLeaf_ = true;
    if (isEmptyElement) CloseInnermost();
    return true;
  }

  bool EndElement(std::string_view name) {
    const auto match = std::ranges::find(open_.rbegin(), open_.rend(), name, &OpenElement::name);
    if (match == open_.rend()) {
      if (open_.empty()) return false;
      open_.back().isBroken = true;
      return true;
    }
    if (match != open_.rbegin()) {
      match->isBroken = true;
      open_.erase(match.base(), open_.end());
    }
    CloseInnermost();
    return true;
  }

  void CloseInnermost() {
    const OpenElement& element = open_.back();
    XMLNode node{Keep(element.name), Keep(element.attrib)};
    if (element.isBroken) finished_.resize(element.firstChild);
    if (inLeaf_ && !element.isBroken) {
      FillLeaf(node);
    } else {
      TakeChildren(node, element.firstChild);
    }
    finished_.push_back(node);
    open_.pop_back();
    inLeaf_ = false;
  }

  void TakeChildren(XMLNode& parent, std::size_t first) {
    const std::size_t count = finished_.size() - first;
    auto* children = arena_.allocate_object<XMLNode>(count);
    std::uninitialized_copy(finished_.begin() + static_cast<std::ptrdiff_t>(first), finished_.end(),
                            children);
    finished_.resize(first);
    parent.firstChild = children;
    parent.childCount = static_cast<std::uint32_t>(count);
    parent.type = XMLNodeType::Parent;
  }

  void FillLeaf(XMLNode& node) {
    if (const std::string_view href = detail::FindAttribute(node.attrib, "href"); !href.empty()) {
      if (text::EqualsNoCase(node.name, "xop:Include")) {
        node.type = XMLNodeType::Include;
      } else if (detail::FindAttribute(node.attrib, "id").empty()) {
        node.type = XMLNodeType::Reference;
      }
      // A link keeps its caption; the white space of a pretty-printer is none.
      if (node.type != XMLNodeType::Leaf && text::IsBlank(text_)) {
        hasLocalReferences_ |= href.starts_with('#');
        text_.clear();
        detail::AppendDecoded(text_, href.starts_with('#') ? href : detail::WithoutPrefix(href));
      }
    }
    node.text = Keep(text_);
  }

  std::string_view Keep(std::string_view text) {
    if (text.empty()) return {};
    char* copy = arena_.allocate_object<char>(text.size());
    return {copy, text.copy(copy, text.size())};
  }

  std::string_view rest_;
  std::pmr::polymorphic_allocator<> arena_;
  std::vector<OpenElement> open_;
  std::deque<XMLNode> finished_;  // the elements whose parent is still open
  bool inLeaf_ = false;           // the innermost open element has had no child yet
  std::string text_;              // its character data so far
  bool hasLocalReferences_ = false;
};

}  // namespace

XMLNodeArray QVXML2ARRAY(std::string_view xml) {
  // One arena for the tree: it is built and released without a call to the heap for each element.
  const auto arena = std::make_shared<std::pmr::monotonic_buffer_resource>();
  Parser parser(xml, *arena);
  if (!parser.Run()) return {};
  XMLNode tree = parser.TakeTree();
  const std::size_t maxSize = maxXMLExpansion * std::max(xml.size(), minXMLExpansionBase);
  if (parser.hasLocalReferences() && !detail::ResolveReferences(tree, maxSize)) return {};
  return {tree.Children(), arena};
}

}  // namespace quorvel
