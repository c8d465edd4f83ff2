#include <gmock/gmock.h>

#include <string>

#include "quorvel/platform/socket_errors.hpp"

#include "scripted_ftp.hpp"
#include "support/peer.hpp"

namespace quorvel {
namespace {

using test::FtpSession;
using testing::ElementsAre;
using testing::IsEmpty;

using FtpControl = test::ScriptedFtp;

TEST(FtpUrl, GivesHostPortAndTls) {
  struct Client : qvFTPClient {
    using qvFTPClient::ParseURL;
  };
  const struct {
    const char* url;
    int port;
    bool implicit;
    const char* expected;
  } cases[] = {
      {"", 0, false, "127.0.0.1 21 plain"},
      {"host", 2100, false, "host 2100 plain"},
      {"host:2121", 2100, false, "host 2121 plain"},
      {"ftp://name:secret@host:2121/pub", 0, false, "host 2121 plain"},
      {"FTPS://host", 0, false, "host 21 tls"},
      {"ftps://host", 0, true, "host 990 tls"},
      {"ftps://host", 2100, true, "host 2100 tls"},
      {"host", 0, true, "host 990 tls"},
      {"ftp://host", 0, true, "host 21 tls"},
  };
  for (const auto& [url, port, implicit, expected] : cases) {
    Client client;
    client.ImplicitSSL = implicit;
    client.ParseURL(url, port);
    EXPECT_EQ(client.Host() + ' ' + std::to_string(client.Port()) + (client.SSLContext() ? " tls" : " plain"),
              expected);
  }
}

TEST_F(FtpControl, ReportsEachStepAndMasksThePassword) {
  On("", "220-Hello\r\n220 there");
  On("PASS", "332 Account, please");
  On("ACCT", "230 Come in");
  ASSERT_TRUE(Connect());
  ASSERT_TRUE(ftp_->Login("ann", "secret", "books"));
  EXPECT_THAT(Commands(), ElementsAre("USER ann", "PASS secret", "ACCT books"));
  const decltype(events_) expected = {{12050, "220-Hello\r\n220 there"},
                                      {12053, "USER ann"},
                                      {12055, "331 Password, please"},
                                      {12053, "PASS ********"},
                                      {12055, "332 Account, please"},
                                      {12053, "ACCT books"},
                                      {12055, "230 Come in"},
                                      {12054, {}},
                                      {12053, "QUIT"}};
  EXPECT_EQ(events_, expected);
  EXPECT_FALSE(ftp_->Login());
}

TEST_F(FtpControl, PostsEventsToAnObjectOfTheUserInterface) {
  const auto window = std::make_shared<XbpPartHandler>();
  ftp_->SetCallBack(window).GetResponse();
  const PostedEvent posted = AppEvent(1).value();
  EXPECT_EQ(posted.event, 134217728 + 12001);
  EXPECT_EQ(posted.param1, Value(12002));
  EXPECT_EQ(posted.param2, Value("No connection."));
}

TEST_F(FtpControl, LoginFollowsTheServer) {
  EXPECT_FALSE(ftp_->Login());

  On("", "220 One\r\n220 Two");
  On("USER", "230 No password needed");
  EXPECT_TRUE(LogIn());
  EXPECT_THAT(Commands(), ElementsAre("USER anonymous"));

  On("", "120 Not yet\r\n220 Now");
  EXPECT_TRUE(LogIn());

  On("", "220 Welcome");
  On("USER", "530 Not you");
  EXPECT_FALSE(LogIn());
  EXPECT_EQ(ftp_->Response(), "530 Not you");
}

TEST_F(FtpControl, EndlessServersAreGivenUp) {
  const auto endless = [](const std::string& piece) {
    return [piece](FtpSession& session) {
      while (session.control->Send(piece) > 0) {
      }
    };
  };
  On("PASS", "331 Again");
  EXPECT_FALSE(LogIn());
  On("USER", endless("220 Welcome\r\n"));
  EXPECT_FALSE(LogIn());
  On("", endless("220-" + std::string(1000, 'x') + "\r\n"));
  EXPECT_FALSE(Connect());
  EXPECT_THAT(Reported(FTPEvent::ReceiveFailed), ElementsAre("Too many replies.", "The reply is too long."));
}

TEST_F(FtpControl, LostConnectionsAreReportedAndLeaveNothingBehind) {
  EXPECT_FALSE(ftp_->Connect("127.0.0.1", test::ReservePort()));
  EXPECT_EQ(ftp_->ErrorCode, WSAECONNREFUSED);
  EXPECT_FALSE(ftp_->Connect("127.0.0.1:" + std::to_string(Port() + 65536)));

  On("DELE", "421 Going down\r\n230 Left over\r\n250 Half a rep");
  ASSERT_TRUE(LogIn());
  EXPECT_FALSE(ftp_->DeleteFile("a"));
  EXPECT_EQ(ftp_->Response(), "421 Going down");
  EXPECT_FALSE(ftp_->DeleteFile("a"));
  EXPECT_EQ(ftp_->ErrorCode, 12002);
  EXPECT_EQ(ftp_->ResponseCode(), "000");
  EXPECT_THAT(Reported(12002), ElementsAre("No connection."));

  ASSERT_TRUE(Connect());
  EXPECT_EQ(ftp_->Response(), "220 Welcome");
  On("DELE", [](FtpSession& /*silent*/) {});
  ftp_->RecvTimeout(20);
  EXPECT_FALSE(ftp_->DeleteFile("a"));
  EXPECT_EQ(ftp_->ErrorCode, WSAETIMEDOUT);

  On("", "421 Too busy");
  ftp_->RecvTimeout(0);
  EXPECT_FALSE(Connect());
}

TEST_F(FtpControl, NothingIsSentForNamesThatWouldSplitACommand) {
  ASSERT_TRUE(Connect());
  test::WriteFile("local", "x");
  for (const char breaker : {'\r', '\n', '\0'}) {
    const std::string bad = std::string("a") + breaker + "DELE b";
    const std::function<bool()> operations[] = {
        [&] { return ftp_->Login("ann", bad); },      [&] { return ftp_->SendCommand(bad); },
        [&] { return ftp_->CreateDirectory(bad); },   [&] { return ftp_->RenameFile("a", bad); },
        [&] { return ftp_->GetFile(bad, "local"); },  [&] { return ftp_->PutFile("local", bad); },
        [&] { return ftp_->GetFile("a", "b", bad); }, [&] { return ftp_->Directory(bad).has_value(); }};
    for (const auto& operation : operations) {
      ftp_->ErrorCode = 0;
      EXPECT_FALSE(operation());
      EXPECT_EQ(ftp_->ErrorCode, 12003);
    }
  }
  EXPECT_FALSE(ftp_->RenameFile("same", "same"));
  EXPECT_FALSE(ftp_->RenameFile("", "b"));
  EXPECT_THAT(Commands(), IsEmpty());
}

TEST_F(FtpControl, FallsBackToAuthSslUnlessTheServerLacksResources) {
  ftp_->SetSSLContext(certificates_.ClientContext());
  On("AUTH", [asked = std::make_shared<int>()](FtpSession& session) {
    session.Reply(++*asked == 1 ? "504 Not that one" : "234 Go ahead");
    if (*asked == 2) session.control->SSLAccept(session.context);
  });
  EXPECT_TRUE(LogIn());
  EXPECT_THAT(Commands(), ElementsAre("AUTH TLS", "AUTH SSL", "USER anonymous", "PASS "));

  On("AUTH", "431 Cannot");
  EXPECT_FALSE(Connect());
  EXPECT_THAT(Commands(), ElementsAre("AUTH TLS"));
}

TEST_F(FtpControl, ClearTextBehindTheConsentToTlsIsDiscarded) {
  On("AUTH", [](FtpSession& session) {
    session.Reply("234 Go ahead\r\n230 Forged");
    session.control->SSLAccept(session.context);
  });
  EXPECT_TRUE(LogInSecurely());
  EXPECT_EQ(ftp_->Response(), "230 Come in");
}

TEST_F(FtpControl, NoPasswordFollowsFailedTls) {
  On("AUTH", "331 Just tell me");
  EXPECT_FALSE(LogInSecurely());
  EXPECT_FALSE(ftp_->Login("ann", "secret"));
  EXPECT_FALSE(ftp_->SendCommand("pass secret"));
  EXPECT_THAT(Commands(), ElementsAre("AUTH TLS", "AUTH SSL"));
}

TEST_F(FtpControl, ImplicitTlsNeverConnectsInTheClear) {
  const auto trust = certificates_.TrustAsSystem();
  ftp_->ImplicitSSL = true;
  EXPECT_FALSE(LogIn());  // the server greets in the clear

  On("", [](FtpSession& session) {
    session.control->SSLAccept(session.context);
    session.Reply("220 Welcome");
  });
  ftp_->Destroy();
  EXPECT_TRUE(LogIn());
}

TEST_F(FtpControl, GoingUpTakesBothCodesForSuccess) {
  ASSERT_TRUE(LogIn());
  for (const std::string code : {"200", "250", "550"}) {
    On("CDUP", code + " Up");
    EXPECT_EQ(ftp_->SetCurrentDirectory(), code != "550");
  }
}

TEST_F(FtpControl, OwnContextChecksIssuerAndName) {
  const auto trust = certificates_.TrustAsSystem();
  for (const auto* credentials :
       {&certificates_.wrongName, &certificates_.unknownIssuer, &certificates_.server}) {
    On("AUTH", [=](FtpSession& session) {
      session.Reply("234 Go ahead");
      session.control->SSLAccept(test::Certificates::ServerContext(*credentials));
    });
    const bool isSound = credentials == &certificates_.server;
    EXPECT_EQ(ftp_->Connect("ftps://localhost", Port()), isSound);
    EXPECT_EQ(ftp_->ErrorCode == 0, isSound);
    EXPECT_EQ(ftp_->Login("ann", "secret"), isSound);
    EXPECT_EQ(Commands().size(), isSound ? 3U : 1U);
  }
}

TEST_F(FtpControl, DestroyEndsTheContextsThatItStillHolds) {
  const auto control = certificates_.ClientContext();
  const auto data = certificates_.ClientContext();
  QVFTPCLIENT().New(control, data).reset();
  ftp_->SetSSLContext(control).SetDataSSLContext(data).SetSSLContext(nullptr);
  EXPECT_NE(control->Handle(), nullptr);
  EXPECT_EQ(data->Handle(), nullptr);

  ftp_->SetSSLContext(control).SetProxy(" proxy ");
  EXPECT_EQ(control->Handle(), nullptr);
  EXPECT_EQ(ftp_->ProxyHost, "proxy");
  EXPECT_EQ(ftp_->ProxyPort, 21);
  EXPECT_EQ(ftp_->SetProxy().ProxyPort, std::nullopt);
  EXPECT_TRUE(LogIn());
  EXPECT_THAT(events_, IsEmpty());
}

}  // namespace
}  // namespace quorvel
