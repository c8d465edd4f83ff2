/*
 * Checks how SOAP faults and envelopes are written, read back, limited in size and sent with
 * attachments. The tests fill a qvSOAPEnvelope or parse a literal text, then compare the output or
 * the fields that parsing set; attachment tests pass the payload through Transmit to see what a
 * receiver gets. An envelope keeps its written or received text until a parameter changes, so
 * adding one is what makes AsString write anew. The default namespace is shared by all envelopes,
 * so a test that changes it has to put it back.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <tuple>

#include "quorvel/foundation/stream.hpp"
#include "quorvel/host/text.hpp"
#include "quorvel/soap/complex_type.hpp"
#include "quorvel/soap/soap_envelope.hpp"
#include "quorvel/soap/xml_document.hpp"

#include "support/files.hpp"
#include "support/host.hpp"

namespace quorvel {
namespace {

using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;

// The payload as its receiver would have it.
std::shared_ptr<qvPayload> Transmit(qvPayload& payload) {
  // The new payload starts from the content type alone, so whatever a receiver needs to tell the
  // parts apart has to be in that header or in the bytes themselves.
  auto received = QVPAYLOAD().New(payload.MimeType);
  received->Write(payload.AsString());
  received->Close();
  return received;
}

TEST(SOAPFault, WritesOnlyWhatItIsGiven) {
  const std::string start =
      "<?xml version=\"1.0\" ?>\r\n"
      "<env:Envelope xmlns:env=\"http://schemas.xmlsoap.org/soap/envelope/\"><env:Body><env:Fault>\r\n";
  const std::string end = "</env:Fault></env:Body></env:Envelope>";
  // Without arguments the code and string fall back to Server and Server Error, and neither an
  // actor nor a detail element is written.
  EXPECT_EQ(__SOAPFAULT(),
            start + "<faultcode>env:Server</faultcode><faultstring>Server Error</faultstring>\r\n" + end);

  DefaultSOAPNameSpace("urn:\"mine\"");
  // Element text has its angle brackets and ampersands escaped but keeps its quotes, while the
  // namespace stands in an attribute and has its quotes escaped too. The actor already looks like
  // an entity and is escaped once more, so a reader gets back the text that was passed in. The
  // empty error code comes out as 0.
  EXPECT_EQ(__SOAPFAULT("Client", "a<b", "&lt;", {}, "\"m\">"),
            start +
                "<faultcode>env:Client</faultcode><faultstring>a&lt;b</faultstring>"
                "<faultactor>&amp;lt;</faultactor>\r\n"
                "<detail><e:faultdetails xmlns:e=\"urn:&quot;mine&quot;\"><errorcode>0</errorcode>\r\n"
                "<message>\"m\"&gt;</message>\r\n</e:faultdetails></detail>\r\n" +
                end);
  // Either a code or a message is enough to bring in the detail element; the one left out here,
  // the message, is written empty.
  EXPECT_THAT(__SOAPFAULT({}, {}, {}, "7"), HasSubstr("<errorcode>7</errorcode>\r\n<message></message>"));
  EXPECT_EQ(qvSOAPEnvelope().NameSpace, "urn:\"mine\"");
  // Later tests in the same process expect this namespace in what they write, so it must be
  // restored before the test ends.
  DefaultSOAPNameSpace("urn:quorvel:soap");
}

TEST(SOAPEnvelope, WritesBothStylesAndVersions) {
  const std::string schemas =
      "<env:Envelope xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
      "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" ";
  qvSOAPEnvelope envelope;
  envelope.Action = "Greet";
  envelope.SetVar("who", "you");
  EXPECT_EQ(
      envelope.AsString(),
      "<?xml version=\"1.0\" ?>\r\n" + schemas +
          "xmlns:env=\"http://schemas.xmlsoap.org/soap/envelope/\" "
          "xmlns:enc=\"http://schemas.xmlsoap.org/soap/encoding/\" "
          "xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" "
          "env:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\">\r\n"
          "<env:Body><m:Greet xmlns:m=\"urn:quorvel:soap\">\r\n<who xsi:type=\"xs:string\">you</who>\r\n"
          "</m:Greet></env:Body></env:Envelope>");

  // The settings changed below affect how an envelope is written, yet they do not discard the text
  // already built. That text is returned unchanged until AddVar changes the parameters.
  const std::string cached = envelope.AsString();
  envelope.SetStyle(SOAPStyle::Document).AddNameSpace("t='urn:t'").Version("1.2");
  // An unknown version is ignored, and the call returns the one still in force.
  EXPECT_EQ(envelope.Version("2.0"), "1.2");
  EXPECT_EQ(envelope.MimeType, "application/soap+xml");
  // A namespace may bring its own quotes. The spaces around it are dropped and the apostrophes are
  // kept as the attribute's delimiters, as the expected xmlns below shows.
  envelope.NameSpace = " 'urn:x' ";
  envelope.Header = "<t:key/>";
  envelope.CharacterEncoding = "UTF-8";
  EXPECT_EQ(envelope.AsString(), cached);

  // AddVar appends even when the name exists, so both entries called who are written, in order. It
  // also discards the kept text, and all the settings made above show at once.
  envelope.AddVar("who", 2);
  EXPECT_EQ(envelope.AsString(),
            "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\r\n" + schemas +
                "xmlns:env=\"http://www.w3.org/2003/05/soap-envelope\" xmlns:t='urn:t' >\r\n"
                "<env:Header><t:key/></env:Header>\r\n"
                "<env:Body><Greet xmlns='urn:x'>\r\n<who>you</who>\r\n<who>2</who>\r\n"
                "</Greet></env:Body></env:Envelope>");
  // Without parameters the operation is an empty element.
  envelope.SetVar("who", Value());
  // A nil value removes one parameter of that name, so the two called who take two calls.
  envelope.SetVar("who", Value());
  EXPECT_THAT(envelope.AsString(),
              testing::EndsWith("<env:Body><Greet xmlns='urn:x'></Greet></env:Body></env:Envelope>"));

  // The second argument is the envelope's own Action, which SetFault itself replaces with Fault.
  // The fault text must still say Greet.
  const std::string fault = envelope.SetFault("Client", envelope.Action);
  EXPECT_EQ(fault, __SOAPFAULT("Client", "Greet"));
  EXPECT_EQ(envelope.AsString(), fault);
  // SetFault turns type attributes on again after the document style had left them out, but keeps
  // the version.
  EXPECT_EQ(std::tie(envelope.Action, envelope.SOAPVersion, envelope.SetTypeAttrib),
            std::tuple("Fault", "1.2", true));
  EXPECT_THAT(envelope.VarList, IsEmpty());
}

TEST(SOAPEnvelope, NamesItsOperationAsXMLWithNamespacesAllows) {
  // The action, the name in the style of a document, and under the prefix of the RPC style.
  const std::tuple<const char*, const char*, const char*> cases[] = {
      {"Greet", "Greet", "m:Greet"}, {"x:y", "x:y", "m:x_y"},   {"m:Op", "m:Op", "m:m_Op"},
      {"a:b:c", "a:b_c", "m:a_b_c"}, {"1op", "_1op", "m:_1op"}, {"", "_", "m:_"}};
  // Returns the name of the operation element: what lies between the opening of the body and the
  // next space. That works in both styles because a namespace declaration follows the name.
  const auto operation = [](std::string_view action, int style) {
    qvSOAPEnvelope envelope;
    envelope.Action = action;
    envelope.SetStyle(style);
    return std::string(text::Cut(text::Cut(envelope.AsString(), "<env:Body><").after, " ").before);
  };
  // A document-style name may keep its first colon as a prefix separator, so a:b:c becomes a:b_c.
  // In the RPC style the prefix m already uses up the one colon allowed, so both become
  // underscores.
  for (const auto& [action, document, rpc] : cases) {
    EXPECT_EQ(operation(action, SOAPStyle::Rpc), rpc) << action;
    EXPECT_EQ(operation(action, SOAPStyle::Document), document) << action;
  }
}

TEST(SOAPEnvelope, EchoedTextCannotAddMarkup) {
  // Because a namespace in its own quotes is accepted, some of these begin and end with an
  // apostrophe but hold more in between. They must not pass for one quoted value.
  for (const char* hostile : {"\"><evil/><x a=\"", "'a'><evil/><x a='b'", "'a' evil='1'", "'<evil/>'"}) {
    qvSOAPEnvelope envelope;
    envelope.Action = envelope.NameSpace = envelope.CharacterEncoding = hostile;
    const std::string text = envelope.AsString();
    EXPECT_THAT(text, Not(HasSubstr("<evil")));
    // The text is parsed again and the operation may carry one attribute only. MatchesRegex has to
    // match the whole string, so a second attribute after the namespace would fail.
    EXPECT_THAT(QVXMLGETATTRIBUTE(qvSOAPEnvelope(text).ActionNode).value(),
                testing::MatchesRegex("xmlns:m=\"[^\"]*\""));
  }

  // The href makes the parameter look like a reference to an attachment, and values of the
  // form-data format are written as raw markup. Text that arrived escaped must nevertheless be
  // escaped when it is echoed.
  const auto form = QVPAYLOAD().New(PayloadFormat::FormData);
  form->Add("<Envelope><Body><Op><a href='x'>&lt;evil/></a></Op></Body></Envelope>", {}, "text/xml",
            PartType::MediaType);
  form->Add("attachment");
  qvSOAPEnvelope echo(form);
  // Without this change AsString would return the text as received and the parameters would not be
  // written at all.
  echo.AddVar("more", 1);
  EXPECT_THAT(echo.AsString(), HasSubstr("&lt;evil"));
}

TEST(SOAPEnvelope, StaysUnwrittenWhileAParameterIsRefused) {
  qvSOAPEnvelope envelope;
  const auto holder = QVCOMPLEXTYPE().New();
  // A stream has no XML form, and here it is hidden one level down, inside a structure.
  holder->SetVar("stream", QVSTREAM().New());
  envelope.SetVar("holder", holder);
  const test::ErrorRecorder recorder;
  EXPECT_EQ(envelope.AsString(), "");
  // With no text to send, Execute returns a fault envelope instead of throwing, and ErrorMessage
  // keeps the reason.
  EXPECT_EQ(envelope.Execute("http://127.0.0.1:1/", "Call")->GetVar("faultstring"),
            Value("Client: send error"));
  EXPECT_THAT(envelope.ErrorMessage(), HasSubstr("no XML form"));
  // The envelope shares the structure and is not told of this change, so the earlier failure must
  // not have been kept as its text. The next AsString has to try again.
  holder->Reset();
  EXPECT_THAT(envelope.AsString(), HasSubstr("<holder></holder>"));
}

TEST(SOAPEnvelope, ReadsItsOwnBodyAndHeader) {
  // The Body inside the header entry is a decoy that must not be taken for the envelope's own. The
  // parameter a refers to an element that stands beside the operation, not in it.
  const std::string text =
      "<?xml version='1.0' encoding='latin1'?><s:Envelope xmlns:s='http://www.w3.org/2003/05/soap-envelope'>"
      "<s:Header><key><Body><Decoy/></Body></key></s:Header>"
      "<s:Body><n:Add xmlns:n='urn:n'><a href='#1'/></n:Add><v id='1' "
      "x:type='int'>5</v></s:Body></s:Envelope>";
  const auto envelope = QVSOAPENVELOPE().New(text);
  ASSERT_TRUE(envelope->HeaderNode);
  // The lookup ignores case, and the reference yields the typed number 5. The version follows from
  // the envelope namespace, the encoding from the XML declaration.
  EXPECT_EQ((Array{envelope->Action, envelope->NameSpace, envelope->MessageStyle, envelope->Version(),
                   envelope->CharacterEncoding, envelope->HeaderNode->name, envelope->GetVar("A")}),
            (Array{"Add", "urn:n", 0, "1.2", "latin1", "key", 5}));
  EXPECT_EQ(envelope->AsString(), text);

  // A new stream holds no document to read, so the envelope stays as it was.
  envelope->Parse(QVSTREAM().New());
  EXPECT_EQ(envelope->Action, "Add");

  const auto earlierHeader = envelope->HeaderNode;
  // The charset given here is used because the next text names no encoding in its declaration.
  envelope->MimeType = "text/xml; charset=utf-8";
  envelope->Parse(
      "<?xml version='1.0'?><Envelope><Body><Op xmlns='urn:d'><Header><x/></Header></Op></Body></Envelope>");
  EXPECT_EQ(
      (Array{envelope->Action, envelope->NameSpace, envelope->MessageStyle, envelope->CharacterEncoding}),
      (Array{"Op", "urn:d", 1, "utf-8"}));
  // The element called Header in that text lies inside the operation, so it is no envelope header.
  // The node obtained before stays valid, since its shared pointer keeps it alive after the
  // envelope has moved on.
  EXPECT_FALSE(envelope->HeaderNode);
  EXPECT_EQ(earlierHeader->name, "key");
}

TEST(SOAPEnvelope, AValueInAStructureKeepsItsPlaceWhenReferencedFromOutside) {
  qvSOAPEnvelope envelope(
      "<Envelope><Body><Op><a><v id='i1' t:type='int'>1</v></a><w href='#i1'/><b href='#i2'/></Op>"
      "<m id='i2'>2</m></Body></Envelope>");
  // The value is read in both places, in the structure a and through the reference w, rather than
  // moved to one. The element m is reached through b alone and is no parameter itself, hence three
  // entries.
  EXPECT_EQ((Array{envelope.GetVar({"a", "v"}), envelope.GetVar("w"), envelope.GetVar("b")}),
            (Array{1, 1, "2"}));
  EXPECT_EQ(envelope.VarList.size(), 3U);

  // Adding a parameter makes the next text come from the parameters, so the second envelope shows
  // that the value survives writing in both places.
  envelope.AddVar("c", 3);
  const qvSOAPEnvelope written(envelope.AsString());
  EXPECT_EQ((Array{written.GetVar({"a", "v"}), written.GetVar("w"), written.GetVar("c")}), (Array{1, 1, 3}));
}

TEST(SOAPEnvelope, ResetsWithoutAUsableBody) {
  for (const char* text : {"", "<Envelope><Body/></Envelope>", "<Envelope><Body><Op></Body></Envelope>",
                           "<html><body><p/></body></html>"}) {
    // Starting from a fault gives each text an Action and parameters to clear. The texts are
    // empty, without an operation, not well-formed, and without an Envelope.
    qvSOAPEnvelope envelope(__SOAPFAULT());
    envelope.Parse(text);
    EXPECT_EQ(envelope.Action, "") << text;
    EXPECT_TRUE(envelope.VarList.empty() && envelope.XMLArray.empty() && !envelope.ActionNode) << text;
  }
}

TEST(XMLMessage, ParsingNoDocumentChangesNothing) {
  const std::string sum = "<Envelope><Body><Sum><n>3</n></Sum></Body></Envelope>";
  qvSOAPEnvelope envelope(sum);
  qvXMLDocument document(sum);
  // A null pointer means that there is no document, unlike the empty string, which resets an
  // envelope. Both the text and the payload overload are tried, and below again through the base
  // class.
  envelope.Parse(nullptr).Parse(std::shared_ptr<qvPayload>());
  document.Parse(nullptr).Parse(std::shared_ptr<qvPayload>());
  for (XMLMessage* message : std::initializer_list<XMLMessage*>{&envelope, &document}) {
    message->Parse(nullptr).Parse(std::shared_ptr<qvPayload>());
  }
  EXPECT_EQ(envelope.Action, "Sum");
  EXPECT_EQ(envelope.GetVar("n"), "3");
  EXPECT_EQ(document.GetVar({"Envelope", "Body", "Sum", "n"}), "3");
  EXPECT_EQ(document.AsString(), sum);
}

// 400 KB of one parameter, over and over.
std::string Repeated(std::string_view parameter) {
  // The loop stops once the size is reached: 8 bytes of a small value give exactly 50,000 copies,
  // 4 bytes of an empty element 100,000.
  std::string parameters;
  while (parameters.size() < 400'000) parameters += parameter;
  return text::Concat("<Envelope><Body><Op>", parameters, "</Op></Body></Envelope>");
}

TEST(XMLMessage, RefusesADocumentWhoseTreeAndParametersWouldPassTheBound) {
  // A value holds 15 times its size as a parameter, an empty element 30 times.
  qvSOAPEnvelope envelope(Repeated("<v>1</v>"));
  qvXMLDocument document(Repeated("<v>1</v>"));
  EXPECT_EQ(envelope.VarList.size(), 50'000U);
  // Positions count from 1, so this is the last value.
  EXPECT_EQ(document.GetVar({"Envelope", "Body", "Op", 50'000}), "1");
  EXPECT_FALSE(envelope.isOversized() || document.isOversized());

  envelope.Parse(Repeated("<a/>"));
  document.Parse(Repeated("<a/>"));
  EXPECT_TRUE(envelope.isOversized() && document.isOversized());
  EXPECT_EQ(envelope.Action, "");
  EXPECT_TRUE(envelope.VarList.empty() && envelope.XMLArray.empty() && !envelope.ActionNode);
  EXPECT_TRUE(document.VarList.empty() && document.XMLArray.empty());

  // A tree refused for its size, before any parameter is read.
  const std::string copies = text::Concat("<Envelope><Body><Op><t id='t'>", std::string(2000, 'x'), "</t>",
                                          Repeated("<r href='#t'/>").substr(20), "");
  // Each reference takes 14 bytes and names a text of 2000 characters. Some 28,500 of them would
  // copy about 57 million characters out of a 400 KB document.
  envelope.Parse(copies);
  document.Parse(copies);
  EXPECT_TRUE(envelope.isOversized() && document.isOversized());
  EXPECT_TRUE(document.XMLArray.empty());

  // The flag tells of the latest parse only, so a text refused for another reason clears it.
  envelope.Parse("<broken");
  EXPECT_FALSE(envelope.isOversized());
}

TEST(SOAPEnvelope, ChargesASerialisedValueWhatItRestores) {
  // 150 KB that restore to 20 times their size.
  std::string array = "QV1:[";
  while (array.size() < 150'000) array += std::string(15, 'U') + "S123456789012345;";
  array += ']';
  const std::string value = text::Concat(
      R"(<v xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance" xsi:type="m:qvObject">)", array, "</v>");
  std::string empty;
  while (empty.size() < 120'000) empty += "<a/>";
  const auto call = [](std::string_view parameters) {
    return text::Concat("<Envelope><Body><Op>", parameters, "</Op></Body></Envelope>");
  };

  qvSOAPEnvelope envelope(call(value));
  ASSERT_FALSE(envelope.isOversized());
  // Six characters frame the array, and each group of 32 restores to 16 entries: 4688 groups give
  // 75,008.
  EXPECT_EQ(envelope.GetVar("v").AsArray().size(), (array.size() - 6) / 32 * 16);
  // The empty elements alone are well within the bound.
  envelope.Parse(call(value + empty));
  // Both parts count against one allowance, so what the value restores to leaves too little for
  // the elements after it.
  EXPECT_TRUE(envelope.isOversized());
}

TEST(SOAPEnvelope, AnnouncesItselfAsTheRootPart) {
  const std::vector<std::tuple<int, std::string, std::string, int>> cases = {
      {PayloadFormat::Dime, "1.1", "http://schemas.xmlsoap.org/soap/envelope/", PartType::AbsoluteUri},
      {PayloadFormat::Dime, "1.2", "application/soap+xml", PartType::MediaType},
      {PayloadFormat::Mixed, "1.1", "text/xml", PartType::MediaType},
      {PayloadFormat::XopSoap11, "1.1", "application/xop+xml; type=\"text/xml\"", PartType::MediaType},
  };
  for (const auto& [format, version, mediaType, typeT] : cases) {
    qvSOAPEnvelope envelope;
    envelope.Action = "Store";
    envelope.Version(version);
    envelope.Payload->SetFormat(format);
    // Without parts there is no payload to send, as the envelope can travel alone.
    EXPECT_FALSE(envelope.PayloadToSend());
    envelope.AddPayload("data", "bytes");
    // GetPayload has already put the envelope in as root, and PayloadToSend must not add it twice:
    // the list holds the root and one attachment.
    envelope.GetPayload();
    const auto payload = envelope.PayloadToSend();
    ASSERT_EQ(payload->List.size(), 2U);
    EXPECT_EQ(std::tie(payload->List[0].mediaType, payload->List[0].typeT), std::tie(mediaType, typeT));

    const qvSOAPEnvelope received(Transmit(*payload));
    EXPECT_EQ(received.GetVar("data"), "bytes");
    // Reading takes the root part out of the payload and leaves the attachment. A root typed by a
    // URI names no media type, so MimeType is then text/xml.
    EXPECT_EQ(received.Payload->List.size(), 1U);
    EXPECT_EQ(received.MimeType, typeT == PartType::MediaType ? mediaType : "text/xml");
  }
}

TEST(SOAPEnvelope, IsNotKeptAliveByItsPayload) {
  auto envelope = QVSOAPENVELOPE().New();
  const auto structure = QVCOMPLEXTYPE().New("S", "", envelope->Payload);
  structure->AddPayload("data", "bytes");
  envelope->SetVar("s", structure);
  const std::weak_ptr<qvSOAPEnvelope> watched = envelope;
  EXPECT_TRUE(envelope->GetPayload()->isRoot(*envelope));
  // The structure still holds the payload at this point, so an owning pointer from the payload to
  // its root would keep the envelope alive.
  envelope.reset();
  EXPECT_TRUE(watched.expired());
}

TEST(SOAPEnvelope, DeletesARootFileButTakesNoTextForAFileName) {
  const test::TempDir folder;
  const std::string path = folder.Write("root.xml", __SOAPFAULT());
  const auto parse = [&](int kind) {
    const auto payload = QVPAYLOAD().New(PayloadFormat::Related);
    payload->Add(path, kind, "text/xml", PartType::MediaType);
    return qvSOAPEnvelope(payload).Action;
  };
  // The order matters, because reading the root as a file deletes it. As text, the same path is
  // mere content without an envelope, and the file must survive for the next line.
  EXPECT_EQ(parse(PartKind::Text), "");
  EXPECT_EQ(parse(PartKind::File), "Fault");
  EXPECT_THAT(test::ListDir(folder.Path()), IsEmpty());
}

TEST(SOAPEnvelope, APayloadWithoutAnEnvelopeLosesItsTemporaryFilesOnly) {
  const test::TempDir folder;
  qvPayload sent(PayloadFormat::Related);
  sent.ChunkSize = 4;
  sent.Add(folder.Write("own.bin", "no envelope"), PartKind::File);
  const auto received = Transmit(sent);
  received->Add(folder / "own.bin", PartKind::File);
  // The name has to be noted now, since parsing empties the list.
  const std::string temporary = received->List[0].value.AsText();
  ASSERT_TRUE(FExists(temporary));

  const qvSOAPEnvelope envelope(received);
  EXPECT_TRUE(received->isEmpty());
  EXPECT_FALSE(FExists(temporary));
  // The part added by its path belongs to the caller, so its file stays although the payload has
  // let go of it.
  EXPECT_TRUE(FExists(folder / "own.bin"));
}

TEST(SOAPEnvelope, FindsItsOwnAttachmentsInEveryFormatWhateverTheirIds) {
  // An id that looks like an escape must not be read as one, wherever the id is written.
  for (const int format : {PayloadFormat::Dime, PayloadFormat::Mixed, PayloadFormat::Related,
                           PayloadFormat::XopSoap11, PayloadFormat::XopSoap12}) {
    for (const std::string id : {"a%41b@x.org", "a b/c@d", "50%", "q\"r%"}) {
      qvSOAPEnvelope envelope;
      envelope.Action = "op";
      envelope.Payload->SetFormat(format);
      envelope.AddPayload("full", "bytes", PartKind::Text, {}, {}, id);
      // The leading 0 keeps the two ids apart. An empty attachment must be found as such and read
      // as an empty string.
      envelope.AddPayload("empty", "", PartKind::Text, {}, {}, "0" + id);
      const qvSOAPEnvelope received(Transmit(*envelope.GetPayload()));
      EXPECT_EQ((Array{received.GetVar("full"), received.GetVar("empty")}), (Array{"bytes", ""}))
          << "format " << format << ", id " << id;
    }
  }
}

}  // namespace
}  // namespace quorvel
