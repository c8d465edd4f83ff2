/*
 * Runs envelope and document calls against scripted servers on this machine and checks both the
 * bytes sent and what is made of the answer. A canned server gives one request a fixed reply and
 * keeps the request, so a test executes its call first and asks for the request afterwards.
 * Failures come from an address that refuses connections, a peer that reads but sends nothing, and
 * answers that are refused; they show up as fault envelopes, as empty results or in the caller's
 * error fields. The last tests cover documents that are written, parsed and fetched without an
 * envelope.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>
#include <tuple>

#include "quorvel/platform/socket_errors.hpp"
#include "quorvel/soap/complex_type.hpp"
#include "quorvel/soap/soap_envelope.hpp"
#include "quorvel/soap/xml_document.hpp"

#include "support/files.hpp"
#include "support/peer.hpp"
#include "support/soap_shapes.hpp"

namespace quorvel {
namespace {

using testing::EndsWith;
using testing::HasSubstr;
using testing::Not;

const std::string sum = "<Envelope><Body><Sum><n>3</n></Sum></Body></Envelope>";

// Answers one request, and keeps it.
class CannedServer {
 public:
  // The script captures copies of the status, type and body, because it runs when a client
  // connects, after the constructor's arguments may be gone.
  CannedServer(int status, const std::string& type, const std::string& body)
      : server_([=, this](test::RawConnection& client) {
          // The head ends at the blank line, and the body is then read by its announced length.
          // For the body "<q/>" the header says 4, so four more bytes are read.
          const std::string head = client.ReadUntil("\r\n\r\n");
          request_.set_value(head + client.Read(text::IntVal(text::Cut(head, "Content-Length:").after)));
          // An empty type leaves the Content-Type header out altogether, which is not the same
          // case as a header without a value.
          client.Send("HTTP/1.1 " + std::to_string(status) + " X\r\n" +
                      (type.empty() ? "" : "Content-Type: " + type + "\r\n") +
                      "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
        }) {}

  std::string Url() const { return server_.Url(); }
  // Blocks until the server has read a request. A second call on the same server throws, since a
  // promise hands out its future once.
  std::string Request() { return request_.get_future().get(); }

 private:
  // Declared before the server, whose script fills it: it exists before the script can run and is
  // destroyed after the server.
  std::promise<std::string> request_;
  test::ScriptedServer server_;
};

std::string DeadUrl() { return "http://127.0.0.1:" + std::to_string(test::ReservePort()) + "/"; }

TEST(SOAPCall, SendsTheActionHeaderThatItsVersionNeeds) {
  const auto request = [](std::string_view version, std::optional<std::string_view> soapAction) {
    CannedServer server(200, "text/xml", sum);
    qvSOAPEnvelope call;
    call.Version(version);
    // The old action and the text made from it must not leak into the request: the call below has
    // to write the envelope again for "Add".
    call.Action = "Stale";
    call.AsString();
    EXPECT_EQ(call.Execute(server.Url(), "Add", soapAction)->GetVar("n"), "3");
    return server.Request();
  };
  // Without a given SOAPAction the method name is sent. An empty one still sends the header in
  // version 1.1 but drops it in 1.2.
  EXPECT_THAT(request("1.1", {}), AllOf(testing::StartsWith("POST / "), HasSubstr("SOAPAction: Add\r\n"),
                                        HasSubstr("Content-Type: text/xml\r\n"), HasSubstr("<m:Add ")));
  EXPECT_THAT(request("1.1", ""), HasSubstr("SOAPAction:"));
  EXPECT_THAT(request("1.2", "\"urn:a\""), HasSubstr("SOAPAction: \"urn:a\"\r\n"));
  EXPECT_THAT(request("1.2", ""), AllOf(Not(HasSubstr("SOAPAction")), HasSubstr("application/soap+xml")));
}

TEST(SOAPCall, ReadsAnyAnswerThatMayHoldAnEnvelope) {
  // A 500 is read like a 200 as long as its type can hold an envelope, whatever the case of the
  // type. The last two bodies are good envelopes, yet they are refused for their type alone.
  const std::vector<std::tuple<int, std::string, std::string, Value>> cases = {
      {500, "application/SOAP", __SOAPFAULT({}, "no luck"), "no luck"},
      {200, "multipart/mixed; boundary=b",
       "--b\r\nContent-Type: text/xml\r\n\r\n" + __SOAPFAULT({}, "in a part") + "\r\n--b--\r\n", "in a part"},
      {200, "text/html", sum, "Server: invalid response"},
      {200, "", sum, "Server: invalid response"},
  };
  for (const auto& [status, type, body, faultString] : cases) {
    const CannedServer server(status, type, body);
    EXPECT_EQ(qvSOAPEnvelope().Execute(server.Url(), "Add")->GetVar("faultstring"), faultString) << type;
  }
}

TEST(SOAPCall, ReportsItsOwnFailuresAsFaults) {
  qvSOAPEnvelope call;
  // The address is dead as well, so this fault shows that the method is checked before a
  // connection is tried.
  EXPECT_EQ(call.Execute(DeadUrl())->GetVar("faultstring"), "Client: no method specified");

  const auto refused = call.Execute(DeadUrl(), "Add");
  EXPECT_EQ(refused->AsString(),
            __SOAPFAULT("Client", "Client: no connection", {}, "10061", call.ErrorMessage()));
  EXPECT_EQ(refused->GetVar({"detail", "e:faultdetails", "errorcode"}), "10061");

  // The peer takes the complete envelope before it returns, so the failure falls in the wait for
  // an answer. The call names no method here: it reuses "Add" from the call before, or the fault
  // would be the client's.
  const test::ScriptedServer silent([](test::RawConnection& client) { client.ReadUntil("</env:Envelope>"); });
  EXPECT_EQ(call.Execute(silent.Url())->GetVar("faultcode"), "env:Server");

  // With deserializing off no fault envelope is built either, so a failed call gives an empty
  // result.
  call.DeserializeResponse = false;
  EXPECT_FALSE(call.Execute(DeadUrl()));
}

TEST(SOAPCall, ReadsAnOrdinaryAnswerOfAnySizeAndFailsOnOneRefusedForItsSize) {
  for (const test::SoapShape& shape : test::OrdinarySoapShapes()) {
    CannedServer server(200, "text/xml", shape.envelope(1'000'000));
    const auto answer = qvSOAPEnvelope().Execute(server.Url(), "Echo");
    EXPECT_EQ(answer->Action, "Echo") << shape.name;
    EXPECT_FALSE(answer->VarList.empty()) << shape.name;
  }

  // The ordinary shapes above are read at this same argument, so it is the run of empty elements
  // that makes this answer too large.
  CannedServer server(200, "text/xml", test::EmptyElementRun(1'000'000));
  qvSOAPEnvelope call;
  const auto answer = call.Execute(server.Url(), "Echo");
  EXPECT_EQ(call.ErrorSource, "Server: response too large");
  EXPECT_EQ(call.ErrorCode, WSAEMSGSIZE);
  EXPECT_THAT(call.ErrorMessage(), HasSubstr("answer"));
  EXPECT_EQ(answer->Action, "Fault");
  // The code appears in the fault as decimal text: WSAEMSGSIZE is 10040.
  EXPECT_EQ(answer->AsString(),
            __SOAPFAULT("Server", "Server: response too large", {}, "10040", call.ErrorMessage()));
  // The next call that is answered in full leaves no error behind.
  CannedServer ordinary(200, "text/xml", test::OrdinarySoapShapes().front().envelope(1'000));
  EXPECT_EQ(call.Execute(ordinary.Url(), "Echo")->Action, "Echo");
  EXPECT_EQ(call.ErrorCode, 0);
  EXPECT_EQ(call.ErrorSource, "");

  // A plain document reports the same error, but its result is empty where the envelope's holds a
  // fault.
  CannedServer xml(200, "text/xml", test::EmptyElementRun(1'000'000));
  qvXMLDocument document;
  EXPECT_FALSE(document.Execute(xml.Url()));
  EXPECT_EQ(document.ErrorSource, "Server: response too large");
  EXPECT_EQ(document.ErrorCode, WSAEMSGSIZE);
}

TEST(SOAPCall, PostsAGivenTextAndSavesTheAnswer) {
  const test::TempDir folder;
  CannedServer server(200, "text/xml", sum);
  qvSOAPEnvelope call;
  // The given text replaces the envelope, so no method is needed. The answer goes to the file and
  // is not parsed, which leaves the response without a document.
  const auto answer = call.Execute(server.Url(), {}, {}, "<ready/>", folder / "answer.xml");
  EXPECT_FALSE(answer.document);
  ASSERT_TRUE(answer.response);
  EXPECT_THAT(server.Request(), EndsWith("\r\n\r\n<ready/>"));
  EXPECT_EQ(test::ReadFile(folder / "answer.xml"), sum);
}

TEST(XMLAnswer, ReachesOnlyADocumentThatIsThere) {
  const auto failed = qvXMLDocument().Execute(DeadUrl());
  // Both must be false: a refused connection yields neither a document nor a response.
  EXPECT_FALSE(failed || failed.response);
  EXPECT_THROW(failed->Reset(), std::bad_optional_access);

  const CannedServer server(200, "text/xml", sum);
  qvSOAPEnvelope call;
  call.DeserializeResponse = false;
  const auto raw = call.Execute(server.Url(), "Sum");
  // The response arrived but was not parsed, so the result tests false although the exchange
  // succeeded.
  EXPECT_FALSE(raw);
  ASSERT_TRUE(raw.response);
  EXPECT_THROW(std::ignore = *raw, std::bad_optional_access);
}

TEST(XMLDocument, WritesAndReadsItsParameters) {
  const auto root = QVCOMPLEXTYPE().New();
  root->SetVar("a", "1");
  qvXMLDocument document;
  document.SetVar("root", root);
  EXPECT_EQ(document.AsString(), "<?xml version=\"1.0\" ?>\r\n<root><a>1</a></root>\r\n");
  // Format 0 adds the type attributes that the default output above leaves out.
  document.SerializationFormat = 0;
  document.SetVar("root", root);
  EXPECT_THAT(document.AsString(), HasSubstr("<a xsi:type=\"xs:string\">1</a>"));

  const auto read = QVXMLDOCUMENT().New(document.AsString());
  EXPECT_EQ(read->GetVar({"root", "a"}), "1");
  // The unclosed element cannot be parsed. That clears the variables and the tree of the earlier
  // text, while the new text is kept as it was given.
  read->Parse("<root>");
  EXPECT_TRUE(read->VarList.empty() && read->XMLArray.empty());
  EXPECT_EQ(read->AsString(), "<root>");
}

TEST(XMLDocument, LeavesAttachmentsAsContentIds) {
  qvXMLDocument document;
  const std::string id = document.AddPayload("photo", "bytes");
  const auto received = QVPAYLOAD().New();
  received->Write(document.GetPayload()->AsString());

  // The variable holds the content id, not the bytes. The bytes are found by that id in the
  // payload that came with the document.
  const qvXMLDocument read(received);
  EXPECT_EQ(read.GetVar("photo"), id);
  EXPECT_EQ(read.Payload->GetPayload(id), "bytes");
}

TEST(XMLDocument, AcceptsOnlyASuccessfulXMLAnswer) {
  // The type text/xml is enough by itself, while application/xml also needs an XML declaration, in
  // either case and after optional blanks. A missing type or a status of 500 is refused even with
  // a good body.
  const std::vector<std::tuple<int, std::string, std::string, bool>> cases = {
      {200, "Text/XML; charset=utf-8", "<n>3</n>", true},
      {200, "application/xml", "  <?XML version='1.0'?><n>3</n>", true},
      {200, "application/xml", "<n>3</n>", false},
      {200, "", "<?xml version='1.0'?><n>3</n>", false},
      {500, "text/xml", "<n>3</n>", false},
  };
  for (const auto& [status, type, body, accepted] : cases) {
    CannedServer server(status, type, body);
    const auto answer = qvXMLDocument().Execute(server.Url(), "<q/>", {{"X-Key", "7"}});
    EXPECT_THAT(server.Request(), AllOf(HasSubstr("X-Key: 7\r\n"), EndsWith("\r\n\r\n<q/>")));
    ASSERT_EQ(static_cast<bool>(answer), accepted) << type << body;
    // A refused answer has no document, and reaching for one would throw.
    if (!accepted) continue;
    EXPECT_EQ(answer->GetVar("n"), "3");
    EXPECT_EQ(answer->MimeType, type);
  }

  const CannedServer server(500, "text/plain", "sorry");
  qvXMLDocument raw;
  raw.DeserializeResponse = false;
  EXPECT_EQ(raw.Execute(server.Url()).response->GetContentAsString(), "sorry");
}

}  // namespace
}  // namespace quorvel
