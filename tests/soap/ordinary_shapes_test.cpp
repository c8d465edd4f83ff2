#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <tuple>
#include <vector>

#include "quorvel/host/text.hpp"
#include "quorvel/soap/soap_envelope.hpp"
#include "quorvel/soap/xml_document.hpp"

#include "support/soap_shapes.hpp"

namespace quorvel::test {
namespace {

struct Reading {
  bool isOversized = true;
  std::string action;
  std::size_t parameters = 0;
  bool isDocumentRead = false;
};

Reading Read(const std::string& text) {
  Reading reading;
  {
    const qvSOAPEnvelope envelope(text);
    reading = {envelope.isOversized(), envelope.Action, envelope.VarList.size()};
  }
  // The document reads the whole tree, envelope and all, so one parse of it shows the same bound. It is read
  // once the envelope has gone, so that a case holds one of them at a time.
  const qvXMLDocument document(text);
  reading.isDocumentRead = !document.isOversized() && !document.VarList.empty();
  return reading;
}

// Each shape at each size is a case of its own, so that CTest runs each in a process of its own, within its
// time even under a sanitiser.
class SOAPBoundOf : public ::testing::TestWithParam<std::tuple<std::size_t, std::size_t>> {};

TEST_P(SOAPBoundOf, ReadsAnOrdinaryShape) {
  const auto [size, shape] = GetParam();
  const Reading reading = Read(OrdinarySoapShapes().at(shape).envelope(size));
  EXPECT_FALSE(reading.isOversized);
  EXPECT_EQ(reading.action, "Echo");
  EXPECT_NE(reading.parameters, 0U);
  EXPECT_TRUE(reading.isDocumentRead);
}

std::string CaseName(const ::testing::TestParamInfo<SOAPBoundOf::ParamType>& param) {
  const auto [size, shape] = param.param;
  std::string name;
  for (const char c : OrdinarySoapShapes().at(shape).name) {
    if (std::isalnum(static_cast<unsigned char>(c))) name += c;
  }
  return text::Concat(name, "At", std::to_string(size), "Bytes");
}

INSTANTIATE_TEST_SUITE_P(EveryShapeAndSize, SOAPBoundOf,
                         ::testing::Combine(::testing::Values(1'000U, 20'000U, 1'000'000U, 10'000'000U),
                                            ::testing::Range(std::size_t{0}, OrdinarySoapShapes().size())),
                         CaseName);

TEST(SOAPBound, RefusesRunsOfEmptyElementsAndSubtreesThatManyReferencesName) {
  std::string copies;
  while (copies.size() < 1'000'000) copies += "<p href=\"#s\"/>";
  const std::string references =
      text::Concat("<Envelope><Body><Echo>", copies, "</Echo><s id=\"s\"><a>1</a></s></Body></Envelope>");
  for (const std::string& text : {EmptyElementRun(1'000'000), SharedSubtree(1'000'000), references}) {
    const qvSOAPEnvelope envelope(text);
    EXPECT_TRUE(envelope.isOversized() && envelope.VarList.empty() && envelope.Action.empty());
    EXPECT_TRUE(qvXMLDocument(text).isOversized());
  }
  // The copies of a value share its allowance: all of a list of small structures named twice costs more than
  // twice what the list holds as written, while the same list named once, or a list of larger structures
  // named twice, as a toolkit writes one passed as two arguments, passes.
  const auto named = [](int count, const char* structure) {
    std::string list;
    while (list.size() < 1'000'000) list += structure;
    std::string hrefs;
    for (int i = 0; i < count; ++i) hrefs += text::Concat("<l", std::to_string(i), " href=\"#s\"/>");
    return text::Concat("<Envelope><Body><Echo>", hrefs, "</Echo><s id=\"s\">", list,
                        "</s></Body></Envelope>");
  };
  const std::tuple<int, const char*, bool> shared[] = {{2, "<p><a/></p>", true},
                                                       {2, "<p><a>1</a></p>", true},
                                                       {1, "<p><a/></p>", false},
                                                       {1, "<p><a>1</a></p>", false},
                                                       {2, "<p><a>1</a><b>2</b></p>", false}};
  for (const auto& [count, structure, isRefused] : shared) {
    const std::string text = named(count, structure);
    const qvSOAPEnvelope envelope(text);
    EXPECT_EQ(envelope.isOversized(), isRefused) << count << " of " << structure;
    EXPECT_EQ(envelope.VarList.size(), isRefused ? 0U : static_cast<std::size_t>(count));
    EXPECT_EQ(qvXMLDocument(text).isOversized(), isRefused) << count << " of " << structure;
  }
  // One empty element in each of many places is no run.
  std::string spread;
  while (spread.size() < 1'000'000) spread += "<v>1</v><a/>";
  EXPECT_FALSE(qvSOAPEnvelope(text::Concat("<Envelope><Body><Echo>", spread, "</Echo></Body></Envelope>"))
                   .isOversized());
}

}  // namespace
}  // namespace quorvel::test
