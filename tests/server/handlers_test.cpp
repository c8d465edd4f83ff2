/*
 * Tests how the path or the SOAP body of a request picks a registered function, and what is
 * answered when that function is missing, fails or sets a fault. Tests register functions under
 * prefixed names such as WEB_, WS_, SWEB_, SOAP_ and SSOAP_, send requests through the fixture's
 * server and compare status, headers and body. Define registers functions that echo their name and
 * arguments, so one body shows both the choice and the parsing. Envelope and Call build and post
 * SOAP requests.
 */
#include "quorvel/server/handlers.hpp"

#include <span>
#include <stdexcept>
#include <utility>

#include "server/fixture.hpp"
#include "support/soap_shapes.hpp"

namespace quorvel::test {
namespace {

using testing::AllOf;

class Handlers : public HTTPServerTest {
 protected:
  // Registers a function that answers with its name and its arguments.
  static void Define(const std::string& name) {
    // The name is captured by copy because the function runs later, on a worker thread. A call
    // without arguments answers with the name and an empty pair of braces.
    RegisterFunction(name, [name](std::span<const Value> arguments) {
      Worker().HTTPResponse.Content = name + Var2Char(Array(arguments.begin(), arguments.end()));
    });
  }

  static std::string Envelope(const std::string& action,
                              std::string_view parameters = "<symbol>ACME</symbol>") {
    return text::Concat("<e:Envelope xmlns:e=\"http://schemas.xmlsoap.org/soap/envelope/\"><e:Body><", action,
                        ">", parameters, "</", action, "></e:Body></e:Envelope>");
  }
  Answer Call(std::string_view body, const std::string& type = "text/xml") {
    // The SOAPAction header is the same for each call, so the function must be found by the
    // element inside the envelope's body.
    return Ask("POST /", "SOAPAction: any\r\nContent-Type: " + type + "\r\n", body);
  }
};

TEST_F(Handlers, ArgumentsAreLiteralsAndNothingElse) {
  // Commas and parentheses between string delimiters belong to the string, so the fifth text is a
  // list of three. The last number exceeds 64 bits and still passes, since only the form is
  // checked.
  for (const char* safe :
       {"", "  ", "1", "+1., -.5 ,.t.,.F.", "'', \"a'b\", [a,b)]", "99999999999999999999"}) {
    EXPECT_TRUE(ISSAFE(safe)) << safe;
  }
  // A doubled closing bracket leaves one over after the string has ended. Blanks may surround a
  // literal, but a tab may not.
  for (const char* unsafe : {"a", "1+2", "1,,2", "1,", ",1", "1 2", ".", "-", "1.2.3", "1e3", "'a", "'a'b",
                             "[a]]", "(1)", ".T", "--1", "1\t"}) {
    EXPECT_FALSE(ISSAFE(unsafe)) << unsafe;
  }
}

TEST_F(Handlers, APathNamesAFunctionAndItsArguments) {
  // The prefix WEB_ takes four characters, so this name fills the limit exactly. The name with one
  // more letter is registered as well, so its 404 below comes from its length and not from a
  // missing function.
  const std::string longest(maxHandlerNameLength - 4, 'n');
  for (const std::string name : {"WEB_CALC", "WEB_SHOP_LIST", "WS_CALC", "SWEB_PAY"}) Define(name);
  Define("WEB_" + longest);
  Define("WEB_" + longest + "n");

  // The path is put in upper case, its slashes become underscores, and the prefix goes in front.
  EXPECT_EQ(Ask("GET /shop/list?").body, "WEB_SHOP_LIST{}");
  // The first number is 2 to the power of 53, plus 1. A double would round it to an even
  // neighbour, so the echo shows that it stays an integer. The slash inside the quotes becomes an
  // underscore like those of the path.
  EXPECT_EQ(Ask("POST /calc(9007199254740993,%20-2.5,'a/b',.t.)").body,
            "WEB_CALC{9007199254740993, -2.5, a_b, .T.}");
  EXPECT_EQ(Ask("POST /calc", "Upgrade: websocket\r\nConnection: upgrade\r\n").body, "WS_CALC{}");
  EXPECT_EQ(Ask("POST /" + longest + "(1)").status, 200);
  // The path pay fails because only SWEB_PAY exists and this connection is plain. The last path is
  // empty.
  for (const std::string& path :
       {longest + "n", {"calc(1)x"}, {"calc(1"}, {"calc(a)"}, {"pay"}, {"calc%00"}, {}}) {
    EXPECT_EQ(Ask("POST /" + path).status, 404) << path;
  }
}

TEST_F(Handlers, OverTlsTheSecureVariantStandsIn) {
  UseTls();
  Define("SWEB_PAY");
  RegisterFunction("SSOAP_PAY", [] {});
  // HTTP/1.0 makes the server close after the answer, and AskSecurely needs that because it reads
  // to the end. The SOAP request below asks for the same with a header.
  EXPECT_THAT(AskSecurely("POST /pay HTTP/1.0\r\n\r\n"), EndsWith("\nSWEB_PAY{}"));
  // Once the plain name exists it wins over the secure one, even over TLS.
  Define("WEB_PAY");
  EXPECT_THAT(AskSecurely("POST /pay HTTP/1.0\r\n\r\n"), EndsWith("\nWEB_PAY{}"));
  EXPECT_THAT(AskSecurely(Request("POST /", "Content-Type: application/soap+xml\r\nConnection: close\r\n",
                                  Envelope("Pay"))),
              HasSubstr("PayResponse"));
}

TEST_F(Handlers, TheWebSocketVariantKeepsItsPrefixAndCompressesLightly) {
  server->onPOST = WEBSOCKETHANDLER;
  server->CompressLevel = 9;
  Define("WEB_");
  RegisterFunction("WEB_LEVEL", [] {
    Worker().HTTPResponse.Content = std::to_string(Worker().HTTPResponse.CompressLevel);
  });
  // There is no WS_LEVEL, so WEB_LEVEL serves the upgrade request. It sees level 1 instead of the
  // server's 9.
  EXPECT_EQ(
      Ask("POST /level", "Upgrade: websocket\r\nConnection: upgrade\r\nAccept-Encoding: deflate\r\n").body,
      "1");
  // An empty path finds the function named by the bare prefix through the GET hook, but not
  // through WEBSOCKETHANDLER.
  EXPECT_EQ(Ask("POST /").status, 404);
  EXPECT_EQ(Ask("GET /?").body, "WEB_{}");
}

TEST_F(Handlers, ASoapActionFillsTheResponseEnvelope) {
  RegisterFunction("SOAP_GETQUOTE", [](qvSOAPEnvelope& request, qvSOAPEnvelope& response) {
    // Reads the parameter from the envelope and again through the worker. The doubled ACME in the
    // answer proves that both ways lead to it.
    response.SetVar("quote", request.GetVar("symbol").AsText() + Worker().GetVar("symbol").AsText());
  });
  const std::string mixed = "--B\r\nContent-Type: text/xml\r\n\r\n" + Envelope("GetQuote") + "\r\n--B--\r\n";
  for (const Answer& answer : {Call(Envelope("GetQuote")), Call(mixed, "multipart/mixed; boundary=B")}) {
    EXPECT_EQ(answer.Header("Content-Type"), "text/xml");
    EXPECT_THAT(answer.body, HasSubstr("<m:GetQuoteResponse "));
    EXPECT_THAT(answer.body, HasSubstr(">ACMEACME</quote>"));
  }
}

TEST_F(Handlers, ASoapRefusalIsAFault) {
  // Exists only in the secure variant, so the plain call to Pay below is not found.
  RegisterFunction("SSOAP_PAY", [] {});
  // The refused request also carries a file, whose temporary copy must be gone when the test ends.
  const std::string withFile =
      "--B\r\nContent-Type: text/xml\r\n\r\n" + Envelope("Missing") +
      "\r\n--B\r\nContent-Disposition: attachment; filename=\"f\"\r\n\r\nx\r\n--B--\r\n";
  const std::pair<Answer, const char*> cases[] = {
      {Call(Envelope("Pay"), "text/plain"), "Client: invalid SOAP request"},
      {Call(Envelope(std::string(251, 'a'))), "Client: Invalid SOAP request"},
      {Call(Envelope("Pay")), "Server: Requested SOAP function not found"},
      {Call("<broken"), "Server: Requested SOAP function not found"},
      {Call(withFile, "multipart/mixed; boundary=B"), "Server: Requested SOAP function not found"}};
  for (const auto& [answer, reason] : cases) {
    EXPECT_EQ(answer.status, 500);
    EXPECT_THAT(answer.body, HasSubstr(text::Concat("<faultstring>", reason, "</faultstring>")));
  }
  EXPECT_THAT(TempFiles(), IsEmpty());
}

TEST_F(Handlers, AFaultHasTheStatusOfAFailedCallUnlessTheFunctionChoseOne) {
  RegisterFunction("SOAP_REFUSE", [](qvSOAPEnvelope& request, qvSOAPEnvelope& response) {
    response.SetFault(request.GetVar("code").AsText(), "refused");
    // Without a status parameter the function leaves the status alone, and the server derives it
    // from the fault.
    if (const Value status = request.GetVar("status"); !status.isNil()) {
      Worker().HTTPResponse.StatusCode = std::stoi(status.AsText());
    }
  });
  RegisterFunction("SOAP_ANSWER", [](qvSOAPEnvelope&, qvSOAPEnvelope& response) { response.SetVar("a", 1); });
  // The same envelope as Call sends, but with the namespace and the media type of SOAP 1.2.
  const auto call12 = [&](const std::string& action, std::string_view parameters) {
    const std::string body =
        text::Concat("<e:Envelope xmlns:e=\"http://www.w3.org/2003/05/soap-envelope\"><e:Body><", action, ">",
                     parameters, "</", action, "></e:Body></e:Envelope>");
    return Ask("POST /", "Content-Type: application/soap+xml\r\n", body);
  };
  std::string tooDeep;
  for (int level = 0; level < 300; ++level) tooDeep = "<d>" + tooDeep + "</d>";

  struct Case {
    Answer answer;
    int status;
    const char* fault;  // the fault string, or null for an answer that is none
  };
  // A fault over SOAP 1.1 gives 500 whatever its code. Over SOAP 1.2 a code of Client gives 400,
  // also with a suffix as in Client.Auth, and Server gives 500. A status that the function has set
  // wins over both rules, even a 200.
  const Case cases[] = {{Call(Envelope("Refuse", "<code>Client</code>")), 500, "refused"},
                        {Call(Envelope("Refuse", "<code>Server</code>")), 500, "refused"},
                        {Call(Envelope("Refuse", "<code>Client</code><status>200</status>")), 200, "refused"},
                        {Call(Envelope("Refuse", "<code>Server</code><status>503</status>")), 503, "refused"},
                        {call12("Refuse", "<code>Client</code>"), 400, "refused"},
                        {call12("Refuse", "<code>Client.Auth</code>"), 400, "refused"},
                        {call12("Refuse", "<code>Server</code>"), 500, "refused"},
                        {call12("Missing", ""), 500, "Server: Requested SOAP function not found"},
                        {Call(Envelope("Answer", tooDeep)), 500, "Client: SOAP request nested too deep"},
                        {call12("Answer", tooDeep), 400, "Client: SOAP request nested too deep"},
                        {Call(Envelope("Answer", "<d></d>")), 200, nullptr},
                        {call12("Answer", "<d></d>"), 200, nullptr}};
  for (const auto& [answer, status, fault] : cases) {
    EXPECT_EQ(answer.status, status) << answer.body;
    if (fault) {
      EXPECT_THAT(answer.body, HasSubstr(text::Concat("<faultstring>", fault, "</faultstring>")));
    } else {
      // The function must have answered, and without a fault.
      EXPECT_THAT(answer.body, AllOf(HasSubstr("AnswerResponse"), Not(HasSubstr("Fault"))));
    }
  }
}

TEST_F(Handlers, AnEnvelopeWhoseParsedFormWouldPassItsBoundIsRefusedWith413) {
  RegisterFunction("SOAP_COUNT", [](qvSOAPEnvelope& request, qvSOAPEnvelope& response) {
    response.SetVar("parameters", std::ssize(request.VarList));
  });
  // A megabyte of parameters: values hold 15 times their size as parameters, empty elements 30 times.
  const auto call = [&](std::string_view parameter, std::string_view attachment = {}) {
    std::string parameters;
    while (parameters.size() < 1'000'000) parameters += parameter;
    const std::string envelope = Envelope("Count", parameters);
    if (attachment.empty()) return Call(envelope);
    return Call(text::Concat("--B\r\nContent-Type: text/xml\r\n\r\n", envelope,
                             "\r\n--B\r\nContent-Disposition: attachment; filename=\"f\"\r\n\r\n", attachment,
                             "\r\n--B--\r\n"),
                "multipart/mixed; boundary=B");
  };
  const Answer values = call("<v>1</v>");
  EXPECT_EQ(values.status, 200);
  // One parameter of this kind takes 8 bytes, so the loop stops after 1,000,000 / 8 = 125,000 of
  // them, and all must arrive.
  EXPECT_THAT(values.body, HasSubstr(">125000</parameters>"));

  // The empty element takes 4 bytes, which makes 250,000 elements from the same megabyte. The
  // second call adds a file, so the check for temporary files covers this refusal too.
  for (const Answer& refused : {call("<a/>"), call("<a/>", "file")}) {
    EXPECT_EQ(refused.status, 413);
    EXPECT_EQ(refused.Header("Content-Type"), "text/xml");
    EXPECT_THAT(refused.body, HasSubstr("<faultstring>Client: request too large</faultstring>"));
  }
  EXPECT_THAT(TempFiles(), IsEmpty());
}

TEST_F(Handlers, EveryOrdinaryShapeOfEnvelopeIsServed) {
  RegisterFunction("SOAP_ECHO", [](qvSOAPEnvelope& request, qvSOAPEnvelope& response) {
    response.SetVar("parameters", std::ssize(request.VarList));
  });
  for (const std::size_t size : {20'000U, 1'000'000U}) {
    for (const SoapShape& shape : OrdinarySoapShapes()) {
      const Answer answer = Call(shape.envelope(size));
      EXPECT_EQ(answer.status, 200) << shape.name << ", " << size;
      // A count of 0 would mean that the envelope was accepted but its parameters were lost.
      EXPECT_THAT(answer.body, Not(HasSubstr(">0</parameters>"))) << shape.name << ", " << size;
    }
  }
  // These two have the size of the larger ordinary envelopes and are still refused, so the length
  // of the text alone does not decide.
  for (const std::string& refused : {EmptyElementRun(1'000'000), SharedSubtree(1'000'000)}) {
    EXPECT_EQ(Call(refused).status, 413);
  }
}

TEST_F(Handlers, AnObjectThatIsNoEnvelopeIsAnInvalidSoapRequest) {
  // As the POST hook, SOAPHANDLER also gets bodies of other types, here a form.
  server->onPOST = SOAPHANDLER;
  EXPECT_THAT(Ask("POST /", "Content-Type: application/x-www-form-urlencoded\r\n", "a=1").body,
              HasSubstr("Client: invalid SOAP request"));
}

TEST_F(Handlers, AFailingSoapActionGivesAFaultWithStatus500) {
  // The exception is no SOAP fault of the function's own, so the server builds one, with the
  // message escaped.
  RegisterFunction("SOAP_FAIL", [] { throw std::runtime_error("out of <luck>"); });
  const Answer answer = Call(Envelope("Fail"));
  EXPECT_EQ(answer.status, 500);
  EXPECT_EQ(answer.Header("Content-Type"), "text/xml");
  EXPECT_THAT(answer.body, HasSubstr("<faultcode>env:Server</faultcode><faultstring>out of &lt;luck&gt;<"));
}

// A type of its own lets the hook below tell whether the server used the class set in SOAPParser.
class OwnEnvelope : public qvSOAPEnvelope {};

TEST_F(Handlers, WithoutASoapHookThePostHookGetsTheParsedEnvelope) {
  server->onSOAP = nullptr;
  server->SOAPParser = ClassOf<OwnEnvelope>();
  server->onPOST = [](qvHTTPThread& worker) {
    // For content of another class this is null and the answer would stay empty.
    const auto envelope = worker.HTTPRequest.Content.As<OwnEnvelope>();
    if (envelope) worker.HTTPResponse.Content = envelope->Action + " " + envelope->MimeType;
  };
  // The media type arrives in lower case, however the client wrote it.
  EXPECT_EQ(Call(Envelope("Pay"), "Text/XML").body, "Pay text/xml");
}

}  // namespace
}  // namespace quorvel::test
