/*
 * Runs downloads, uploads and listings against the scripted server and checks the result, the
 * ErrorCode, the reported events and the local file. A test installs handlers for verbs such as
 * RETR, which run on the server's thread, and then calls the client from its own. Success needs
 * the data connection and the replies to agree, so many tests spoil one of them and expect a
 * failure. InStep afterwards shows that no reply was left unread on the control connection, since
 * a leftover would be taken as the answer to the next command.
 */
#include <gmock/gmock.h>
#include <sys/socket.h>

#include <stdexcept>
#include <string>
#include <thread>

#include "quorvel/platform/socket_errors.hpp"

#include "host/clock_control.hpp"
#include "scripted_ftp.hpp"
#include "support/host.hpp"
#include "support/peer.hpp"

namespace quorvel {
namespace {

using test::FtpSession;
using test::ReadAll;
using test::ReadFile;
using testing::Contains;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::MatchesRegex;
using testing::Not;
using testing::StartsWith;

/// Breaks a connection off without a word, not even TLS's close notification.
void Reset(const qvSocket& socket) {
  // On Linux, connecting a TCP socket to AF_UNSPEC drops its connection with a reset, while the
  // descriptor stays open for its owner to close.
  const sockaddr nowhere{.sa_family = AF_UNSPEC};
  EXPECT_EQ(connect(socket.Handle(), &nowhere, sizeof nowhere), 0);
}

class FtpTransfer : public test::ScriptedFtp {
 protected:
  FtpTransfer() {
    On("RETR", [](FtpSession& session) { session.Serve("content"); });
    On("STOR", [](FtpSession& session) {
      session.Reply("150 Send it");
      // The reply carries the number of bytes that arrived, so a test can read from Response() how
      // much the server got. ReadAll returns only once the client has closed its side.
      session.Reply("226 " + std::to_string(ReadAll(*session.OpenData()).size()));
    });
  }

  /// Sends a little, and then nothing until the client closes the data connection.
  static void Stall(FtpSession& session) {
    session.Reply("150 Here it comes");
    const auto data = session.OpenData();
    data->Send("part");
    // Blocks until the client gives up, so the 426 is already the answer to a closed data
    // connection.
    ReadAll(*data);
    session.Reply("426 Cut off");
  }
};

TEST_F(FtpTransfer, RunsWhenBothRepliesArriveTogether) {
  On("RETR", [](FtpSession& session) {
    // The final reply is sent before the data connection is even opened. The client must keep it
    // until the data has ended, and must pass over the second 150.
    session.Reply("150 Here it comes\r\n150 Really\r\n226 Done");
    session.OpenData()->Send("content");
  });
  ASSERT_TRUE(LogIn());
  for (const bool passive : {true, false}) {
    ftp_->PassiveMode = passive;
    // With append set, the second round adds to the first, which gives "content" twice.
    EXPECT_TRUE(ftp_->GetFile("remote", "local", "I", true));
  }
  EXPECT_EQ(ReadFile("local"), "contentcontent");
  EXPECT_THAT(Reported(FTPEvent::Received),
              Contains(MatchesRegex(R"(Received 7 bytes in [0-9]+\.[0-9]{2} seconds\.)")));
  EXPECT_TRUE(InStep());
}

TEST_F(FtpTransfer, EmptyIsSuccessButNoDataConnectionIsNot) {
  for (const char* verb : {"RETR", "LIST"}) On(verb, [](FtpSession& session) { session.Serve(""); });
  ASSERT_TRUE(LogIn());
  EXPECT_TRUE(ftp_->GetFile("empty"));
  EXPECT_EQ(ftp_->ErrorCode, 0);
  EXPECT_EQ(Reported(12006).size(), 1U);
  // The download above left an empty local file of this name, and that is what goes up here.
  EXPECT_TRUE(ftp_->PutFile("empty"));
  EXPECT_THAT(Reported(12072), ElementsAre(StartsWith("Sent 0 bytes in ")));
  EXPECT_THAT(ftp_->Directory(" ").value(), IsEmpty());

  // Now the server confirms without opening a data connection. That fails a file transfer, but a
  // listing comes back empty and not as nullopt.
  for (const char* verb : {"RETR", "STOR", "LIST"}) On(verb, "226 Trust me");
  EXPECT_FALSE(ftp_->GetFile("other"));
  EXPECT_EQ(ftp_->ErrorCode, 12006);
  EXPECT_FALSE(ftp_->PutFile("empty"));
  EXPECT_EQ(ftp_->ErrorCode, 12005);
  EXPECT_THAT(ftp_->Directory("*").value(), IsEmpty());
  // Contains compares whole lines, so at least one of the arguments " " and "*" must have led to a
  // bare LIST.
  EXPECT_THAT(Commands(), Contains("LIST"));
}

TEST_F(FtpTransfer, DownloadNeedsTheConnectionAndTheFinalReply) {
  const auto download = [&](bool resets, const std::string& finalReply) {
    // Captured by copy, as the handler runs on another thread and stays installed after this
    // lambda has returned.
    On("RETR", [=](FtpSession& session) {
      session.Reply("150 Here it comes");
      const auto data = session.OpenData();
      data->Send("part");
      if (resets) Reset(*data);
      data->Close();
      // An empty finalReply stands for a server that hangs up without one.
      finalReply.empty() ? void(session.control->Close()) : session.Reply(finalReply);
    });
    return ftp_->GetFile("remote", "local");
  };
  for (const bool secure : {false, true}) {
    ASSERT_TRUE(secure ? LogInSecurely() : LogIn());
    EXPECT_TRUE(download(false, "250 Done"));
    EXPECT_FALSE(download(false, "451 Disk trouble"));
    // The 226 claims success, but the reset shows that the data may be incomplete, and the reset
    // wins.
    EXPECT_FALSE(download(true, "226 Done"));
    EXPECT_NE(ftp_->ErrorCode, 0);
    EXPECT_TRUE(InStep());
    // This ends the control connection, so it has to come last in a round; the next round logs in
    // again.
    EXPECT_FALSE(download(false, ""));
  }
}

TEST_F(FtpTransfer, DownloadShorterThanTheAnnouncedSizeFails) {
  constexpr std::size_t whole = 1191002;
  const auto download = [&](const std::string& first, std::size_t sent, const char* type = "I") {
    On("RETR", [=](FtpSession& session) {
      session.Reply(first);
      const auto data = session.OpenData();
      data->Send(std::string(sent, 'x'));
      data->Close();
      session.Reply("226 Done");
    });
    // Leaves only the events of this download for Reported.
    events_.clear();
    return ftp_->GetFile("remote", "local", type);
  };
  const std::string announced = "150 Opening BINARY mode data connection for remote (1191002 bytes).";
  struct Case {
    std::string first;
    std::size_t sent;
    const char* type;
    bool done;
  };
  ASSERT_TRUE(LogIn());
  // Only a shortfall fails: half of 1191002 is 595501 and is refused, one byte too many passes.
  // The type counts in either case of the letter. A number that does not directly follow the
  // bracket, or has no unit, announces nothing.
  for (const auto& [first, sent, type, done] : {
           Case{announced, whole, "I", true}, Case{announced, whole / 2, "I", false},
           Case{announced, 0, "I", false}, Case{announced, whole + 1, "I", true},  // the file grew meanwhile
           Case{announced, whole / 2, "i", false}, Case{"125 Transfer starting (10 BYTES)", 9, "I", false},
           Case{"150 Here it comes (0 bytes)", 0, "I", true}, Case{"150 Here it comes", whole / 2, "I", true},
           Case{"150 Here it comes (about 1191002 bytes)", whole / 2, "I", true},
           Case{"150 Here it comes (1191002)", whole / 2, "I", true},
           Case{announced, whole / 2, "A", true},  // line ends may change on the way
       }) {
    SCOPED_TRACE(first + " " + std::to_string(sent) + " " + type);
    EXPECT_EQ(download(first, sent, type), done);
    EXPECT_EQ(ReadFile("local").size(), sent);  // what came stays, as after other failures
    if (!done) {
      EXPECT_EQ(ftp_->ErrorCode, 12006);
      EXPECT_THAT(Reported(12006), ElementsAre(HasSubstr(std::to_string(sent) + " of ")));
    }
    EXPECT_TRUE(InStep());
  }

  // A SIZE answer counts for the next download of that name, in type I, and a REST takes its offset off.
  On("SIZE", [](FtpSession& session) { session.Reply("213 1191002"); });
  On("REST", "350 Restarting");
  // Sends a command by hand and takes its reply, so that the client learns of SIZE, TYPE and REST
  // outside of GetFile.
  const auto ask = [&](const std::string& command) {
    return ftp_->SendCommand(command) && ftp_->GetResponse();
  };
  ASSERT_TRUE(ask("TYPE I") && ask("SIZE remote"));
  EXPECT_FALSE(download("150 Here it comes", whole / 2));
  EXPECT_THAT(Reported(12006), ElementsAre("The data ended after 595501 of 1191002 bytes."));
  // The same short download now passes, because the one before used up the SIZE answer.
  EXPECT_TRUE(download("150 Here it comes", whole / 2));
  ASSERT_TRUE(ask("SIZE other"));
  EXPECT_TRUE(download("150 Here it comes", whole / 2));
  // A size that was asked for in type A is not used, though the download itself runs in type I.
  ASSERT_TRUE(ask("TYPE A") && ask("SIZE remote"));
  EXPECT_TRUE(download("150 Here it comes", whole / 2));
  // 1191002 - 1000 = 1190002 bytes are expected, and exactly that many are sent.
  ASSERT_TRUE(ask("TYPE I") && ask("SIZE remote") && ask("REST 1000"));
  EXPECT_TRUE(download("150 Here it comes", whole - 1000));
  ASSERT_TRUE(ask("REST 1000"));
  // The reply announces the whole size although only the rest follows, so the offset is taken off
  // an announced size too.
  EXPECT_TRUE(download(announced, whole - 1000));
  ASSERT_TRUE(ask("REST 1000"));
  // 595501 bytes are fewer than the remaining 1190002.
  EXPECT_FALSE(download(announced, whole / 2));
  // Another command between may make the name stand for another file.
  On("CWD", "250 Changed");
  ASSERT_TRUE(ask("SIZE remote") && ask("CWD sub"));
  EXPECT_TRUE(download("150 Here it comes", whole / 2));
  EXPECT_TRUE(InStep());
}

TEST_F(FtpTransfer, ASizeInTheNameOfTheFileIsNoAnnouncement) {
  const std::string name = "a (1191002 bytes)";
  On("RETR", [&](FtpSession& session) {
    // Both numbers look like announcements. Taking the 1191002 from the name would fail this
    // complete download of 7 bytes.
    session.Reply("150 Opening BINARY mode data connection for " + name + " (7 bytes).");
    session.OpenData()->Send("content");
    session.Reply("226 Done");
  });
  ASSERT_TRUE(LogIn());
  EXPECT_TRUE(ftp_->GetFile(name, "local"));
  EXPECT_EQ(ReadFile("local"), "content");
}

TEST_F(FtpTransfer, ProtectedDataCannotBeCutShortOnItsWay) {
  // What someone on the path can do: the server has sent everything, and rightly says so.
  for (const std::string& injected : {std::string(), std::string("\x17\x03\x03\x40\x01half a record"),
                                      "\x17\x03\x03" + std::string{0, 32} + std::string(32, 'x')}) {
    for (const char* verb : {"RETR", "LIST"}) {
      On(verb, [=](FtpSession& session) {
        session.Reply("150 Here it comes");
        const auto data = session.OpenData();
        data->Send("part");
        // Writing to the bare descriptor goes past TLS, and shutdown then ends the TCP stream
        // without TLS's close notification. The client must take that for a broken transfer
        // despite the 226. MSG_NOSIGNAL turns a possible SIGPIPE into an error return.
        send(data->Handle(), injected.data(), injected.size(), MSG_NOSIGNAL);
        shutdown(data->Handle(), SHUT_WR);
        // Only the sending side is shut, so this waits for the client to close before the final
        // reply goes out.
        ReadAll(*data);
        session.Reply("226 Done");
      });
    }
    ASSERT_TRUE(LogInSecurely());
    EXPECT_FALSE(ftp_->GetFile("remote", "local")) << injected.size();
    EXPECT_NE(ftp_->ErrorCode, 0);
    // The part that did arrive is not passed off as a listing.
    EXPECT_EQ(ftp_->Directory(), std::nullopt);
    EXPECT_TRUE(InStep());
  }
}

TEST_F(FtpTransfer, UploadFailsWhenTheServerDropsTheDataYetConfirms) {
  On("STOR", [](FtpSession& session) {
    session.Reply("150 Send it");
    const auto data = session.OpenData();
    // One byte shows that the upload has begun before the connection is broken.
    data->Recv(1);
    Reset(*data);
    session.Reply("226 Done");
  });
  // 100 bytes can vanish into the socket buffers before the reset arrives, so successful sends
  // prove nothing and the loss must be noticed afterwards. 20,000,000 bytes are meant to hit the
  // reset while still sending.
  for (const auto& [secure, size] : {std::pair{false, 100}, {false, 20'000'000}, {true, 100}}) {
    ASSERT_TRUE(secure ? LogInSecurely() : LogIn());
    test::WriteFile("local", std::string(size, 'x'));
    EXPECT_FALSE(ftp_->PutFile("local")) << size;
    EXPECT_NE(ftp_->ErrorCode, 0);
    EXPECT_TRUE(InStep());
  }
}

TEST_F(FtpTransfer, LocalFailuresFailTheTransfer) {
  ASSERT_TRUE(LogIn());
  EXPECT_FALSE(ftp_->PutFile("missing"));
  EXPECT_FALSE(ftp_->PutFile(FileHandle{-1}, "remote"));
  // Both failures were found before any transfer command went out. Commands also closes the
  // client, hence the new login below.
  EXPECT_THAT(Commands(), ElementsAre("USER anonymous", "PASS "));

  ASSERT_TRUE(LogIn());
  // A file opened for appending cannot be read, so this handle is valid and fails only at the
  // first read.
  const File writeOnly = File::Append("local");
  EXPECT_FALSE(ftp_->PutFile(writeOnly.Handle(), "remote"));
  EXPECT_EQ(ftp_->ErrorCode, 12005);
  EXPECT_THAT(Reported(12005),
              ElementsAre("No such file or directory", "Bad file descriptor", "Bad file descriptor"));

  EXPECT_FALSE(ftp_->GetFile("remote", "no/such/folder"));
  {
    // "content" has 7 bytes, so the write fails partway at a limit of 3.
    const test::FileSizeLimit fullDisk(3);
    EXPECT_FALSE(ftp_->GetFile("remote", "cut"));
  }
  EXPECT_EQ(ftp_->ErrorCode, 12006);
  EXPECT_THAT(Reported(12006), ElementsAre("No such file or directory", "File too large"));
  EXPECT_TRUE(InStep());
}

TEST_F(FtpTransfer, AbortEndsAStalledDownloadAndDeletesOnlyANewFile) {
  On("RETR", Stall);
  ASSERT_TRUE(LogIn());
  for (const bool append : {false, true}) {
    test::WriteFile("local", "old ");
    // Otherwise the second canceller would see the 4 of the first round and abort before any data
    // had come.
    ftp_->BytesTransferred = 0;
    // The jthread joins at the end of each round, so a late Abort cannot leak into the next one.
    const std::jthread canceller([&] {
      EXPECT_TRUE(test::Eventually([&] { return ftp_->BytesTransferred == 4; }));
      ftp_->Abort = true;
    });
    EXPECT_FALSE(ftp_->GetFile("remote", "local", "I", append));
    EXPECT_EQ(ftp_->ErrorCode, 12006);
    // Without append the old content was already replaced, and the partial file is deleted. With
    // append the file stays and keeps what arrived.
    EXPECT_EQ(MemoRead("local"), append ? std::optional("old part") : std::nullopt);
    EXPECT_TRUE(InStep());
  }
  EXPECT_THAT(Reported(12006), ElementsAre("Aborted.", "Aborted."));
}

TEST_F(FtpTransfer, UploadReportsEveryTenthBlockAndFailsWhenAborted) {
  test::WriteFile("local", std::string(25'000, 'x'));
  ftp_->SendBufferSize = 1000;
  // A transfer clears Abort when it starts, so the upload below still completes.
  ftp_->Abort = true;  // too early to count
  ASSERT_TRUE(LogIn());
  EXPECT_TRUE(ftp_->PutFile("local"));
  EXPECT_EQ(ftp_->Response(), "226 25000");
  // 25,000 bytes in blocks of 1000 make 25 blocks; the 10th and the 20th are reported.
  EXPECT_THAT(Reported(12071), ElementsAre("Sent 10000 bytes.", "Sent 20000 bytes."));

  // Abort is set at the first report, after ten blocks, so the server counts 10000 bytes. Its 226
  // does not turn the aborted upload into a success.
  onEvent_ = [&](int event) { ftp_->Abort = event == FTPEvent::Sending; };
  EXPECT_FALSE(ftp_->PutFile("local"));
  EXPECT_THAT(Reported(12005), ElementsAre("Aborted."));
  EXPECT_EQ(ftp_->Response(), "226 10000");
  EXPECT_TRUE(InStep());
}

TEST_F(FtpTransfer, CallbackMayCloseOrThrowAtAnyEvent) {
  ftp_->RecvBufferSize = 4096;
  On("RETR", [](FtpSession& session) {
    session.Reply("150 Here it comes");
    // Data flows in passive mode only. 40,000 bytes in reads of up to 4096 take at least ten
    // reads, which gives the Receiving event a chance to occur.
    if (session.listener) session.OpenData()->Send(std::string(40'000, 'x'));
    session.Reply("226 Done");
  });
  const std::pair<bool, int> cases[] = {{true, FTPEvent::Type},      {true, FTPEvent::Passive},
                                        {true, FTPEvent::Connect},   {true, FTPEvent::Retrieve},
                                        {true, FTPEvent::Receiving}, {false, FTPEvent::Port},
                                        {false, FTPEvent::Accept}};
  for (const auto& [passive, fatal] : cases) {
    SCOPED_TRACE(fatal);
    ftp_->PassiveMode = passive;
    // Logging in may raise some of the same events, so the callback is disarmed until the
    // transfer.
    onEvent_ = nullptr;
    ASSERT_TRUE(LogIn());
    onEvent_ = [&, at = fatal](int event) {
      if (event == at) ftp_->Close();
    };
    EXPECT_FALSE(ftp_->GetFile("remote", "local"));

    onEvent_ = nullptr;
    ASSERT_TRUE(LogIn());
    onEvent_ = [at = fatal](int event) {
      if (event == at) throw std::runtime_error("no");
    };
    EXPECT_THROW(ftp_->GetFile("remote", "local"), std::runtime_error);
    // After the exception the client must not hand out a reply that belongs to the broken
    // transfer.
    EXPECT_FALSE(ftp_->GetResponse());
  }
}

TEST_F(FtpTransfer, PassiveConnectionGoesToTheServerAndLeavesActiveModeAlone) {
  On("PASV", [](FtpSession& session) { session.Reply("227 Passive (127,0,0,9," + session.Listen() + ")"); });
  ASSERT_TRUE(LogIn());
  for (const bool announces : {false, true}) {
    if (announces) ftp_->SetDataPort("192.0.2.7", test::ReservePort());
    const auto port = ftp_->DataPort;
    ftp_->PassiveMode = true;
    EXPECT_TRUE(ftp_->GetFile("a") && ftp_->GetFile("a"));
    EXPECT_EQ(ftp_->DataHost, "127.0.0.9");
    ftp_->PassiveMode = false;
    events_.clear();
    EXPECT_TRUE(ftp_->GetFile("a"));
    EXPECT_EQ(ftp_->DataPort, port);
    // *port is read only in the branch where SetDataPort has set one.
    EXPECT_THAT(Reported(FTPEvent::Command),
                Contains(StartsWith(announces ? "PORT 192,0,2,7," + std::to_string(*port / 256) + ',' +
                                                    std::to_string(*port % 256)
                                              : "PORT 127,0,0,1,")));
  }
}

TEST_F(FtpTransfer, NoCommandFollowsAPassivePortThatIsUseless) {
  const int closed = test::ReservePort();
  test::WriteFile("local", "x");
  ASSERT_TRUE(LogIn());
  // Four numbers instead of six leave no port to connect to.
  On("PASV", "227 Passive (127,0,0,1)");
  EXPECT_FALSE(ftp_->PutFile("local"));
  EXPECT_EQ(ftp_->ErrorCode, 12001);
  // This reply is well formed, but nobody listens on the port, so the error comes from the
  // connection attempt.
  On("PASV", "227 (127,0,0,1," + std::to_string(closed / 256) + ',' + std::to_string(closed % 256) + ')');
  EXPECT_FALSE(ftp_->PutFile("local"));
  EXPECT_EQ(ftp_->ErrorCode, WSAECONNREFUSED);
  // Must come before Commands, which closes the client.
  EXPECT_TRUE(InStep());
  EXPECT_THAT(Commands(), Not(Contains("STOR local")));
}

TEST_F(FtpTransfer, ActivePortTurnsStrangersAway) {
  On("RETR", [](FtpSession& session) {
    // The stranger connects first and stays open while Serve makes the real connection from
    // 127.0.0.1. The client has to drop the one and go on listening for the other.
    const auto stranger = session.OpenData("127.0.0.2");
    stranger->Send("forged");
    session.Serve("content");
  });
  ftp_->PassiveMode = false;
  ASSERT_TRUE(LogIn());
  EXPECT_TRUE(ftp_->GetFile("local"));
  EXPECT_EQ(ReadFile("local"), "content");
}

TEST_F(FtpTransfer, WaitForAnActiveConnectionEndsWithARefusalOrTheTimeOut) {
  ftp_->PassiveMode = false;
  ASSERT_TRUE(LogIn());
  // The 425 arrives while the client waits for a connection, and must end that wait at once.
  On("RETR", "150 Here it comes\r\n425 Cannot connect");
  EXPECT_FALSE(ftp_->GetFile("a"));
  EXPECT_TRUE(InStep());

  // The server confirms, and so gives no reason to stop waiting.
  On("RETR", "150 Here it comes\r\n226 Done");
  ftp_->RecvTimeout(3'600'000);
  const std::jthread clock([](const std::stop_token& stop) {
    // Each poll moves the program's clock on by an hour, so the time-out passes without a real
    // wait. One step would not do, as it could come before the wait begins. The jthread asks for
    // the stop when the test ends.
    EXPECT_TRUE(test::Eventually([&] { return AdvanceClock(3'600'000), stop.stop_requested(); }));
  });
  EXPECT_FALSE(ftp_->GetFile("a"));
  EXPECT_EQ(ftp_->ErrorCode, WSAETIMEDOUT);
  EXPECT_FALSE(FExists("a"));
  EXPECT_TRUE(InStep());
}

TEST_F(FtpTransfer, EndlessListingIsCutOff) {
  On("LIST", [](FtpSession& session) {
    session.Reply("150 Here it comes");
    const auto data = session.OpenData();
    // Send fails only once the client closes the connection, so a client without a limit would
    // never finish this test.
    while (data->Send(std::string(65536, '\n')) > 0) {
    }
    session.Reply("226 Done");
  });
  ASSERT_TRUE(LogIn());
  EXPECT_EQ(ftp_->Directory(), std::nullopt);
  EXPECT_THAT(Reported(12006), ElementsAre("The listing is too long."));
}

TEST_F(FtpTransfer, RefusedProtectionFailsEveryTime) {
  On("PROT", "536 No");
  ASSERT_TRUE(LogInSecurely());
  EXPECT_FALSE(ftp_->GetFile("a"));
  // The second attempt shows that a refused PROT is not taken as settled; no RETR may go out
  // unprotected.
  EXPECT_FALSE(ftp_->GetFile("a"));
  EXPECT_THAT(Commands(), Not(Contains("RETR a")));

  ftp_->SetSSLContext(nullptr);
  // Without a context the same server serves the file in the clear, and SecureDataChannel ends up
  // false.
  EXPECT_TRUE(LogIn() && ftp_->GetFile("a"));
  EXPECT_FALSE(ftp_->SecureDataChannel);
}

TEST_F(FtpTransfer, DataConnectionChecksTheCertificateToo) {
  const auto trust = certificates_.TrustAsSystem();
  On("RETR", [&](FtpSession& session) {
    // Swapped only at RETR, after the handshake of the control connection, so the login succeeds
    // and just the data connection shows the wrong name.
    session.context = test::Certificates::ServerContext(certificates_.wrongName);
    session.Reply("150 Here it comes");
    session.OpenData()->Send("forged");
    session.Reply("226 Done");
  });
  ftp_->SecureDataChannel = true;
  ASSERT_TRUE(ftp_->Connect("ftps://localhost", Port()) && ftp_->Login());
  for (const bool passive : {true, false}) {
    ftp_->PassiveMode = passive;
    EXPECT_FALSE(ftp_->GetFile("a"));
    EXPECT_THAT(Reported(static_cast<int>(ftp_->ErrorCode)),
                Contains(HasSubstr("certificate verify failed")));
    EXPECT_FALSE(FExists("a"));
    EXPECT_TRUE(InStep());
  }
}

TEST_F(FtpTransfer, DataContextWithAServerMethodMakesUsTheTlsServer) {
  On("RETR", [&](FtpSession& session) {
    session.Reply("150 Here it comes");
    // Keeps OpenData from starting a handshake as the server, because SSLConnect below takes the
    // client's part.
    session.isProtected = false;
    const auto data = session.OpenData();
    EXPECT_TRUE(data->SSLConnect(certificates_.ClientContext()));
    data->Send("content");
    data->CloseOrderly(30'000);
    session.Reply("226 Done");
  });
  // The data context is separate from the one that LogInSecurely sets, so the control connection
  // still uses the client's role.
  ftp_->SetDataSSLContext(certificates_.ServerContext()).PassiveMode = false;
  ASSERT_TRUE(LogInSecurely());
  EXPECT_TRUE(ftp_->GetFile("a"));
  EXPECT_EQ(ReadFile("a"), "content");
}

TEST(FtpElapsedTime, CountsAcrossMidnight) {
  const Milliseconds someTime = 1'800'000'000'000;
  SetClock(someTime);
  // Takes the seconds since midnight off the clock and adds one, which gives 00:00:01. A start 600
  // seconds before midnight then lies 600 + 1 = 601 seconds back, where a plain difference would
  // be 1 - 85,800 = -85,799.
  SetClock(someTime - static_cast<Milliseconds>(Seconds() * 1000) + 1000);
  EXPECT_NEAR(__ELAPSEDTIME(86'400 - 600), 601, 60);
}

}  // namespace
}  // namespace quorvel
