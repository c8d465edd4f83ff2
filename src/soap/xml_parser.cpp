#include "quorvel/soap/xml_parser.hpp"

#include <algorithm>
#include <iterator>
#include <utility>

#include "quorvel/host/text.hpp"

#include "soap/markup.hpp"
#include "soap/xml_references.hpp"

namespace quorvel {
namespace {

using detail::IsXMLSpace;

constexpr std::size_t npos = std::string_view::npos;

constexpr std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && IsXMLSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsXMLSpace(text.back())) text.remove_suffix(1);
  return text;
}

/// The offset of the ">" that ends a tag, which is none inside a quoted attribute value.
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

/// The offset of the ">" that ends a declaration, or of the "[" after which a document type goes on with
/// declarations of its own.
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

/// Builds the tree in one pass over the text. Each `bool` result is false when the document is given up.
class Parser {
 public:
  explicit Parser(std::string_view xml) : rest_(xml) {}

  bool Run() {
    for (std::size_t markup = rest_.find('<'); markup != npos; markup = rest_.find('<')) {
      if (inLeaf_ && markup > 0) detail::AppendDecoded(text_, rest_.substr(0, markup));
      rest_.remove_prefix(markup + 1);
      if (!ReadMarkup()) return false;
    }
    return open_.empty();
  }

  bool hasLocalReferences() const { return hasLocalReferences_; }
  XMLNodeArray TakeNodes() { return std::move(topLevel_); }

 private:
  /// An element whose end tag has not come yet.
  struct OpenElement {
    std::string_view name;
    std::string_view attrib;
    XMLNodeArray children;
    bool isBroken = false;  // it holds an unmatched tag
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

    if (open_.size() == maxXMLDepth) return false;
    open_.push_back({name, Trimmed(tag.substr(name.size()))});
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
    OpenElement& element = open_.back();
    XMLNodeArray& siblings = open_.size() > 1 ? open_[open_.size() - 2].children : topLevel_;
    XMLNode& node = siblings.emplace_back(std::string(element.name), std::string(element.attrib));
    if (inLeaf_ && !element.isBroken) {
      FillLeaf(node);
    } else {
      node.type = XMLNodeType::Parent;
      node.value =
          std::make_shared<XMLValue>(element.isBroken ? XMLNodeArray() : std::move(element.children));
    }
    open_.pop_back();
    inLeaf_ = false;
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
    if (!text_.empty()) node.value = std::make_shared<XMLValue>(text_);
  }

  std::string_view rest_;
  XMLNodeArray topLevel_;
  std::vector<OpenElement> open_;
  bool inLeaf_ = false;  // the innermost open element has had no child yet
  std::string text_;     // its character data so far
  bool hasLocalReferences_ = false;
};

}  // namespace

XMLNodeArray QVXML2ARRAY(std::string_view xml) {
  Parser parser(xml);
  if (!parser.Run()) return {};
  XMLNodeArray nodes = parser.TakeNodes();
  const std::size_t maxSize = maxXMLExpansion * std::max(xml.size(), minXMLExpansionBase);
  if (parser.hasLocalReferences() && !detail::ResolveReferences(nodes, maxSize)) return {};
  return nodes;
}

}  // namespace quorvel
