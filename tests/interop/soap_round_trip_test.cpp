/*
 * Sends SOAP messages with attachments through real connections and checks that values and bytes
 * come back unchanged. The parameterised tests repeat one exchange per payload format, first
 * against a function registered in this process and then against the example web server's Echo.
 * The peer tests read messages produced by Perl modules or written out by hand in the style of
 * another stack, and the last test runs the command line client. Functions are registered before
 * the server that calls them starts, and servers and temporary folders live until their test ends.
 */
#include <gmock/gmock.h>

#include <future>

#include "quorvel/foundation/stream.hpp"
#include "quorvel/host/functions.hpp"
#include "quorvel/soap/complex_type.hpp"
#include "quorvel/soap/soap_envelope.hpp"

#include "support/files.hpp"
#include "support/payload.hpp"
#include "support/process.hpp"
#include "support/soap.hpp"

namespace quorvel {
namespace {

// The parameter is a PayloadFormat value. Each test derives the SOAP version from it: 1.2 for
// XopSoap12 and 1.1 for the other formats.
class SOAPAttachment : public testing::TestWithParam<int> {};

TEST_P(SOAPAttachment, GoesToOurServerAndBack) {
  std::promise<std::shared_ptr<qvPayload>> uploaded;
  // The operation "Bounce" reaches this function under the name "SOAP_BOUNCE". It captures the
  // promise of the current run by reference, so each run registers its own.
  RegisterFunction("SOAP_BOUNCE", [&](qvSOAPEnvelope& request, qvSOAPEnvelope& response) {
    // Hands the request's payload to the test, which needs it after the handler has returned in
    // order to erase the files of the upload.
    uploaded.set_value(request.Payload);
    const auto file = request.GetVar({"parcel", "file"}).AsObject<qvStream>();
    ASSERT_TRUE(file);
    response.Version(request.Version());
    // The answer takes the format and version of the request, which the test compares with what it
    // sent.
    response.Payload->SetFormat(request.Payload->Format);
    // A File part is given by its path, so the answer is read from the file that received the
    // upload. That file has to exist until the answer is sent.
    response.AddPayload("file", file->Name, PartKind::File);
    response.AddPayload("note", request.GetVar("note"), PartKind::Text);
  });
  const test::TempDir folder;
  const test::SoapServer server;
  const auto call = QVSOAPENVELOPE().New();
  call->Version(GetParam() == PayloadFormat::XopSoap12 ? "1.2" : "1.1");
  call->Payload->SetFormat(GetParam());
  // Three full chunks and a remainder of 17 bytes, so the last chunk is a short one.
  const std::string content = test::Noise(3 * call->Payload->ChunkSize + 17);
  // The parcel shares the call's payload. Its file thus becomes an attachment of the message,
  // while the parcel itself holds the reference to it.
  const auto parcel = QVCOMPLEXTYPE().New("Parcel", "", call->Payload);
  parcel->AddPayload("file", folder.Write("large.bin", content), PartKind::File);
  call->SetVar("parcel", parcel);
  call->AddPayload("note", "fragile");
  // Taken after the source file is written and before the call, so that a later difference can
  // come only from the exchange.
  const auto filesBefore = test::TempFiles();

  const auto answer = call->Execute(server.Url(), "Bounce");
  ASSERT_EQ(answer->Action, "BounceResponse") << answer->AsString();
  EXPECT_EQ(answer->Payload->Format, GetParam());
  EXPECT_EQ(answer->Version(), call->Version());
  EXPECT_EQ(answer->GetVar("note"), "fragile");
  const auto file = answer->GetVar("file").AsObject<qvStream>();
  ASSERT_TRUE(file);
  EXPECT_TRUE(file->AsString() == content);

  // While both payloads exist, their received files are on disk. There are two sets to remove, one
  // for the answer and one for the upload that the server parsed, and only after both calls to
  // Erase must the listing match the earlier one.
  EXPECT_NE(test::TempFiles(), filesBefore);
  answer->Payload->Erase();
  uploaded.get_future().get()->Erase();
  EXPECT_EQ(test::TempFiles(), filesBefore);
}

TEST_P(SOAPAttachment, ComesBackFromTheExampleServerInsideAnArray) {
  const test::TempDir folder;
  test::Process server({test::ProgramPath("web_server"), "--port", "0", "--root", folder.Path()});
  // With port 0 the system picks a free port, so the URL is known only from the line that the
  // server prints. Reading that line also waits until the server is up. The result is copied into
  // a string because the line is a temporary that ends with this statement.
  const std::string url(text::Cut(server.ReadLine(), "listening on ").after);
  const auto call = QVSOAPENVELOPE().New();
  call->Version(GetParam() == PayloadFormat::XopSoap12 ? "1.2" : "1.1");
  // Echo must not send the request's header back, which the check of HeaderNode below confirms.
  call->Header = "<secret/>";
  call->Payload->SetFormat(GetParam());
  // Exactly two chunks with no remainder, unlike the 17 odd bytes in the test above.
  const std::string content = test::Noise(2 * call->Payload->ChunkSize);
  const auto items = QVCOMPLEXTYPE().New("", R"(xsi:type="enc:Array")", call->Payload);
  const std::string id = items->AddPayload("item", folder.Write("large.bin", content), PartKind::File);
  // "AP8=" is base64 for the two bytes 00 FF. The declared type makes the reader decode it, and
  // the expected string needs an explicit length because its first byte is zero.
  items->AddVar("item", "AP8=", R"(xsi:type="xs:base64Binary")");
  call->SetVar("items", items);

  const auto answer = call->Execute(url, "Echo");
  ASSERT_EQ(answer->Action, "EchoResponse") << answer->AsString();
  EXPECT_EQ(answer->Version(), call->Version());
  EXPECT_FALSE(answer->HeaderNode);
  const Array echoed = answer->GetVar("items").AsArray();
  // The echoed file item is a reference whose second element is the attachment's id. It must equal
  // the id that was sent, since the lookup below uses it.
  EXPECT_EQ(echoed.at(0).AsArray().at(1), id);
  EXPECT_EQ(echoed.at(1), std::string("\0\xFF", 2));
  const auto file = answer->Payload->GetPayload(id).AsObject<qvStream>();
  ASSERT_TRUE(file);
  EXPECT_TRUE(file->AsString() == content);
  answer->Payload->Erase();
}

INSTANTIATE_TEST_SUITE_P(Formats, SOAPAttachment,
                         testing::Values(PayloadFormat::Dime, PayloadFormat::Mixed, PayloadFormat::Related,
                                         PayloadFormat::XopSoap11, PayloadFormat::XopSoap12));

TEST(SOAPAttachmentPeers, ADimeHrefThatPerlWritesIsTheWholeRecordId) {
  // The hrefs carry the generated record ids as they are, with no "cid:" in front. The envelope is
  // added first, since a reader takes the first record as the SOAP message.
  const std::string script = R"(
use DIME::Message; use DIME::Payload;
my $file = DIME::Payload->new;
$file->attach(Data => "photo bytes", MIMEType => "image/png");
my $blank = DIME::Payload->new;
$blank->attach(Data => "", MIMEType => "image/png");
my $envelope = DIME::Payload->new;
$envelope->attach(URIType => "http://schemas.xmlsoap.org/soap/envelope/", Data =>
  '<e:Envelope xmlns:e="http://schemas.xmlsoap.org/soap/envelope/"><e:Body><m:Put xmlns:m="urn:m">' .
  '<photo href="' . $file->id . '"/><blank href="' . $blank->id . '"/></m:Put></e:Body></e:Envelope>');
my $message = DIME::Message->new;
$message->add_payload($_) for $envelope, $file, $blank;
print ${$message->print_data};
)";
  const auto outcome = test::RunCommand({"perl", "-e", script});
  ASSERT_EQ(outcome.status, 0);
  qvSOAPEnvelope envelope(test::Received("application/dime", outcome.output, 7));
  ASSERT_EQ(envelope.Action, "Put") << envelope.AsString();
  // GetVar follows the reference and returns the record's data, also for a record with no bytes.
  // The stored value remains the reference itself, as the next line shows by its "uuid:" prefix.
  EXPECT_EQ((Array{envelope.GetVar("photo"), envelope.GetVar("blank")}), (Array{"photo bytes", ""}));
  EXPECT_THAT(envelope.VarList.at(0).value.AsText(), testing::StartsWith("uuid:"));
}

TEST(SOAPAttachmentPeers, AQuotedPrintablePartThatPerlWritesIsDecoded) {
  // The second line of the note has 98 characters, more than the 76 that quoted-printable allows,
  // so the peer must insert a soft break that decoding removes. The final substitution turns each
  // line feed of the body into CRLF, including the one inside the note.
  const std::string script = R"(
use MIME::Entity;
my $message = MIME::Entity->build(Type => "multipart/related", Boundary => "B");
$message->attach(Type => "text/xml", Id => "<root>", Data =>
  '<e:Envelope xmlns:e="http://schemas.xmlsoap.org/soap/envelope/"><e:Body><m:Put xmlns:m="urn:m">' .
  '<note href="cid:note"/></m:Put></e:Body></e:Envelope>');
$message->attach(Type => "text/plain; charset=UTF-8", Id => "<note>", Encoding => "quoted-printable",
                 Data => "caf\xC3\xA9 = 1\nsecond line, long " . "x" x 80);
binmode STDOUT;
print $message->body_as_string =~ s/\n/\r\n/gr;
)";
  const auto outcome = test::RunCommand({"perl", "-e", script});
  ASSERT_EQ(outcome.status, 0);
  // Makes sure that the peer did encode the "=" sign. Without this the test could pass on a part
  // that needed no decoding.
  ASSERT_THAT(outcome.output, testing::HasSubstr("=3D"));
  // body_as_string leaves out the message's own header, so the content type is supplied here with
  // the boundary and the start id used in the script.
  qvSOAPEnvelope envelope(
      test::Received("multipart/related; boundary=B; start=\"<root>\"", outcome.output, 5));
  ASSERT_EQ(envelope.Action, "Put") << envelope.AsString();
  EXPECT_EQ(envelope.GetVar("note"), "caf\xC3\xA9 = 1\r\nsecond line, long " + std::string(80, 'x'));
}

// Posts an MTOM call to the example's Echo and reads the answer as zeep reads one: each xop:Include is
// replaced by the part that it names, which fails if there is none. Prints each parameter and its bytes.
constexpr const char* mtomEcho = R"py(
import base64, sys, urllib.request
from lxml import etree
from requests_toolbelt.multipart.decoder import MultipartDecoder
from zeep.wsdl.attachments import MessagePack
from zeep.wsdl.messages.xop import process_xop
request = urllib.request.Request(sys.argv[1], open(sys.argv[2], "rb").read(),
                                 {"Content-Type": sys.argv[3], "SOAPAction": "urn:Echo"})
answer = urllib.request.build_opener(urllib.request.ProxyHandler({})).open(request)
parts = MultipartDecoder(answer.read(), answer.headers["Content-Type"]).parts
root = etree.fromstring(parts[0].content)
process_xop(root, MessagePack(parts=parts[1:]))
for parameter in root[0][0]:
    print(etree.QName(parameter).localname, ascii(base64.b64decode(parameter.text or "")))
)py";

TEST(SOAPAttachmentPeers, AnMtomMessageWithEscapedHrefsAnEmptyAndAQuotedPrintablePartComesBackWhole) {
  // As a WCF service writes it: the content ids are URLs, which the hrefs escape.
  const std::string id = "http://tempuri.org/1/638412345678901234";
  const std::string type =
      R"(multipart/related; type="application/xop+xml"; start="<http://tempuri.org/0>"; boundary="uuid:b"; )"
      R"(start-info="text/xml")";
  const std::string include = R"( xmlns:xop="http://www.w3.org/2004/08/xop/include"/>)";
  // The CRLF before a boundary belongs to the boundary: "PNG bytes" arrives without a line end,
  // and the part with nothing before that CRLF is empty. In the hrefs %3A, %2F and %40 stand for
  // ":", "/" and "@". In the note "=\r\n" is a soft break, so "long" and " line" join to "long
  // line".
  const std::string body = text::Concat(
      "--uuid:b\r\nContent-ID: <http://tempuri.org/0>\r\nContent-Transfer-Encoding: 8bit\r\n"
      "Content-Type: application/xop+xml;charset=utf-8;type=\"text/xml\"\r\n\r\n"
      R"(<s:Envelope xmlns:s="http://schemas.xmlsoap.org/soap/envelope/"><s:Body><Echo xmlns="http://tempuri.org/">)"
      R"(<photo><xop:Include href="cid:http%3A%2F%2Ftempuri.org%2F1%2F638412345678901234")",
      include, R"(</photo><empty><xop:Include href="cid:att1%40example.org")", include,
      R"(</empty><note><xop:Include href="cid:note")", include, "</note></Echo></s:Body></s:Envelope>",
      "\r\n--uuid:b\r\nContent-ID: <", id,
      ">\r\nContent-Transfer-Encoding: binary\r\nContent-Type: application/octet-stream\r\n\r\n"
      "PNG bytes\r\n--uuid:b\r\nContent-ID: <att1@example.org>\r\nContent-Transfer-Encoding: binary\r\n"
      "Content-Type: application/octet-stream\r\n\r\n"
      "\r\n--uuid:b\r\nContent-ID: <note>\r\nContent-Transfer-Encoding: quoted-printable\r\n"
      "Content-Type: text/plain; charset=utf-8\r\n\r\ncaf=C3=A9 =3D 1, and a long=\r\n "
      "line\r\n--uuid:b--\r\n");

  qvSOAPEnvelope envelope(test::Received(type, body, 3));
  EXPECT_EQ((Array{envelope.GetVar("photo"), envelope.GetVar("empty"), envelope.GetVar("note")}),
            (Array{"PNG bytes", "", "caf\xC3\xA9 = 1, and a long line"}));

  const test::TempDir folder;
  test::Process server({test::ProgramPath("web_server"), "--port", "0", "--root", folder.Path()});
  const std::string url(text::Cut(server.ReadLine(), "listening on ").after);
  // Sends the same bytes to the example server, so its Echo has to resolve the three references
  // and write parts that an independent reader can match again.
  const auto echoed =
      test::RunCommand({test::python, "-c", mtomEcho, url, folder.Write("call.bin", body), type});
  EXPECT_EQ(echoed.output, "photo b'PNG bytes'\nempty b''\nnote b'caf\\xc3\\xa9 = 1, and a long line'\n");
}

TEST(SOAPCallExample, PrintsValuesOrTheFault) {
  RegisterFunction("SOAP_LIST", [](qvSOAPEnvelope& request, qvSOAPEnvelope& response) {
    const auto item = QVCOMPLEXTYPE().New();
    item->SetVar("name", request.GetVar("name"));
    // An array with a plain number and a structure, to show both forms of output: "items[1]=7"
    // counts from one, and "items[2].name" adds the member.
    response.SetVar("items", Array{7, item});
  });
  const test::SoapServer server;
  const std::string program = test::ProgramPath("soap_call");

  // Only the first "=" separates name and value, so the value here is "a=<b>".
  const auto values = test::RunCommand({program, server.Url(), "List", "name=a=<b>"});
  EXPECT_EQ(values.output, "items[1]=7\nitems[2].name=a=<b>\n");
  EXPECT_EQ(values.status, 0);

  // No function is registered for "Other", so the server answers with a fault, which the program
  // prints and reports as status 1. An argument without "=" gives status 2 below.
  const auto fault = test::RunCommand({program, server.Url(), "Other"});
  EXPECT_EQ(fault.output, "faultcode=env:Server\nfaultstring=Server: Requested SOAP function not found\n");
  EXPECT_EQ(fault.status, 1);

  EXPECT_EQ(
      test::RunCommand({program, server.Url(), "List", "name"}, {}, test::Process::Errors::Discard).status,
      2);
}

}  // namespace
}  // namespace quorvel
