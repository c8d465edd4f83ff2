// What one request makes examples/web_server hold: the growth of its peak resident memory while it answers,
// over the size of the request. Each row has a server of its own, so that no earlier request has left memory
// behind for this one to reuse.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quorvel/quorvel.hpp"

#include "support/files.hpp"
#include "support/http_answer.hpp"
#include "support/process.hpp"
#include "support/report.hpp"
#include "support/soap_shapes.hpp"

namespace {

using namespace quorvel;
using namespace quorvel::bench;

constexpr std::size_t megabyte = 1'000'000;
constexpr double limit = 32;

class ExampleServer {
 public:
  explicit ExampleServer(const test::TempDir& root)
      : process_({test::ProgramPath("web_server"), "--port", "0", "--root", root.Path()}) {
    const std::string line = process_.AwaitLine("listening on ");
    port_ = static_cast<int>(text::Val(text::Cut(text::Cut(line, "127.0.0.1:").after, "/").before));
  }

  int Port() const { return port_; }

  /// Peak resident memory from now on, in MiB, less what it holds now.
  double StartMeasuring() const {
    test::WriteFile(Proc("clear_refs"), "5");
    return Figure("VmRSS:");
  }
  double Peak() const { return Figure("VmHWM:"); }

 private:
  std::string Proc(std::string_view file) const {
    return text::Concat("/proc/", std::to_string(process_.Id()), "/", file);
  }
  double Figure(std::string_view label) const {
    const std::string status = test::ReadFile(Proc("status"));
    return text::Val(text::LTrim(text::Cut(status, label).after, " \t")) / 1024;
  }

  test::Process process_;
  int port_ = 0;
};

std::string Fill(std::size_t size, std::string_view piece) {
  std::string text;
  text.reserve(size + piece.size());
  while (text.size() < size) text += piece;
  return text;
}

std::string SoapCall(std::string_view action, std::string_view parameters) {
  const std::string body = text::Concat(
      "<?xml version=\"1.0\"?>\r\n<env:Envelope xmlns:env=\"http://schemas.xmlsoap.org/soap/envelope/\">"
      "<env:Body><m:",
      action, " xmlns:m=\"urn:bench\">", parameters, "</m:", action, "></env:Body></env:Envelope>");
  return test::Request("POST /soap",
                       text::Concat("Content-Type: text/xml\r\nSOAPAction: \"", action, "\"\r\n"), body);
}

// References to one element that holds the rest, made of `piece`.
std::string SharedSubtree(std::size_t size, int count = 4, std::string_view piece = "<a/>") {
  const std::string references = Fill(static_cast<std::size_t>(count) * 14, "<p href=\"#s\"/>");
  return text::Concat(references, "<s id=\"s\">", Fill(size - references.size(), piece), "</s>");
}

// Elements nested as deep as the parser allows, over and over.
std::string Towers(std::size_t size) {
  std::string tower;
  for (int level = 0; level < 250; ++level) tower += "<a>";
  for (int level = 0; level < 250; ++level) tower += "</a>";
  return Fill(size, tower);
}

// A chain of references, each to an element that holds the next, and an array of references to its start.
std::string ReferenceChain(std::size_t size) {
  std::string chain;
  for (int link = 0; link < 200; ++link) {
    chain += text::Concat("<c id=\"c", std::to_string(link), "\"><x href=\"#c", std::to_string(link + 1),
                          "\"/><y/></c>");
  }
  chain += "<c id=\"c200\"><z/></c>";
  std::string references = "<r enc:arrayType=\"xs:anyType[]\">";
  references += Fill(size - chain.size() - 40, "<i href=\"#c0\"/>");
  return text::Concat(references, "</r>", chain);
}

// A form field whose part is a serialised host value: an array of NIL, whose items take a byte each.
std::string SerializedField(std::size_t size) {
  const auto payload = QVPAYLOAD().New(PayloadFormat::FormData);
  payload->Add(Array(size, Value()), PartKind::HostValue, {}, {}, "array");
  const std::string body = payload->AsString();
  return test::Request("POST /echo", text::Concat("Content-Type: ", payload->MimeType, "\r\n"), body);
}

// A serialised array that restores to 22 times its size, near its bound: NILs, which take a byte and cost an
// item slot each, with a short text after every 19.
std::string AdmittedArray(std::size_t size) {
  const std::string piece = std::string(19, 'U') + "S123456789012345;";
  return text::Concat("QV1:[", Fill(size, piece), "]");
}

std::string AdmittedField(std::size_t size) {
  const std::string body = text::Concat(
      "--B\r\ncontent-disposition: form-data; name=\"v\"\r\ncontent-type: application/x-xbase++\r\n\r\n",
      AdmittedArray(size), "\r\n--B--\r\n");
  return test::Request("POST /echo", "Content-Type: multipart/form-data; boundary=B\r\n", body);
}

std::string AdmittedParameter(std::size_t size) {
  return text::Concat("<v xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xsi:type=\"m:qvObject\">",
                      AdmittedArray(size), "</v>");
}

// An envelope that names many small attachments, each in a part of its own.
std::string WithAttachments(int format, std::size_t size) {
  const auto payload = QVPAYLOAD().New(format);
  std::string parameters;
  std::vector<std::string> ids;
  while (parameters.size() + ids.size() * 40 < size) {
    ids.push_back(payload->Add("x", PartKind::Text, "text/plain", PartType::MediaType));
    parameters += text::Concat("<a href=\"cid:", ids.back(), "\"/>");
  }
  const std::string call = SoapCall("Echo", parameters);
  const std::string envelope(text::Cut(call, "\r\n\r\n").after);
  payload->Add(envelope, PartKind::Text, "text/xml", PartType::MediaType, {}, {}, 1);
  const std::string body = payload->AsString();
  return test::Request(
      "POST /soap", text::Concat("Content-Type: ", payload->MimeType, "\r\nSOAPAction: \"Echo\"\r\n"), body);
}

struct Row {
  std::string work;
  std::string request;
};

std::string FormPost(std::string_view path, std::string_view form) {
  return test::Request(text::Concat("POST ", path), "Content-Type: application/x-www-form-urlencoded\r\n",
                       form);
}

// Names n0 to n999999, each with a short value.
std::string DistinctNames(int count) {
  std::string form;
  for (int field = 0; field < count; ++field) form += text::Concat("n", std::to_string(field), "=1&");
  return form;
}

// Forms of every shape, read by a function that lists their fields, and one that never reads them.
std::vector<Row> FormRows() {
  const std::string_view ordinary =
      "name=Jane+Doe&email=jane%40example.org&age=42&comment=Fine%2C+thanks%21&";
  // Its fields hold 25.8 times its bytes, just within the bound.
  const std::string atBound = Fill(6, "a&") + Fill(33, "a=&");
  std::vector<Row> rows;
  for (const auto& [size, label] :
       {std::pair<std::size_t, std::string_view>{2 * megabyte, "2 MB"}, {20 * megabyte, "20 MB"}}) {
    for (const auto& [shape, piece] :
         {std::pair<std::string_view, std::string_view>{"empty fields `a&`", "a&"},
          {"empty values `a=&`", "a=&"},
          {"fields just within the bound, 3 `a&` to 11 `a=&`", atBound},
          {"ordinary fields", ordinary}}) {
      rows.push_back(
          {text::Concat("form to /echo, ", label, " of ", shape), FormPost("/echo", Fill(size, piece))});
    }
    rows.push_back({text::Concat("form to /hello, ", label, " of empty fields `a&`"),
                    FormPost("/hello", Fill(size, "a&"))});
  }
  rows.push_back({"form to /echo, a million distinct names", FormPost("/echo", DistinctNames(1'000'000))});
  const std::string part = "--B\r\ncontent-disposition: form-data; name=\"a\"\r\n\r\n1\r\n";
  rows.push_back({"form-data to /echo, 2 MB of fields of one byte",
                  test::Request("POST /echo", "Content-Type: multipart/form-data; boundary=B\r\n",
                                Fill(2 * megabyte, part) + "--B--\r\n")});
  return rows;
}

std::string EchoCall(const std::string& envelope) {
  return test::Request("POST /soap", "Content-Type: text/xml\r\nSOAPAction: \"Echo\"\r\n", envelope);
}

// What toolkits send, at each size: every row is answered 200.
std::vector<Row> OrdinaryShapeRows() {
  std::vector<Row> rows;
  for (const auto& [size, label] : {std::pair<std::size_t, std::string_view>{1'000, "1 KB"},
                                    {20'000, "20 KB"},
                                    {megabyte, "1 MB"},
                                    {10 * megabyte, "10 MB"}}) {
    for (const test::SoapShape& shape : test::OrdinarySoapShapes()) {
      rows.push_back(
          {text::Concat("SOAP Echo, ", label, " of ", shape.name), EchoCall(shape.envelope(size))});
    }
  }
  return rows;
}

void Measure(const test::TempDir& root, const Row& row) {
  const ExampleServer server(root);
  auto connection = test::RawConnection::To(server.Port());
  // A first small request starts the worker, so that the figure is the request's alone.
  Verify(test::Exchange(connection, SoapCall("Echo", "<v>1</v>")).status == 200, "the first answer");

  const double before = server.StartMeasuring();
  const test::Answer answer = test::Exchange(connection, row.request);
  Verify(answer.status != 0, "an answer");
  const double growth = (server.Peak() - before) * static_cast<double>(mebibyte);
  ReportLimit(text::Concat("HTTP server, peak memory for one request: ", row.work, " (answered ",
                           std::to_string(answer.status), ")"),
              "times its size", growth / static_cast<double>(row.request.size()), limit);
}

}  // namespace

int main() {
  const test::TempDir root;
  const std::string empty = Fill(4 * megabyte, "<a/>");
  const std::string values = Fill(4 * megabyte, "<v>1</v>");
  const std::string shared = SharedSubtree(megabyte);
  const std::vector<Row> rows = {
      {"SOAP Echo, 4 MB of `<a/>`", SoapCall("Echo", empty)},
      {"SOAP Echo, 4 MB of `<v>1</v>`", SoapCall("Echo", values)},
      {"SOAP Echo, 1 MB, four references to 250,000 `<a/>`", SoapCall("Echo", shared)},
      {"unknown SOAP action, 4 MB of `<a/>`", SoapCall("Missing", empty)},
      {"unknown SOAP action, 4 MB of `<v>1</v>`", SoapCall("Missing", values)},
      {"unknown SOAP action, 1 MB, four references to 250,000 `<a/>`", SoapCall("Missing", shared)},
      {"SOAP Echo, 4 MB of attributes", SoapCall("Echo", Fill(4 * megabyte, "<a b=\"1\" c=\"2\" d=\"3\"/>"))},
      {"SOAP Echo, 4 MB of prefixed names with namespaces",
       SoapCall("Echo", Fill(4 * megabyte, "<p:a xmlns:p=\"u\"/>"))},
      {"SOAP Echo, 4 MB of elements nested 250 deep", SoapCall("Echo", Towers(4 * megabyte))},
      {"SOAP Echo, 4 MB of long names",
       SoapCall("Echo", Fill(4 * megabyte, "<" + std::string(200, 'n') + "/>"))},
      {"SOAP Echo, 4 MB of CDATA texts", SoapCall("Echo", Fill(4 * megabyte, "<v><![CDATA[1]]></v>"))},
      {"SOAP Echo, 4 MB of entities", SoapCall("Echo", "<v>" + Fill(4 * megabyte, "&amp;") + "</v>")},
      {"SOAP Echo, 4 MB SOAP array of ints",
       SoapCall("Echo", "<r enc:arrayType=\"xs:int[]\">" + Fill(4 * megabyte, "<i>1</i>") + "</r>")},
      {"SOAP Echo, 4 MB SOAP array of structures",
       SoapCall("Echo", "<r enc:arrayType=\"xs:anyType[]\">" + Fill(4 * megabyte, "<s><a/></s>") + "</r>")},
      {"SOAP Echo, 1 MB, an array of references into a chain", SoapCall("Echo", ReferenceChain(megabyte))},
      {"SOAP Echo, 4 MB of attachment references",
       SoapCall("Echo", Fill(4 * megabyte, "<a href=\"cid:x\"/>"))},
      {"SOAP Echo, 1 MB, seven references to elements of long names",
       SoapCall("Echo", SharedSubtree(megabyte, 7, "<" + std::string(200, 'n') + "/>"))},
      {"SOAP Echo, 1 MB, a reference to `<v>1</v>`",
       SoapCall("Echo", SharedSubtree(megabyte, 1, "<v>1</v>"))},
      {"SOAP Echo, 1 MB, two references to structures of an empty field",
       SoapCall("Echo", SharedSubtree(megabyte, 2, "<s><a/></s>"))},
      {"SOAP Echo, 1 MB, two references to structures of two fields",
       SoapCall("Echo", SharedSubtree(megabyte, 2, "<s><a>1</a><b>2</b></s>"))},
      {"SOAP Echo, 4 MB of MIME attachments", WithAttachments(PayloadFormat::Related, 4 * megabyte)},
      {"SOAP Echo, 4 MB of DIME attachments", WithAttachments(PayloadFormat::Dime, 4 * megabyte)},
      {"form field of a serialised 4 MB array", SerializedField(4 * megabyte)},
      {"form field of a serialised 4 MB array that its bound admits", AdmittedField(4 * megabyte)},
      {"SOAP Echo, a serialised 4 MB array that its bound admits",
       SoapCall("Echo", AdmittedParameter(4 * megabyte))},
      {"unknown SOAP action, a serialised 4 MB array that its bound admits",
       SoapCall("Missing", AdmittedParameter(4 * megabyte))},
  };
  for (const Row& row : rows) Measure(root, row);
  for (const Row& row : OrdinaryShapeRows()) Measure(root, row);
  for (const Row& row : FormRows()) Measure(root, row);
}
