#include "quorvel/soap/xml_parser.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <ranges>
#include <string>
#include <utility>
#include <vector>

#include "quorvel/foundation/url_encoding.hpp"
#include "quorvel/host/text.hpp"

#include "host/heap_cost.hpp"
#include "soap/markup.hpp"
#include "soap/xml_references.hpp"
#include "soap/xml_tree.hpp"

namespace quorvel {
namespace {

using detail::IsXMLSpace;

constexpr std::size_t npos = std::string_view::npos;

constexpr std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && IsXMLSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsXMLSpace(text.back())) text.remove_suffix(1);
  return text;
}

// The offset of the ">" that ends a tag, which is none inside a quoted attribute value.
std::size_t FindTagEnd(std::string_view tag) {
  std::size_t end = tag.find('>');
  for (std::size_t at = 0;;) {
    if (end != npos && end < at) end = tag.find('>', at);
    const std::size_t equals = tag.substr(0, end).find('=', at);
    if (equals == npos) return end;
    at = equals + 1;
    while (at < tag.size() && IsXMLSpace(tag[at])) ++at;
    if (at < tag.size() && (tag[at] == '"' || tag[at] == '\'')) {
      at = tag.find(tag[at], at + 1);
      if (at == npos) return npos;
      ++at;
    }
  }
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

// Reads the document twice. The first pass checks it and counts, for each element, the children that it keeps
// and what its subtree will hold; the second writes the tree into memory of exactly that size, so that no
// element is copied on its way to its place.
class Parser {
 public:
  explicit Parser(std::string_view xml) : xml_(xml) {}

  // The first pass. False if the document is given up.
  bool Measure() {
    // Every start tag takes at least three characters, and only what is used becomes resident.
    records_.reserve(xml_.size() / 3 + 1);
    Restart();
    if (!Run()) return false;
    topCount_ = open_.front().childCount;
    nodeCount_ = open_.front().nodes;
    textBytes_ = open_.front().texts;
    valueCount_ = open_.front().values;
    return true;
  }

  // What `Measure` counted: the elements that the tree keeps, and the bytes of their texts.
  std::size_t NodeCount() const { return nodeCount_; }
  std::size_t TextBytes() const { return textBytes_; }
  std::size_t ValueCount() const { return valueCount_; }
  bool hasLocalReferences() const { return hasLocalReferences_; }
  // True if `Measure` gave up as the elements nest deeper than `maxXMLDepth`.
  bool isTooDeep() const { return isTooDeep_; }

  // The second pass, after a successful first, into room for `NodeCount` nodes and `TextBytes` bytes. The
  // result is a parent without a name, whose children are the top-level elements.
  XMLNode Build(XMLNode* nodes, char* texts) {
    nextNode_ = nodes;
    nextText_ = texts;
    isBuilding_ = true;
    Restart();
    open_.front().children = Allocate(topCount_);
    Run();
    XMLNode tree;
    tree.firstChild = open_.front().children;
    tree.childCount = open_.front().childCount;
    tree.type = XMLNodeType::Parent;
    return tree;
  }

 private:
  // What the first pass notes for an element whose children are dropped, as it holds an unmatched tag, and
  // for a leaf that is a reference or an include. Any other element gets the number of its children.
  static constexpr std::uint32_t dropsChildren = std::numeric_limits<std::uint32_t>::max();
  static constexpr std::uint32_t refersToContent = dropsChildren - 1;
  static constexpr std::uint32_t maxChildren = refersToContent - 1;

  // An element whose end tag has not come yet. The first stands for the document, and holds the top level.
  struct OpenElement {
    std::string_view name;
    std::string_view attrib;
    std::size_t index = 0;         // its place among the start tags, the same in both passes
    std::uint32_t childCount = 0;  // the children that it has finished
    std::size_t nodes = 0;         // first pass: what these children and their subtrees keep
    std::size_t texts = 0;
    std::size_t values = 0;         // first pass: the leaves among them that count as values
    bool followsEmptyLeaf = false;  // first pass: its last finished child was an empty leaf
    XMLNode* children = nullptr;    // second pass: the room for its children
    bool keepsChildren = true;      // second pass: false if it or one above it drops its children
    bool isBroken = false;          // it holds an unmatched tag
  };

  void Restart() {
    rest_ = xml_;
    open_.assign(1, OpenElement{});
    nextIndex_ = 0;
    inLeaf_ = false;
    text_.clear();
  }

  bool Run() {
    for (std::size_t markup = rest_.find('<'); markup != npos; markup = rest_.find('<')) {
      if (inLeaf_ && markup > 0) detail::AppendDecoded(text_, rest_.substr(0, markup));
      rest_.remove_prefix(markup + 1);
      if (!ReadMarkup()) return false;
    }
    return open_.size() == 1;
  }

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

    isTooDeep_ = open_.size() > maxXMLDepth;
    if (isTooDeep_ || open_.back().childCount == maxChildren) return false;
    StartElement(name, Trimmed(tag.substr(name.size())));
    text_.clear();
    inLeaf_ = true;
    if (isEmptyElement) CloseInnermost();
    return true;
  }

  void StartElement(std::string_view name, std::string_view attrib) {
    OpenElement element{name, attrib, nextIndex_++};
    if (!isBuilding_) {
      records_.push_back(0);
    } else {
      const std::uint32_t record = records_[element.index];
      element.keepsChildren = open_.back().keepsChildren && record != dropsChildren;
      if (element.keepsChildren && record <= maxChildren) element.children = Allocate(record);
    }
    open_.push_back(element);
  }

  bool EndElement(std::string_view name) {
    const auto elements = std::ranges::subrange(open_.rbegin(), open_.rend() - 1);
    const auto match = std::ranges::find(elements, name, &OpenElement::name);
    if (match == elements.end()) {
      if (open_.size() == 1) return false;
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
    const OpenElement element = open_.back();
    open_.pop_back();
    OpenElement& parent = open_.back();
    const bool isLeaf = inLeaf_ && !element.isBroken;
    inLeaf_ = false;

    if (isBuilding_) {
      if (parent.keepsChildren) parent.children[parent.childCount++] = Node(element, isLeaf);
      return;
    }
    std::size_t nodes = 1;
    std::size_t texts = element.name.size() + element.attrib.size();
    std::size_t values = 0;
    const bool isEmptyLeaf = isLeaf && element.attrib.empty() && text::IsBlank(text_);
    std::uint32_t& record = records_[element.index];
    if (isLeaf) {
      const int type = LeafType(element.name, element.attrib);
      record = type == XMLNodeType::Leaf ? 0 : refersToContent;
      texts += text_.size();
      // A run of empty elements holds no values, and a copy of what another element holds is not one.
      const bool isLocalReference = type == XMLNodeType::Reference && text_.starts_with('#');
      values = isLocalReference || (isEmptyLeaf && parent.followsEmptyLeaf) ? 0 : 1;
    } else if (!element.isBroken) {
      record = element.childCount;
      nodes += element.nodes;
      texts += element.texts;
      values = element.values;
    } else {
      record = dropsChildren;
    }
    ++parent.childCount;
    parent.nodes += nodes;
    parent.texts += texts;
    parent.values += values;
    parent.followsEmptyLeaf = isEmptyLeaf;
  }

  XMLNode Node(const OpenElement& element, bool isLeaf) {
    XMLNode node{Keep(element.name), Keep(element.attrib)};
    if (isLeaf) {
      if (records_[element.index] == refersToContent) node.type = LeafType(node.name, node.attrib);
      node.text = Keep(text_);
    } else {
      node.firstChild = element.children;
      node.childCount = element.childCount;
      node.type = XMLNodeType::Parent;
    }
    return node;
  }

  // The type of a leaf. A reference or an include also makes `text_` its content id.
  int LeafType(std::string_view name, std::string_view attrib) {
    const std::string_view href = detail::FindAttribute(attrib, "href");
    if (href.empty()) return XMLNodeType::Leaf;
    int type = XMLNodeType::Leaf;
    if (text::EqualsNoCase(name, "xop:Include")) {
      type = XMLNodeType::Include;
    } else if (detail::FindAttribute(attrib, "id").empty()) {
      type = XMLNodeType::Reference;
    }
    // A link keeps its caption; the white space of a pretty-printer is none.
    if (type != XMLNodeType::Leaf && text::IsBlank(text_)) {
      hasLocalReferences_ |= href.starts_with('#');
      text_.clear();
      detail::AppendDecoded(text_, href);
      // A "cid:" URL names its part with escapes (RFC 2392); any other href, such as the id of a DIME record,
      // is the id itself.
      if (text::StartsWithNoCase(text_, detail::cidScheme)) {
        text_ = QVUNESCAPE(std::string_view(text_).substr(detail::cidScheme.size()));
      }
    }
    return type;
  }

  XMLNode* Allocate(std::size_t count) { return std::exchange(nextNode_, nextNode_ + count); }

  std::string_view Keep(std::string_view text) {
    if (text.empty()) return {};
    return {std::exchange(nextText_, nextText_ + text.copy(nextText_, text.size())), text.size()};
  }

  const std::string_view xml_;
  std::string_view rest_;
  bool isBuilding_ = false;
  std::vector<OpenElement> open_;
  std::vector<std::uint32_t> records_;  // for each start tag, the children of its element, or `dropsChildren`
  std::size_t nextIndex_ = 0;
  std::uint32_t topCount_ = 0;
  std::size_t nodeCount_ = 0;
  std::size_t textBytes_ = 0;
  std::size_t valueCount_ = 0;
  bool inLeaf_ = false;  // the innermost open element has had no child yet
  std::string text_;     // its character data so far
  bool hasLocalReferences_ = false;
  bool isTooDeep_ = false;
  XMLNode* nextNode_ = nullptr;
  char* nextText_ = nullptr;
};

}  // namespace

namespace detail {

static_assert(minXMLExpansionBase == minBoundedSize);

std::size_t XMLMemoryBound(std::size_t textSize) { return BoundOfSize(maxXMLExpansion, textSize); }

ParsedXML ParseXML(std::string_view xml, std::size_t maxBytes) {
  Parser parser(xml);
  if (!parser.Measure()) return {.isTooDeep = parser.isTooDeep()};
  const std::size_t nodeBytes = parser.NodeCount() * sizeof(XMLNode);
  const std::size_t bytes = nodeBytes + parser.TextBytes();
  if (bytes > maxBytes) return {.isOversized = true};
  if (parser.NodeCount() == 0) return {};

  // The tree is written where it stays, and it all goes at once.
  struct Storage {
    std::vector<XMLNode> nodes;
    std::string texts;
  };
  const auto storage = std::make_shared<Storage>();
  storage->nodes.resize(parser.NodeCount());
  storage->texts.resize(parser.TextBytes());
  XMLNode tree = parser.Build(storage->nodes.data(), storage->texts.data());
  std::size_t copiedBytes = bytes;
  if (parser.hasLocalReferences()) {
    const References outcome = ResolveReferences(tree, maxBytes, copiedBytes);
    if (outcome != References::Resolved) {
      return {.isOversized = outcome == References::TooLarge, .isTooDeep = outcome == References::TooDeep};
    }
  }
  return {XMLNodeArray(tree.Children(), storage), bytes, std::max(bytes, copiedBytes), parser.ValueCount()};
}

std::size_t ValueAllowance(const ParsedXML& parsed) {
  const std::size_t whole = xmlValueAllowance * parsed.values;
  if (parsed.copiedBytes <= parsed.bytes) return whole;
  return static_cast<std::size_t>(static_cast<double>(whole) * static_cast<double>(parsed.bytes) /
                                  static_cast<double>(parsed.copiedBytes));
}

}  // namespace detail

XMLNodeArray QVXML2ARRAY(std::string_view xml) {
  return detail::ParseXML(xml, detail::XMLMemoryBound(xml.size())).tree;
}

}  // namespace quorvel
