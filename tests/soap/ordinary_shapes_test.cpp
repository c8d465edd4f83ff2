#include <gtest/gtest.h>

#include <future>
#include <string>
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
  const qvSOAPEnvelope envelope(text);
  // The document reads the whole tree, envelope and all, so one parse of it shows the same bound.
  const qvXMLDocument document(text);
  return {envelope.isOversized(), envelope.Action, envelope.VarList.size(),
          !document.isOversized() && !document.VarList.empty()};
}

TEST(SOAPBound, ReadsEveryOrdinaryShapeAtEverySize) {
  for (const std::size_t size : {1'000U, 20'000U, 1'000'000U, 10'000'000U}) {
    // A few at a time, since the largest take hundreds of megabytes each.
    std::vector<std::future<Reading>> readings;
    const auto& shapes = OrdinarySoapShapes();
    for (std::size_t i = 0; i < shapes.size(); ++i) {
      if (i >= 4) readings[i - 4].wait();
      readings.push_back(std::async(std::launch::async, [&, i] { return Read(shapes[i].envelope(size)); }));
    }
    for (std::size_t i = 0; i < readings.size(); ++i) {
      const Reading reading = readings[i].get();
      const std::string& name = shapes[i].name;
      EXPECT_FALSE(reading.isOversized) << name << ", " << size;
      EXPECT_EQ(reading.action, "Echo") << name << ", " << size;
      EXPECT_NE(reading.parameters, 0U) << name << ", " << size;
      EXPECT_TRUE(reading.isDocumentRead) << name << ", " << size;
    }
  }
}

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
  // One empty element in each of many places is no run.
  std::string spread;
  while (spread.size() < 1'000'000) spread += "<v>1</v><a/>";
  EXPECT_FALSE(qvSOAPEnvelope(text::Concat("<Envelope><Body><Echo>", spread, "</Echo></Body></Envelope>"))
                   .isOversized());
}

}  // namespace
}  // namespace quorvel::test
