// The XML parser against POCO's DOM parser, and its time for ten times the input on shapes that make careless
// parsers quadratic.

#include <Poco/AutoPtr.h>
#include <Poco/DOM/DOMParser.h>
#include <Poco/DOM/Document.h>
#include <malloc.h>

#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include <quorvel/quorvel.hpp>

#include "support/report.hpp"

using namespace quorvel;

namespace {

constexpr std::size_t megabyte = 1'000'000;
constexpr int rounds = 5;

// Pieces 0, 1, 2 and so on, up to a length.
std::string Fill(std::size_t size, const std::function<std::string(const std::string& number)>& piece) {
  std::string text;
  for (std::size_t number = 0; text.size() < size; ++number) text += piece(std::to_string(number));
  return text;
}

std::string Fill(std::size_t size, const std::string& piece) {
  return Fill(size, [&](const std::string&) { return piece; });
}

std::string Root(const std::string& content) { return "<r>" + content + "</r>"; }

std::string Orders(std::size_t size) {
  const auto envelope = QVSOAPENVELOPE().New();
  envelope->Action = "Orders";
  const std::string orders = Fill(size, [](const std::string& number) {
    const auto order = QVCOMPLEXTYPE().New();
    order->SetVar("number", text::IntVal(number));
    order->SetVar("customer", "Miller & Sons, branch " + number);
    order->SetVar("placed", Date(2024, 5, 17));
    order->SetVar("paid", true);
    order->SetVar("prices", Array{19.99, 5.25, 120.5});
    return __SETSOAPPARAM({"order", order}, true) + "\r\n";
  });
  envelope->SetVar("orders", orders, "", PayloadFormat::FormData);
  return envelope->AsString();
}

std::string SameNames(std::size_t size) {
  const std::string tower = Fill(600, "<a>") + Fill(800, "</a>");
  return Root(Fill(size, tower));
}

std::string References(std::size_t size) {
  return Root(
      Fill(size, [](const std::string& id) { return "<p href='#i" + id + "'/><q id='i" + id + "'>x</q>"; }));
}

std::string DoublingReferences(std::size_t size) {
  return Root(Fill(size, [](const std::string& id) {
    const std::string next = "<p href='#" + std::to_string(text::IntVal(id) / 2 - 1) + "'/>";
    return "<q id='" + id + "'>" + next + next + "</q>";
  }));
}

struct Shape {
  std::string name;
  std::function<std::string(std::size_t size)> make;
  bool isAccepted = true;
};

// The processor time of `work`, which leaves out what other programs take. It starts without spare memory: a
// small run would otherwise find its pages mapped, and a large one would not.
double ProcessorTime(const std::function<void()>& work) {
  malloc_trim(0);
  const std::clock_t start = std::clock();
  work();
  return static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
}

// Both times include the release of the tree.
double TimeOurs(const std::string& xml, bool isAccepted = true) {
  return ProcessorTime([&] { bench::Verify(QVXML2ARRAY(xml).empty() != isAccepted, "the tree"); });
}

double TimePoco(const std::string& xml) {
  return ProcessorTime([&] {
    Poco::XML::DOMParser parser;
    const Poco::AutoPtr<Poco::XML::Document> document = parser.parseMemory(xml.data(), xml.size());
    bench::Verify(document->documentElement() != nullptr, "POCO's tree");
  });
}

void CompareWithPoco() {
  const std::string xml = Orders(10 * megabyte);
  const auto seconds = bench::Medians({[&] { return TimeOurs(xml); }, [&] { return TimePoco(xml); }}, rounds);
  const double megabytes = static_cast<double>(xml.size()) / megabyte;
  bench::ReportRate("Parse a 10 MB SOAP document", "MB/s", megabytes / seconds[0], "POCO DOM",
                    megabytes / seconds[1], 2);
}

// Each round sets one large document against ten small ones, so that both sides run for as long and read as
// much memory. The figure is the median of the rounds' ratios.
void MeasureGrowth(const Shape& shape) {
  const std::vector<std::string> small(10, shape.make(megabyte));
  const std::string large = shape.make(10 * megabyte);
  const auto ratio = [&] {
    double mean = 0;
    for (const std::string& xml : small) mean += TimeOurs(xml, shape.isAccepted) / 10;
    return TimeOurs(large, shape.isAccepted) / mean;
  };
  bench::ReportLimit("Parse 10 MB against 1 MB: " + shape.name, "times the time",
                     bench::Medians({ratio}, rounds).front(), 13);
}

}  // namespace

int main() {
  CompareWithPoco();
  const std::vector<Shape> shapes = {
      {"SOAP document", Orders},
      {"nested elements of one name", SameNames},
      {"empty siblings", [](std::size_t size) { return Root(Fill(size, "<a/>")); }},
      {"stray end tags, deep down",
       [](std::size_t size) { return Fill(600, "<a>") + Fill(size, "</b>") + Fill(800, "</a>"); }},
      {"attributes of one element", [](std::size_t size) { return "<a " + Fill(size, "xid='>' ") + "/>"; }},
      {"entities, comments and CDATA",
       [](std::size_t size) { return Root(Fill(size, "&#x20AC;&&amp<!---->]]<![CDATA[]]]>")); }},
      {"references", References},
      {"references that double", DoublingReferences, false},
  };
  for (const Shape& shape : shapes) MeasureGrowth(shape);
}
