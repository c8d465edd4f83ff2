/*
 * Tests SOAP calls against independent stacks in both directions: zeep and SOAP::Lite call
 * functions registered here or the example server, and this library's client calls a spyne
 * service. Further tests pass written envelopes to strict XML parsers and repeat calls over
 * connections that nginx has closed. Peers are scripts run as child processes, and their printed
 * output is compared as a whole, so a script that fails shows up as missing lines. The recurring
 * subjects are escaping, line ends, large integers, faults and shared references.
 */
#include "support/soap.hpp"

#include <gmock/gmock.h>

#include "quorvel/foundation/base64.hpp"
#include "quorvel/foundation/stream.hpp"
#include "quorvel/host/functions.hpp"
#include "quorvel/soap/complex_type.hpp"
#include "quorvel/soap/soap_envelope.hpp"
#include "quorvel/soap/xml_document.hpp"

#include "support/files.hpp"
#include "support/nginx.hpp"
#include "support/process.hpp"

namespace quorvel {
namespace {

// Describes an rpc service bound to SOAP 1.1 and a document service bound to SOAP 1.2. The word
// "RPC" in the first binding is a placeholder for rpcOperation, so the text is usable only after
// the replacement that the tests make. There is no service element, and the scripts pass the
// address to create_service instead.
constexpr const char* wsdl = R"(<definitions xmlns="http://schemas.xmlsoap.org/wsdl/"
    xmlns:s11="http://schemas.xmlsoap.org/wsdl/soap/" xmlns:s12="http://schemas.xmlsoap.org/wsdl/soap12/"
    xmlns:xs="http://www.w3.org/2001/XMLSchema" xmlns:t="urn:quorvel:soap" targetNamespace="urn:quorvel:soap">
  <types><xs:schema targetNamespace="urn:quorvel:soap" elementFormDefault="qualified">
    <xs:element name="Greet"><xs:complexType><xs:sequence>
      <xs:element name="who" type="xs:string"/></xs:sequence></xs:complexType></xs:element>
    <xs:element name="GreetResponse"><xs:complexType><xs:sequence>
      <xs:element name="greeting" type="xs:string"/></xs:sequence></xs:complexType></xs:element>
    <xs:element name="Echo"><xs:complexType><xs:sequence>
      <xs:element name="text" type="xs:string"/></xs:sequence></xs:complexType></xs:element>
    <xs:element name="EchoResponse"><xs:complexType><xs:sequence>
      <xs:element name="text" type="xs:string"/></xs:sequence></xs:complexType></xs:element>
  </xs:schema></types>
  <message name="Factors"><part name="a" type="xs:long"/><part name="b" type="xs:long"/></message>
  <message name="Product"><part name="product" type="xs:long"/><part name="day" type="xs:date"/></message>
  <message name="Who"><part name="body" element="t:Greet"/></message>
  <message name="Greeting"><part name="body" element="t:GreetResponse"/></message>
  <message name="Said"><part name="body" element="t:Echo"/></message>
  <message name="Heard"><part name="body" element="t:EchoResponse"/></message>
  <portType name="Rpc">
    <operation name="Multiply"><input message="t:Factors"/><output message="t:Product"/></operation>
    <operation name="Divide"><input message="t:Factors"/><output message="t:Product"/></operation>
    <operation name="Missing"><input message="t:Factors"/><output message="t:Product"/></operation>
  </portType>
  <portType name="Doc">
    <operation name="Greet"><input message="t:Who"/><output message="t:Greeting"/></operation>
    <operation name="Echo"><input message="t:Said"/><output message="t:Heard"/></operation>
  </portType>
  <binding name="Rpc" type="t:Rpc"><s11:binding style="rpc" transport="http://schemas.xmlsoap.org/soap/http"/>
    <operation name="Multiply">RPC</operation><operation name="Divide">RPC</operation>
    <operation name="Missing">RPC</operation>
  </binding>
  <binding name="Doc" type="t:Doc"><s12:binding style="document" transport="http://schemas.xmlsoap.org/soap/http"/>
    <operation name="Greet"><s12:operation soapAction=""/>
      <input><s12:body use="literal"/></input><output><s12:body use="literal"/></output></operation>
    <operation name="Echo"><s12:operation soapAction=""/>
      <input><s12:body use="literal"/></input><output><s12:body use="literal"/></output></operation>
  </binding>
</definitions>)";

// Fills in each of the three rpc operations. For rpc style the namespace of the wrapper element
// comes from the body's namespace attribute, so it is repeated here.
constexpr const char* rpcOperation = R"(<s11:operation soapAction=""/>
  <input><s11:body use="literal" namespace="urn:quorvel:soap"/></input>
  <output><s11:body use="literal" namespace="urn:quorvel:soap"/></output>)";

TEST(SOAPPeers, ZeepCallsOurServer) {
  RegisterFunction("SOAP_MULTIPLY", [](qvSOAPEnvelope& request, qvSOAPEnvelope& response) {
    // 3000000001 squared is 9000000006000000001, which still fits a signed 64-bit integer but is
    // far beyond what a double holds exactly. Any detour through floating point would change the
    // last digits.
    response.SetVar("product",
                    text::IntVal(request.GetVar("a").AsText()) * text::IntVal(request.GetVar("b").AsText()));
    response.SetVar("day", Date(2024, 2, 29));
  });
  // The text of a raised error becomes the fault string. Its angle brackets must be escaped for
  // zeep to read the fault at all.
  RegisterFunction("SOAP_DIVIDE", [] { Raise(BaseError("Division by <zero>")); });
  RegisterFunction("SOAP_GREET", [](qvSOAPEnvelope& request, qvSOAPEnvelope& response) {
    // Greet belongs to the document binding with SOAP 1.2, so the answer has to switch style and
    // take over the request's version. GetVar(1) picks the first parameter by position, counted
    // from one.
    response.SetStyle(SOAPStyle::Document).Version(request.Version());
    response.SetVar("greeting", "Hello, " + request.GetVar(1).AsText());
  });
  // trust_env is turned off so that proxy settings of the environment do not divert the local
  // calls. Divide fails in its function and Missing has none registered, which gives two different
  // faults. ascii() keeps the printed text independent of the console's encoding.
  const std::string script = R"(
import sys, zeep
client = zeep.Client(sys.argv[1])
client.transport.session.trust_env = False
rpc = client.create_service("{urn:quorvel:soap}Rpc", sys.argv[2])
answer = rpc.Multiply(3000000001, 3000000001)
print(answer.product, answer.day.weekday())
for operation in rpc.Divide, rpc.Missing:
    try:
        operation(1, 0)
    except zeep.exceptions.Fault as fault:
        print(fault.code, fault.message)
print(ascii(client.create_service("{urn:quorvel:soap}Doc", sys.argv[2]).Greet("<Zo\xeb & \u20ac>")))
)";
  const test::TempDir folder;
  const test::SoapServer server;
  const std::string description = folder.Write("service.wsdl", text::Replace(wsdl, "RPC", rpcOperation));
  // The 3 after the product is Python's weekday for 29 February 2024, a Thursday, counted from
  // Monday as 0. It shows that the date arrived as a date and not as text.
  EXPECT_EQ(test::RunCommand({test::python, "-c", script, description, server.Url()}).output,
            "9000000006000000001 3\n"
            "env:Server Division by <zero>\n"
            "env:Server Server: Requested SOAP function not found\n"
            "'Hello, <Zo\\xeb & \\u20ac>'\n");
}

TEST(SOAPPeers, ZeepGetsCarriageReturnsBackFromTheExampleServer) {
  // An XML parser turns a literal CR or CRLF into a line feed. The text comes back unchanged only
  // if both sides write carriage returns as character references, here once for the request and
  // once for the echo.
  const std::string script = R"(
import sys, zeep
client = zeep.Client(sys.argv[1])
client.transport.session.trust_env = False
print(ascii(client.create_service("{urn:quorvel:soap}Doc", sys.argv[2]).Echo("line1\r\nline2\rend\t.")))
)";
  const test::TempDir folder;
  test::Process server({test::ProgramPath("web_server"), "--port", "0", "--root", folder.Path()});
  // Port 0 lets the system choose, and the printed line gives the result. Waiting for it also
  // ensures that the server accepts connections before the script starts.
  const std::string url(text::Cut(server.ReadLine(), "listening on ").after);
  const std::string description = folder.Write("service.wsdl", text::Replace(wsdl, "RPC", rpcOperation));
  EXPECT_EQ(test::RunCommand({test::python, "-c", script, description, url}).output,
            "'line1\\r\\nline2\\rend\\t.'\n");
}

// A service that checks each request against its schema. It prints its port.
constexpr const char* spyneService = R"(
import logging, sys, warnings, wsgiref.simple_server
warnings.simplefilter("ignore")
logging.disable()
from spyne import Application, Array, ComplexModel, Date, Fault, Integer, ServiceBase, Unicode, rpc
from spyne.protocol.soap import Soap11, Soap12
from spyne.server.wsgi import WsgiApplication

class Order(ComplexModel):
    __namespace__ = "urn:shop"
    _type_info = [("item", Unicode), ("count", Integer), ("due", Date)]

class Shop(ServiceBase):
    @rpc(Order, _returns=Array(Unicode))
    def Describe(context, order):
        if order.count == 0:
            raise Fault("Client.Empty", "Nothing <ordered>")
        return [order.item.upper(), str(order.count + 1), str(order.due.weekday())]

    @rpc(_returns=Unicode)
    def Ping(context):
        return "pong"

    @rpc(Unicode, _returns=Unicode)
    def Repeat(context, text):
        return text

class Quiet(wsgiref.simple_server.WSGIRequestHandler):
    def log_message(*arguments): pass

protocol = {"1.1": Soap11, "1.2": Soap12}[sys.argv[1]]
shop = Application([Shop], "urn:shop", in_protocol=protocol(validator="lxml"), out_protocol=protocol())
server = wsgiref.simple_server.make_server("127.0.0.1", 0, WsgiApplication(shop), handler_class=Quiet)
print(server.server_port, flush=True)
server.serve_forever()
)";

TEST(SOAPPeers, OurClientCallsSpyneInBothVersions) {
  for (const std::string version : {"1.1", "1.2"}) {
    SCOPED_TRACE(version);
    // Each version gets its own service, because the protocol is fixed when spyne builds the
    // application. The first line it prints is the port.
    test::Process service({test::python, "-c", spyneService, version});
    const std::string url = "http://127.0.0.1:" + service.ReadLine() + "/";

    qvSOAPEnvelope call;
    call.SetStyle(SOAPStyle::Document).Version(version);
    call.NameSpace = "urn:shop";
    // Runs twice on the same envelope. SetVar replaces the earlier "order", so the second request
    // again carries exactly one, as the schema check demands.
    const auto describe = [&](std::int64_t count) {
      const auto order = QVCOMPLEXTYPE().New();
      order->SetVar("item", "<caf\xC3\xA9 & tea>");
      order->SetVar("count", count);
      order->SetVar("due", Date(2024, 2, 29));
      call.SetVar("order", order);
      return call.Execute(url, "Describe");
    };

    // The count is 2 to the power 53. The service adds one, and 9007199254740993 has no exact
    // double, so the digits prove that the number stayed an integer all the way.
    const auto answer = describe(9007199254740992);
    ASSERT_EQ(answer->Action, "DescribeResponse") << answer->AsString();
    EXPECT_EQ(answer->Version(), version);
    // The path {1, 2} means the second string within the first result. The accented letter changes
    // from C3 A9 to C3 89, so Python saw one character and not two bytes.
    EXPECT_EQ((Array{answer->GetVar({1, 1}), answer->GetVar({1, 2}), answer->GetVar({1, 3})}),
              (Array{"<CAF\xC3\x89 & TEA>", "9007199254740993", "3"}));

    // A count of 0 makes the service raise its fault, which arrives with HTTP status 500. Execute
    // still returns the parsed envelope instead of failing.
    const auto fault = describe(0);
    EXPECT_EQ(fault->Action, "Fault");
    EXPECT_EQ(call.HTTPResponse->StatusCode, 500);
    // The reason is stored in different elements: faultstring in SOAP 1.1 and Text inside Reason
    // in SOAP 1.2.
    const XMLNodePtr reason = QVXMLGETNODE(fault->XMLArray, version == "1.1" ? "faultstring" : "Text");
    ASSERT_TRUE(reason) << fault->AsString();
    EXPECT_EQ(reason->text, "Nothing <ordered>");

    // Line ends of every kind arrive as they were sent, and so does a call without parameters.
    call.VarList.clear();
    call.SetVar("text", "line1\r\nline2\rend\n");
    const auto repeated = call.Execute(url, "Repeat");
    EXPECT_EQ(repeated->GetVar(1), "line1\r\nline2\rend\n") << repeated->AsString();
    // An empty value takes the parameter out of the call. Ping has no parameters, so its request
    // must not carry a leftover "text" element.
    call.SetVar("text", Value());
    const auto pong = call.Execute(url, "Ping");
    EXPECT_EQ(pong->GetVar(1), "pong") << pong->AsString();
  }
}

TEST(SOAPPeers, SoapLiteExchangesEncodedValues) {
  RegisterFunction("SOAP_MIX", [](qvSOAPEnvelope& request, qvSOAPEnvelope& response) {
    // The script uses one hash for both ends of the route, which SOAP::Lite writes once and refers
    // to by id. This line confirms that the request has such a reference, so the lookups below do
    // exercise its resolution. The checks are non-fatal, and the response is built in any case.
    EXPECT_THAT(request.AsString(), testing::HasSubstr("href=\"#"));
    EXPECT_EQ(request.GetVar("numbers"), Value(Array{1, 2.5, Array{"x", "<y>"}, Array{}}));
    // One hundred FF bytes are not valid UTF-8 and cannot travel as plain text. They must come out
    // as raw bytes again.
    EXPECT_EQ(request.GetVar("bytes"), std::string(100, '\xFF'));
    EXPECT_EQ(request.GetVar({"route", "from", "city"}), "Oslo");
    EXPECT_EQ(request.GetVar({"route", "to", "zip"}), 150);

    const auto place = QVCOMPLEXTYPE().New("Place");
    place->SetVar("city", request.GetVar({"route", "to", "city"}));
    place->SetVar("open", true);
    response.SetVar("numbers", request.GetVar("numbers"));
    // The same object stands in the array twice, and the peer must receive two complete
    // structures.
    response.SetVar("places", Array{place, place});
  });
  // The tr at the end strips quotes and spaces from the dump, and sorted keys make the order of
  // hash members predictable. Without Deepcopy, Data::Dumper would print a repeated reference as a
  // path, so the two full structures in the expected text are separate ones.
  const std::string script = R"(
use strict; use SOAP::Lite; use Data::Dumper;
$Data::Dumper::Indent = 0; $Data::Dumper::Terse = 1; $Data::Dumper::Sortkeys = 1;
my $place = {city => "Oslo", zip => 150};
my $answer = SOAP::Lite->proxy($ARGV[0])->uri("urn:quorvel:soap")->call("Mix",
  SOAP::Data->name(numbers => [1, 2.5, ["x", "<y>"], []]), SOAP::Data->name(bytes => "\xFF" x 100),
  SOAP::Data->name(route => {from => $place, to => $place}));
print Dumper([$answer->paramsall]) =~ tr/' //dr;
)";
  const test::SoapServer server;
  EXPECT_EQ(test::RunCommand({"perl", "-e", script, server.Url()}).output,
            "[[1,2.5,[x,<y>],[]],[{city=>Oslo,open=>1},{city=>Oslo,open=>1}]]");
}

TEST(SOAPPeers, SoapLiteGetsItsValuesBackFromTheExampleServer) {
  // Here the sent data holds the same hash twice, and Deepcopy makes the dump write out both
  // places even if the peer decodes them to one shared hash. The values "\x02\xFE" and "\x01\xFF"
  // test that binary strings keep their type through Echo.
  const std::string script = R"(
use strict; use SOAP::Lite; use Data::Dumper;
$Data::Dumper::Indent = 0; $Data::Dumper::Terse = 1; $Data::Dumper::Sortkeys = 1;
$Data::Dumper::Deepcopy = 1;
my $place = {city => "Oslo", flag => "\x01\xFF"};
my @sent = ([1, ["<x>", "\x02\xFE"], $place, $place], {nested => {list => [2.5]}});
my @echoed = SOAP::Lite->proxy($ARGV[0])->uri("urn:any")->call("Echo", @sent)->paramsall;
print Dumper(\@echoed) =~ tr/' //dr;
)";
  const test::TempDir folder;
  test::Process server({test::ProgramPath("web_server"), "--port", "0", "--root", folder.Path()});
  const std::string url(text::Cut(server.ReadLine(), "listening on ").after);
  EXPECT_EQ(
      test::RunCommand({"perl", "-e", script, url}).output,
      "[[1,[<x>,\x02\xFE],{city=>Oslo,flag=>\x01\xFF},{city=>Oslo,flag=>\x01\xFF}],{nested=>{list=>[2.5]}}]");
}

// Prints the name and text of each element that the document on standard input holds, as a strict reader
// sees them.
constexpr const char* strictReader = R"(
import sys, xml.etree.ElementTree as tree
for element in tree.fromstring(sys.stdin.buffer.read()).iter():
    if not len(element):
        print(element.tag.split("}")[-1], ascii(element.text or ""))
)";

TEST(SOAPPeers, AStrictReaderTakesWhatWeWrite) {
  qvSOAPEnvelope envelope;
  // An element name cannot begin with a digit, so the operation's name needs repair as well. The
  // reader does not print it, because it lists only elements without children, but it would reject
  // the whole document if the name were wrong.
  envelope.Action = "1op";
  // Each name is a separate case: "1bad" gets a leading underscore, the empty name becomes "_", a
  // space turns into "_", and "ok-name.2" stays. In "m:-x" the part after the prefix is repaired,
  // and in "m:y:z" the second colon is replaced. In the value, the control characters 01 and 1F
  // become U+FFFD while the tab and the accented letter are kept.
  for (const char* name : {"1bad", "", "a b", "ok-name.2", "m:-x", "m:y:z"})
    envelope.AddVar(name, "a\x01 b\x1F\t\xC3\xA9");
  EXPECT_EQ(test::RunCommand({test::python, "-c", strictReader}, envelope.AsString()).output,
            "_1bad 'a\\ufffd b\\ufffd\\t\\xe9'\n"
            "_ 'a\\ufffd b\\ufffd\\t\\xe9'\n"
            "a_b 'a\\ufffd b\\ufffd\\t\\xe9'\n"
            "ok-name.2 'a\\ufffd b\\ufffd\\t\\xe9'\n"
            "_-x 'a\\ufffd b\\ufffd\\t\\xe9'\n"
            "y_z 'a\\ufffd b\\ufffd\\t\\xe9'\n");
}

TEST(SOAPPeers, AStrictReaderKeepsTheLineEndsAndTabsThatWeWrite) {
  qvSOAPEnvelope envelope;
  envelope.Action = "op";
  // In element text only the carriage returns are at risk, as a parser would fold them into line
  // feeds.
  envelope.AddVar("v", "line1\r\nline2\rend\n\t.");
  // The last argument is the content id, which ends up in the href attribute. Parsers turn literal
  // tabs and line ends in attributes into spaces, so there all three characters have to be written
  // as references.
  envelope.AddPayload("file", "x", PartKind::Text, {}, {}, "a\tb\r\nc\rd");
  const std::string script = R"(
import sys, lxml.etree
operation = lxml.etree.fromstring(sys.stdin.buffer.read())[0][0]
print(ascii(operation[0].text), ascii(operation[1].get("href")))
)";
  EXPECT_EQ(test::RunCommand({test::python, "-c", script}, envelope.AsString()).output,
            "'line1\\r\\nline2\\rend\\n\\t.' 'cid:a\\tb\\r\\nc\\rd'\n");
}

TEST(SOAPPeers, TheExampleServerEchoesAReferencedMemberInBothPlaces) {
  const test::TempDir folder;
  test::Process server({test::ProgramPath("web_server"), "--port", "0", "--root", folder.Path()});
  const std::string url(text::Cut(server.ReadLine(), "listening on ").after);
  qvSOAPEnvelope call;
  // Sends a hand-written envelope without namespaces, in which "w" merely points at the element
  // with id "i1" inside "a".
  const auto answer = call.Execute(url, "Echo", {},
                                   "<Envelope><Body><Echo><a><v id=\"i1\">1</v></a><w href=\"#i1\"/></Echo>"
                                   "</Body></Envelope>");
  EXPECT_EQ((Array{answer->GetVar({"a", "v"}), answer->GetVar("w")}), (Array{"1", "1"}));
  // Reading the raw answer shows that "w" has its own text. GetVar alone would not tell, since it
  // could have followed a reference.
  EXPECT_EQ(test::RunCommand({test::python, "-c", strictReader}, answer->AsString()).output,
            "v '1'\nw '1'\n");
}

TEST(SOAPPeers, SoapLiteExchangesAnAttachment) {
  RegisterFunction("SOAP_REVERSE", [](qvSOAPEnvelope& request, qvSOAPEnvelope& response) {
    const auto file = request.GetVar("file").AsObject<qvStream>();
    ASSERT_TRUE(file);
    // The bytes must be copied before Erase, which discards the payload that the stream belongs
    // to.
    const std::string bytes = file->AsString();
    request.Payload->Erase();
    response.Payload->SetFormat(PayloadFormat::Related);
    // The answer is the reverse of the upload, so bytes that were merely sent back could not pass.
    response.AddPayload("reversed", std::string(bytes.rbegin(), bytes.rend()));
  });
  // The href "cid:sent@peer" names the part by its Content-ID without the angle brackets. The "@"
  // is escaped because Perl would otherwise interpolate an array into the string.
  const std::string script = R"(
use strict; use SOAP::Lite; use MIME::Entity;
my $part = MIME::Entity->build(Type => "application/octet-stream", Encoding => "binary", Path => $ARGV[1],
                               Disposition => "attachment", Id => "<sent\@peer>");
my $answer = SOAP::Lite->proxy($ARGV[0])->uri("urn:quorvel:soap")->parts([$part])->call("Reverse",
  SOAP::Data->name("file")->attr({href => "cid:sent\@peer"}));
binmode STDOUT;
print $answer->result;
)";
  const test::TempDir folder;
  // In ASCII, since this peer encodes all that it sends as UTF-8.
  const std::string content = QVBASE64ENCODE(test::Noise(150'000), true);
  const test::SoapServer server;
  const auto outcome =
      test::RunCommand({"perl", "-e", script, server.Url(), folder.Write("sent.bin", content)});
  // A mismatch prints only the size of the output, which is enough to tell truncated data from
  // altered data.
  EXPECT_TRUE(outcome.output == std::string(content.rbegin(), content.rend())) << outcome.output.size();
}

TEST(SOAPPeers, CallAgainAfterNginxHasEndedTheIdleConnection) {
  const test::Nginx nginx;
  // The answers are fixed files, so the content of the request does not matter, only that a
  // complete answer is read each time.
  nginx.root.Write("brief/envelope.xml",
                   "<?xml version=\"1.0\"?><Envelope><Body><EchoResponse><a>1</a></EchoResponse></Body>"
                   "</Envelope>");
  nginx.root.Write("brief/document.xml", "<?xml version=\"1.0\"?><n>3</n>");
  // Both names must stay in scope for the whole loop: the secure round needs the test certificates
  // to be trusted while its connections are opened.
  const test::ScopedEnv trust = nginx.certificates.TrustAsSystem();
  for (const std::string& base : {nginx.Url("/brief/"), nginx.SecureUrl("/brief/")}) {
    // Created once per address and outside the inner loop, so that the second round starts with
    // the socket left from the first.
    qvSOAPEnvelope call;
    qvXMLDocument document;
    call.KeepAlive(true);
    document.KeepAlive(true);
    // The first round opens and keeps the connections, then waits until the server has ended them.
    // In the second round both clients hold a dead socket and must connect again without reporting
    // an error. A missing socket at the end of a round also fails the test, since then nothing was
    // kept alive.
    for (int round = 0; round < 2; ++round) {
      SCOPED_TRACE(base + " " + std::to_string(round));
      const auto answer = call.Execute(base + "envelope.xml", "Echo");
      ASSERT_EQ(answer->Action, "EchoResponse") << answer->GetVar("faultstring");
      EXPECT_EQ(answer->GetVar("a"), "1");
      const auto read = document.Execute(base + "document.xml", "<q/>");
      ASSERT_TRUE(read) << document.ErrorSource << ": " << document.ErrorMessage();
      EXPECT_EQ(read->GetVar("n"), "3");
      // nginx closes both idle connections.
      ASSERT_TRUE(call.Socket && call.Socket->AwaitInput(0) && document.Socket->AwaitInput(0));
    }
  }
}

}  // namespace
}  // namespace quorvel
