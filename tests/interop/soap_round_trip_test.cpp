#include <gmock/gmock.h>

#include <future>

#include "quorvel/foundation/stream.hpp"
#include "quorvel/host/functions.hpp"
#include "quorvel/soap/complex_type.hpp"
#include "quorvel/soap/soap_envelope.hpp"

#include "support/files.hpp"
#include "support/process.hpp"
#include "support/soap.hpp"

namespace quorvel {
namespace {

class SOAPAttachment : public testing::TestWithParam<int> {};

TEST_P(SOAPAttachment, GoesToOurServerAndBack) {
  std::promise<std::shared_ptr<qvPayload>> uploaded;
  RegisterFunction("SOAP_BOUNCE", [&](qvSOAPEnvelope& request, qvSOAPEnvelope& response) {
    uploaded.set_value(request.Payload);
    const auto file = request.GetVar({"parcel", "file"}).AsObject<qvStream>();
    ASSERT_TRUE(file);
    response.Version(request.Version());
    response.Payload->SetFormat(request.Payload->Format);
    response.AddPayload("file", file->Name, PartKind::File);
    response.AddPayload("note", request.GetVar("note"), PartKind::Text);
  });
  const test::TempDir folder;
  const test::SoapServer server;
  const auto call = QVSOAPENVELOPE().New();
  call->Version(GetParam() == PayloadFormat::XopSoap12 ? "1.2" : "1.1");
  call->Payload->SetFormat(GetParam());
  const std::string content = test::Noise(3 * call->Payload->ChunkSize + 17);
  const auto parcel = QVCOMPLEXTYPE().New("Parcel", "", call->Payload);
  parcel->AddPayload("file", folder.Write("large.bin", content), PartKind::File);
  call->SetVar("parcel", parcel);
  call->AddPayload("note", "fragile");
  const auto filesBefore = test::TempFiles();

  const auto answer = call->Execute(server.Url(), "Bounce");
  ASSERT_EQ(answer->Action, "BounceResponse") << answer->AsString();
  EXPECT_EQ(answer->Payload->Format, GetParam());
  EXPECT_EQ(answer->Version(), call->Version());
  EXPECT_EQ(answer->GetVar("note"), "fragile");
  const auto file = answer->GetVar("file").AsObject<qvStream>();
  ASSERT_TRUE(file);
  EXPECT_TRUE(file->AsString() == content);

  EXPECT_NE(test::TempFiles(), filesBefore);
  answer->Payload->Erase();
  uploaded.get_future().get()->Erase();
  EXPECT_EQ(test::TempFiles(), filesBefore);
}

TEST_P(SOAPAttachment, ComesBackFromTheExampleServerInsideAnArray) {
  const test::TempDir folder;
  test::Process server({test::ProgramPath("web_server"), "--port", "0", "--root", folder.Path()});
  const std::string url(text::Cut(server.ReadLine(), "listening on ").after);
  const auto call = QVSOAPENVELOPE().New();
  call->Version(GetParam() == PayloadFormat::XopSoap12 ? "1.2" : "1.1");
  call->Header = "<secret/>";
  call->Payload->SetFormat(GetParam());
  const std::string content = test::Noise(2 * call->Payload->ChunkSize);
  const auto items = QVCOMPLEXTYPE().New("", R"(xsi:type="enc:Array")", call->Payload);
  const std::string id = items->AddPayload("item", folder.Write("large.bin", content), PartKind::File);
  items->AddVar("item", "AP8=", R"(xsi:type="xs:base64Binary")");
  call->SetVar("items", items);

  const auto answer = call->Execute(url, "Echo");
  ASSERT_EQ(answer->Action, "EchoResponse") << answer->AsString();
  EXPECT_EQ(answer->Version(), call->Version());
  EXPECT_FALSE(answer->HeaderNode);
  const Array echoed = answer->GetVar("items").AsArray();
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

TEST(SOAPCallExample, PrintsValuesOrTheFault) {
  RegisterFunction("SOAP_LIST", [](qvSOAPEnvelope& request, qvSOAPEnvelope& response) {
    const auto item = QVCOMPLEXTYPE().New();
    item->SetVar("name", request.GetVar("name"));
    response.SetVar("items", Array{7, item});
  });
  const test::SoapServer server;
  const std::string program = test::ProgramPath("soap_call");

  const auto values = test::RunCommand({program, server.Url(), "List", "name=a=<b>"});
  EXPECT_EQ(values.output, "items[1]=7\nitems[2].name=a=<b>\n");
  EXPECT_EQ(values.status, 0);

  const auto fault = test::RunCommand({program, server.Url(), "Other"});
  EXPECT_EQ(fault.output, "faultcode=env:Server\nfaultstring=Server: Requested SOAP function not found\n");
  EXPECT_EQ(fault.status, 1);

  EXPECT_EQ(
      test::RunCommand({program, server.Url(), "List", "name"}, {}, test::Process::Errors::Discard).status,
      2);
}

}  // namespace
}  // namespace quorvel
