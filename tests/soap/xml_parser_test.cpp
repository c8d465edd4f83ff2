/*
 * Parses small texts and compares the trees, written as one-line outlines, with the expected ones.
 * Later tests build large or self-referring texts to pin the limits on depth and on what
 * references may expand to; a text beyond them gives an empty array. The last tests cover
 * searching a tree and how long its nodes live. Most cases go through the outline helper, so a
 * change to its notation touches their expected strings.
 */
#include "quorvel/soap/xml_parser.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "quorvel/host/text.hpp"

namespace quorvel {
namespace {

// A tree on one line: name[attributes], then (children), =text, @reference or !include.
std::string Outline(std::span<const XMLNode> nodes) {
  std::string outline;
  for (const XMLNode& node : nodes) {
    // The space separates siblings, so the first node of a level has none: "r(a=1 b=)".
    outline += text::Concat(outline.empty() ? "" : " ", node.name);
    if (!node.attrib.empty()) outline += text::Concat("[", node.attrib, "]");
    switch (node.type) {
      case XMLNodeType::Parent: outline += "(" + Outline(node.Children()) + ")"; break;
      case XMLNodeType::Leaf: outline += '='; break;
      case XMLNodeType::Reference: outline += '@'; break;
      default: outline += '!';
    }
    // Added for parents too, after the closing parenthesis, so text kept beside child elements
    // would show up as a mismatch.
    outline += node.text;
  }
  return outline;
}

void ExpectOutlines(const std::vector<std::pair<std::string, std::string>>& cases) {
  for (const auto& [xml, outline] : cases) EXPECT_EQ(Outline(QVXML2ARRAY(xml)), outline) << xml;
}

std::string Repeat(std::string_view piece, std::size_t count) {
  std::string all;
  while (count-- > 0) all += piece;
  return all;
}

// The core sits one level below the innermost element: a depth of 2 with "<b/>" gives
// "<a><a><b/></a></a>", three levels.
std::string Nested(std::size_t depth, const std::string& core = "") {
  return Repeat("<a>", depth) + core + Repeat("</a>", depth);
}

TEST(XMLParser, BuildsTheTree) {
  // A ">" inside quotes does not end a tag, tags without a name are skipped, and text beside child
  // elements, such as "tail", is dropped.
  ExpectOutlines({
      {"<?xml version='1.0'?>\n<r>\n <a>1</a>\n <b/>\n</r>\n", "r(a=1 b=)"},
      {"<p:a  x=\"1\" y='2' /><B></B>", "p:a[x=\"1\" y='2']= B="},
      {"<a><a><a>1</a></a><a/>tail</a>", "a(a(a=1) a=)"},
      {"<a\tx='1'\n>1</a\r\n><b\n/>", "a[x='1']=1 b="},
      {"<a x=\"1>2\" y = '/>'>t</a>", "a[x=\"1>2\" y = '/>']=t"},
      {"<a x=it's>t</a>", "a[x=it's]=t"},
      {"<r><></>< a ></a></r>", "r(a=)"},
      {"<!DOCTYPE r [<!ENTITY e 'a><b'><!-- it's <c> --><!ELEMENT r ANY>]><r>&e;</r>", "r=&e;"},
  });
}

TEST(XMLParser, KeepsAllCharacterDataOfALeaf) {
  // Blanks in a leaf count as text. References are decoded once, so "&amp;lt;" becomes "&lt;" and
  // not "<"; CDATA and attributes stay undecoded. Character references to zero, to a surrogate,
  // beyond 10FFFF or too long for a number are left as written. The comment opened by "<!--->"
  // runs on to the next "-->".
  ExpectOutlines({
      {"<a> 1\r\n 2 </a><b> </b>", "a= 1\r\n 2  b= "},
      {"<a>1<![CDATA[<b>&amp;]]]]><![CDATA[>]]>2</a>", "a=1<b>&amp;]]>2"},
      {"<a>1<!-- <b> -->2<?pi <c> ?>3<!---> 4 --></a>", "a=123"},
      {"<a x='&lt;'>&lt;&gt;&quot;&apos;&amp;lt;&#38;gt;</a>", "a[x='&lt;']=<>\"'&lt;&gt;"},
      {"<a>&#0065;&#xe9;&#x20AC;&#128512;</a>", "a=A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
      {"<a>& &nbsp;&#;&#0;&#xD800;&#x110000;&#99999999999999999999;&lt</a>",
       "a=& &nbsp;&#;&#0;&#xD800;&#x110000;&#99999999999999999999;&lt"},
  });
}

TEST(XMLParser, GivesUpTheLevelThatIsMalformed) {
  // At the top level one mistake costs the whole result, even where a complete element came before
  // it, as in "<a/></b>".
  for (const char* xml : {"", "text", "<a", "<a>", "<a></A>", "<a/></b>", "<a x='></a>", "<a/><!-- ",
                          "<a/><? >", "<a><![CDATA[></a>", "<a/><!DOCTYPE '>", "<a/><", "<a><b></a></b>"}) {
    EXPECT_TRUE(QVXML2ARRAY(xml).empty()) << xml;
  }
  // Further down, the damage stays in the element that holds it: x loses its children but keeps
  // its place, and y is still read.
  ExpectOutlines({
      {"<r><x><ok/><open>1</x><y>2</y></r>", "r(x() y=2)"},
      {"<r><x>1</stray></x><y>2</y></r>", "r(x() y=2)"},
  });
}

TEST(XMLParser, FindsAttachmentReferences) {
  // An element with an id is not taken for a reference, except an Include; "uuid" and "xmlns:id"
  // do not count as ids. The element's own text wins over the href, as with "caption". In
  // "a%40b%2x+" just "%40" is a full escape, so the result is "a@b%2x+".
  ExpectOutlines({
      {"<a href='cid:x:y'/>", "a[href='cid:x:y']@x:y"},
      // A "cid:" URL has escapes; any other href is a whole id, as a DIME record's is.
      {"<a href='cid:http%3A%2F%2Ft.org%2F1%2F'/>",
       "a[href='cid:http%3A%2F%2Ft.org%2F1%2F']@http://t.org/1/"},
      {"<a href='CID:a%40b%2x+'/>", "a[href='CID:a%40b%2x+']@a@b%2x+"},
      {"<a href='uuid:09-f%40'/>", "a[href='uuid:09-f%40']@uuid:09-f%40"},
      {"<xop:Include href='cid:a%40b'/>", "xop:Include[href='cid:a%40b']!a@b"},
      {"<a l:HREF = 'p&amp;q'>\n</a>", "a[l:HREF = 'p&amp;q']@p&q"},
      {"<a href='#gone'/>", "a[href='#gone']@#gone"},
      {"<a href='http://x'>caption</a>", "a[href='http://x']@caption"},
      {"<XOP:include id='1' href='cid:x'/>", "XOP:include[id='1' href='cid:x']!x"},
      {"<a id='1' href='cid:x'/>", "a[id='1' href='cid:x']="},
      {"<a uuid='1' xmlns:id='u' href='cid:x'/>", "a[uuid='1' xmlns:id='u' href='cid:x']@x"},
      {"<a xhref='1' title='href=2'/>", "a[xhref='1' title='href=2']="},
  });
}

TEST(XMLParser, MovesReferencedElementsToTheirReferences) {
  // The reference keeps its name and takes over the target's attributes and content. The target
  // leaves its old place if its parent also contains the reference: q goes when its sibling p
  // refers to it, but v inside a stays when w outside a does. Ids are compared with case, and the
  // first of two equal ids is used.
  ExpectOutlines({
      {"<r><u id='0'/><p href='#1'/><q e:id='1'>5</q><v id='2'/></r>",
       "r(u[id='0']= p[e:id='1']=5 v[id='2']=)"},
      {"<r><s id='2'>x</s><p href='#1'/><q id='1'><n href='#2'/></q></r>", "r(p[id='1'](n[id='2']=x))"},
      // One that is part of another value keeps its place there.
      {"<r><p href='#1'/><q id='1'><s id='2'>x</s><t/></q><o href='#2'/></r>",
       "r(p[id='1'](s[id='2']=x t=) o[id='2']=x)"},
      {"<r><a><v id='1'>1</v></a><w href='#1'/></r>", "r(a(v[id='1']=1) w[id='1']=1)"},
      {"<r><a><b><v id='1'>1</v></b><w href='#1'/></a></r>", "r(a(b(v[id='1']=1) w[id='1']=1))"},
      {"<r><a><v id='1'>1</v><w href='#1'/></a></r>", "r(a(w[id='1']=1))"},
      {"<B><o><a><p href='#1'/></a></o><m id='1'>3</m></B>", "B(o(a(p[id='1']=3)))"},
      {"<r><p href='#a'/><q id='A'/><s uuid='a'/></r>", "r(p[href='#a']@#a q[id='A']= s[uuid='a']=)"},
      {"<r><p href='#1'/><q id='1'>a</q><s id='1'>b</s></r>", "r(p[id='1']=a s[id='1']=b)"},
  });

  const XMLNodeArray nodes = QVXML2ARRAY("<a href='#1'/><b href='#1'/><c id='1'><d/></c>");
  ASSERT_EQ(nodes.size(), 2U);
  // Both references point at the same children, so nodes reached through one are also those of the
  // other.
  EXPECT_EQ(nodes[0].firstChild, nodes[1].firstChild);
}

TEST(XMLParser, RefusesDeepNestingAndCycles) {
  EXPECT_FALSE(QVXML2ARRAY(Nested(maxXMLDepth)).empty());
  EXPECT_TRUE(QVXML2ARRAY(Nested(maxXMLDepth, "<b/>")).empty());
  EXPECT_TRUE(QVXML2ARRAY(Nested(200'000)).empty());

  // The reference stands at level 100 and its target's content continues below it: for a depth of
  // 150 that is 99 + 1 + 50 levels. Neither part is that deep in the text, so the limit must be
  // counted through the reference. A depth under 100 would wrap around.
  const auto throughReference = [](std::size_t depth) {
    return Nested(99, "<p href='#1'/>") + "<q id='1'>" + Nested(depth - 100) + "</q>";
  };
  EXPECT_FALSE(QVXML2ARRAY(throughReference(maxXMLDepth)).empty());
  EXPECT_TRUE(QVXML2ARRAY(throughReference(maxXMLDepth + 1)).empty());

  // An element that contains a reference to itself, directly or by way of another, would have no
  // end when expanded.
  EXPECT_TRUE(QVXML2ARRAY("<r><a id='1'><b href='#1'/></a></r>").empty());
  EXPECT_TRUE(QVXML2ARRAY("<r><a id='1'><b href='#2'/></a><c id='2'><d href='#1'/></c></r>").empty());
}

TEST(XMLParser, ChargesEachReferenceWhatItsCopyWouldHold) {
  // Each level refers twice to the one before it: level 1 stands for 2 copies of the text, level 2
  // for 4 and level 60 for 2 to the power of 60, from a few kilobytes of input.
  std::string doubling = "<m id='0'>x</m>";
  for (int level = 1; level <= 60; ++level) {
    doubling += "<m id='" + std::to_string(level) + "'>" +
                Repeat("<p href='#" + std::to_string(level - 1) + "'/>", 2) + "</m>";
  }
  EXPECT_TRUE(QVXML2ARRAY(doubling).empty());

  // A copy of 40,000 empty elements holds 2.6 MB, more than half of what 160 KB of text may hold.
  const auto emptyElements = [](std::size_t references) {
    return "<r>" + Repeat("<p href='#s'/>", references) + "<s id='s'>" + Repeat("<a/>", 40'000) + "</s></r>";
  };
  const XMLNodeArray once = QVXML2ARRAY(emptyElements(1));
  ASSERT_EQ(once.size(), 1U);
  EXPECT_EQ(once[0].Children()[0].childCount, 40'000U);
  EXPECT_TRUE(QVXML2ARRAY(emptyElements(2)).empty());

  // Twice the minimum credit, so the allowance follows the real length of the text. One copy under
  // the factor fits and one over it does not.
  const std::string large = "<m id='0'>" + std::string(2 * minXMLExpansionBase, 'x') + "</m>";
  EXPECT_FALSE(QVXML2ARRAY(large + Repeat("<p href='#0'/>", maxXMLExpansion - 1)).empty());
  EXPECT_TRUE(QVXML2ARRAY(large + Repeat("<p href='#0'/>", maxXMLExpansion + 1)).empty());
  // A short text is credited with `minXMLExpansionBase`: 300 copies of 1 KB fit in that, 500 do not.
  const auto copiesOfOneKilobyte = [](std::size_t references) {
    return QVXML2ARRAY("<m id='0'>" + std::string(1000, 'x') + "</m>" + Repeat("<p href='#0'/>", references));
  };
  EXPECT_EQ(copiesOfOneKilobyte(300).size(), 300U);
  EXPECT_TRUE(copiesOfOneKilobyte(500).empty());
}

TEST(XMLNode, SearchGoesDepthFirstAndIgnoresCaseAndPrefix) {
  const XMLNodeArray tree = QVXML2ARRAY("<e><h><x:body n='1'/></h><s:Body n='2'/></e>");
  // The deeper x:body comes first in document order, ahead of the shallower s:Body. A prefix is
  // ignored if the wanted name has none; "S:BODY" matches just the second, and "y:Body" matches
  // neither.
  EXPECT_EQ(QVXMLGETATTRIBUTE(QVXMLGETNODE(tree, "Body"), "n"), "1");
  EXPECT_EQ(QVXMLGETATTRIBUTE(QVXMLGETNODE(tree[0], "S:BODY")), "n='2'");
  EXPECT_EQ(QVXMLGETNODE(tree[0], "e"), &tree[0]);
  EXPECT_EQ(QVXMLGETATTRIBUTE(QVXMLGETNODE(tree, "y:Body"), "n"), std::nullopt);
}

template <class Tree>
constexpr bool isIndexable = requires { std::declval<Tree>()[0]; };
// Indexing a temporary array must not compile, because the reference would outlive the tree it
// points into.
static_assert(isIndexable<XMLNodeArray&> && !isIndexable<XMLNodeArray>);

TEST(XMLNode, ASearchResultKeepsItsTreeAlive) {
  // The array is a temporary that ends with this statement, so the pointer itself has to hold on
  // to the tree.
  const XMLNodePtr found = QVXMLGETNODE(QVXML2ARRAY("<r><a><b>kept</b></a></r>"), "a");
  const XMLNodeArray other = QVXML2ARRAY("<r><x><y>lost</y></x></r>");  // would reuse the memory
  EXPECT_EQ(Outline(found->Children()), "b=kept");
}

}  // namespace
}  // namespace quorvel
