#include <gmock/gmock.h>

#include <string>

#include "quorvel/ftp/ftp_client.hpp"

#include "support/ftp_server.hpp"

namespace quorvel {
namespace {

using test::FtpServer;
using test::ReadFile;
using testing::ElementsAre;
using testing::EndsWith;
using testing::HasSubstr;
using testing::IsEmpty;
using Program = FtpServer::Program;
using Tls = FtpServer::Tls;

struct Setting {
  const char* name;
  Program program;
  Tls tls;
  int method = SSLMethod::Client;
};

class FtpInterop : public testing::TestWithParam<Setting> {
 protected:
  void SetUp() override {
    if (GetParam().tls != Tls::None) ftp_->SetSSLContext(server_.Keys().ClientContext(GetParam().method));
    ftp_->ImplicitSSL = GetParam().tls == Tls::Implicit;
    ftp_->SecureDataChannel = true;
    ftp_->SetCallBack([this](int event, const Value& value) {
      dialogue_ += std::to_string(event) + ' ' + Var2Char(value) + '\n';
      if (event == abortAt_) ftp_->Abort = true;
    });
    ASSERT_TRUE(ftp_->Connect(server_.Url()) && ftp_->Login());
  }
  void TearDown() override { EXPECT_FALSE(HasFailure()) << dialogue_; }

  const FtpServer server_{GetParam().program, GetParam().tls};
  const test::TempDir& root_ = server_.Root();
  const std::shared_ptr<qvFTPClient> ftp_ = QVFTPCLIENT().New();
  std::string dialogue_;
  int abortAt_ = 0;
};

TEST_P(FtpInterop, ManagesFoldersAndFiles) {
  const std::string home = ftp_->GetCurrentDirectory().value();
  EXPECT_TRUE(ftp_->CreateDirectory("a \"folder\""));
  EXPECT_FALSE(ftp_->CreateDirectory("a \"folder\""));
  EXPECT_TRUE(ftp_->SetCurrentDirectory("a \"folder\""));
  EXPECT_THAT(ftp_->GetCurrentDirectory().value(), EndsWith("/a \"folder\""));
  EXPECT_THAT(ftp_->Directory().value(), IsEmpty());
  EXPECT_TRUE(ftp_->SetCurrentDirectory());
  EXPECT_EQ(ftp_->GetCurrentDirectory(), home);
  EXPECT_TRUE(ftp_->DeleteDirectory("a \"folder\""));
  EXPECT_FALSE(ftp_->SetCurrentDirectory("a \"folder\""));

  root_.Write("old", "x");
  root_.Write("other", "y");
  EXPECT_TRUE(ftp_->RenameFile("old", "new"));
  EXPECT_FALSE(ftp_->RenameFile("old", "new"));
  EXPECT_THAT(ftp_->Directory().value(), ElementsAre(EndsWith(" new"), EndsWith(" other")));
  EXPECT_THAT(ftp_->Directory("new").value(), ElementsAre(EndsWith(" new")));
  EXPECT_TRUE(ftp_->DeleteFile("new"));
  EXPECT_FALSE(ftp_->DeleteFile("new"));
  EXPECT_THAT(test::ListDir(root_.Path()), ElementsAre("other"));
}

TEST_P(FtpInterop, MovesFilesWholeInBothModes) {
  for (const bool passive : {true, false}) {
    ftp_->PassiveMode = passive;
    for (const std::size_t size : {0, 1, 64240, 3'000'001}) {
      SCOPED_TRACE(testing::Message() << size << (passive ? " bytes, passive" : " bytes, active"));
      const std::string content = test::Noise(size);
      test::WriteFile("source", content);
      ASSERT_TRUE(ftp_->PutFile("source", "remote"));
      EXPECT_TRUE(ReadFile(root_ / "remote") == content);
      ASSERT_TRUE(ftp_->GetFile("remote", "copy"));
      EXPECT_TRUE(ReadFile("copy") == content);
      EXPECT_EQ(ftp_->BytesTransferred, size);
    }
  }
}

TEST_P(FtpInterop, AppendsAndUsesOpenFiles) {
  root_.Write("remote", "one ");
  test::WriteFile("local", "skip two");
  File file = File::Open("local", FileMode::ReadWrite);
  file.Seek(5);
  EXPECT_TRUE(ftp_->PutFile(file.Handle(), "remote", "I", true));
  EXPECT_TRUE(ftp_->GetFile("remote", file.Handle()));
  EXPECT_EQ(file.Write("!"), 1U);
  EXPECT_FALSE(ftp_->GetFile("missing", "local"));
  EXPECT_EQ(ftp_->ResponseCode(), "550");
  EXPECT_EQ(ReadFile("local"), "skip twoone two!");
}

TEST_P(FtpInterop, GoesOnAfterARefusal) {
  root_.Write("small", "content");
  test::WriteFile("source", "content");
  for (const bool passive : {true, false}) {
    ftp_->PassiveMode = passive;
    EXPECT_FALSE(ftp_->GetFile("missing"));
    EXPECT_TRUE(ftp_->GetFile("small"));
    EXPECT_FALSE(ftp_->PutFile("source", "no/such/folder"));
    EXPECT_TRUE(ftp_->PutFile("source"));
  }
}

TEST_P(FtpInterop, GoesOnAfterAnAbort) {
  const std::string content(30'000'000, 'x');
  root_.Write("large", content);
  root_.Write("small", "content");
  test::WriteFile("source", content);
  for (const bool passive : {true, false}) {
    ftp_->PassiveMode = passive;
    abortAt_ = FTPEvent::Receiving;
    EXPECT_FALSE(ftp_->GetFile("large"));
    EXPECT_FALSE(FExists("large"));
    abortAt_ = FTPEvent::Sending;
    EXPECT_FALSE(ftp_->PutFile("source"));
    EXPECT_EQ(ftp_->ErrorCode, FTPEvent::UploadFailed);
    EXPECT_TRUE(ftp_->GetFile("small"));
  }
}

INSTANTIATE_TEST_SUITE_P(Servers, FtpInterop,
                         testing::Values(Setting{"Vsftpd", Program::Vsftpd, Tls::None},
                                         Setting{"VsftpdExplicit", Program::Vsftpd, Tls::Explicit},
                                         Setting{"VsftpdTls12", Program::Vsftpd, Tls::Explicit,
                                                 SSLMethod::TLSv12Client},
                                         Setting{"VsftpdImplicit", Program::Vsftpd, Tls::Implicit},
                                         Setting{"Pyftpdlib", Program::Pyftpdlib, Tls::None},
                                         Setting{"PyftpdlibExplicit", Program::Pyftpdlib, Tls::Explicit}),
                         [](const auto& setting) { return setting.param.name; });

TEST(FtpCopy, CopiesBothWaysAndSaysWhyNot) {
  const FtpServer server(Program::Pyftpdlib, Tls::Explicit);
  const auto run = [](test::Command arguments) {
    arguments.insert(arguments.begin(), test::ProgramPath("ftp_copy"));
    return test::RunCommand(arguments, {}, test::Process::Errors::Merge);
  };
  const auto expectFailure = [](const test::Outcome& outcome, const char* reason) {
    EXPECT_EQ(outcome.status, 1);
    EXPECT_THAT(outcome.output, HasSubstr(reason));
  };
  const std::string& ca = server.Keys().ca;
  const std::string content = test::Noise(1'000'000);
  test::WriteFile("source", content);

  EXPECT_EQ(run({"put", "--ca", ca, server.Url(), "remote", "source"}).status, 0);
  expectFailure(run({"get", server.Url(), "remote", "copy"}), "certificate verify failed");
  expectFailure(run({"get", "--ca", ca, server.Url(), "missing", "copy"}), "550");
  expectFailure(run({"put", "--ca", ca, server.Url(), "remote", "missing"}), "No such file");
  expectFailure(run({"get", server.Url()}), "usage");

  const test::ScopedEnv user("FTP_USER", "ann");
  expectFailure(run({"get", "--ca", ca, server.Url(), "remote", "copy"}), "530");
  const test::ScopedEnv password("FTP_PASSWORD", "secret");
  const test::Outcome quiet = run({"get", "--active", "--ca", ca, server.Url(), "remote", "copy"});
  EXPECT_EQ(quiet.status, 0);
  EXPECT_EQ(quiet.output, "");
  EXPECT_TRUE(ReadFile("copy") == content);
}

}  // namespace
}  // namespace quorvel
