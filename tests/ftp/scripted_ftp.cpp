/*
 * Runs a small FTP server on its own thread beside the client under test. Run accepts one control
 * connection at a time and gives each line to Handle, which picks the handler for its verb;
 * handlers answer with Reply and move data through OpenData. The handlers, the recorded commands
 * and the session count are shared with the test's thread under mutex_.
 */
#include "scripted_ftp.hpp"

#include <utility>

#include "quorvel/host/text.hpp"

#include "support/host.hpp"

namespace quorvel::test {
namespace {

int PortOf(std::string_view command) {
  const std::size_t low = command.rfind(',');
  const std::size_t high = command.rfind(',', low - 1);
  // For "PORT 127,0,0,1,19,137" this gives 19 * 256 + 137 = 5001. The first piece is still
  // "19,137", so IntVal has to stop at the comma.
  return static_cast<int>(text::IntVal(command.substr(high + 1)) * 256 +
                          text::IntVal(command.substr(low + 1)));
}

}  // namespace

void FtpSession::Reply(std::string_view text) const { control->Send(text::Concat(text, text::crlf)); }

std::string FtpSession::Listen() {
  listener = QVSOCKET().New();
  EXPECT_TRUE(listener->Bind("127.0.0.1") && listener->Listen());
  const int port = listener->LocalPort().value();
  return std::to_string(port / 256) + ',' + std::to_string(port % 256);
}

std::shared_ptr<qvSocket> FtpSession::OpenData(const char* from) {
  std::shared_ptr<qvSocket> data;
  // Taking the listener out of the session makes it good for one data connection; without a new
  // PASV, the next call connects to activePort.
  if (const auto waiting = std::exchange(listener, nullptr)) {
    data = waiting->Accept();
  } else {
    data = QVSOCKET().New();
    EXPECT_TRUE(data->Bind(from) && data->Connect("127.0.0.1", activePort));
  }
  // The server takes the accepting side of TLS even where it made the TCP connection itself.
  if (isProtected) data->SSLAccept(context);
  return data;
}

void FtpSession::Serve(std::string_view content) {
  Reply("150 Here it comes");
  const auto data = OpenData();
  const bool sent = data->Send(content) == std::ssize(content);
  // The end of the connection marks the end of the content, so it comes before the final reply.
  data->Close();
  Reply(sent ? "226 Done" : "426 Cut off");
}

std::string ReadAll(qvSocket& socket) {
  std::string all;
  while (const auto piece = socket.Recv(65536)) all += *piece;
  return all;
}

ScriptedFtp::ScriptedFtp() {
  On("", "220 Welcome");
  On("USER", "331 Password, please");
  On("PASS", "230 Come in");
  On("PWD", "257 \"/home\" is where you are");
  for (const char* verb : {"TYPE", "PORT", "PBSZ"}) On(verb, "200 Fine");
  On("PASV", [](FtpSession& session) { session.Reply("227 Passive (127,0,0,1," + session.Listen() + ")."); });
  On("PROT", [](FtpSession& session) {
    session.isProtected = true;
    session.Reply("200 Private");
  });
  On("AUTH", [](FtpSession& session) {
    // This reply must leave before the handshake, as the client still reads plain text here.
    session.Reply("234 Go ahead");
    session.control->SSLAccept(session.context);
  });
  On("QUIT", [](FtpSession& session) { session.control->Close(); });

  ftp_->PassiveMode = true;
  ftp_->SetCallBack([this](int event, const Value& value) {
    events_.emplace_back(event, value);
    if (onEvent_) onEvent_(event);
  });
  EXPECT_TRUE(listener_->Bind("127.0.0.1") && listener_->Listen());
  thread_ = std::thread([this] { Run(); });
}

ScriptedFtp::~ScriptedFtp() {
  // The callback goes first, since onEvent_ may refer to locals of a finished test. Closing the
  // client ends the loop over its lines and closing the listener ends Accept; join would wait
  // forever otherwise.
  ftp_->SetCallBack(nullptr).Close();
  listener_->Close();
  thread_.join();
}

void ScriptedFtp::On(const std::string& verb, Handler handler) {
  const std::lock_guard lock(mutex_);
  handlers_[verb] = std::move(handler);
}

void ScriptedFtp::On(const std::string& verb, const std::string& reply) {
  On(verb, [reply](FtpSession& session) { session.Reply(reply); });
}

bool ScriptedFtp::LogInSecurely() const {
  ftp_->SetSSLContext(certificates_.ClientContext()).SecureDataChannel = true;
  return LogIn();
}

std::vector<std::string> ScriptedFtp::Commands() {
  ftp_->Close();
  // The server may still be reading when Close returns, so the list is complete only once its
  // session has ended.
  EXPECT_TRUE(Eventually([this] {
    const std::lock_guard lock(mutex_);
    return sessions_ == 0;
  }));
  const std::lock_guard lock(mutex_);
  std::erase(commands_, "QUIT");
  return std::exchange(commands_, {});
}

std::vector<std::string> ScriptedFtp::Reported(int event) const {
  std::vector<std::string> values;
  for (const auto& [reported, value] : events_) {
    if (reported == event) values.push_back(Var2Char(value));
  }
  return values;
}

void ScriptedFtp::Run() {
  const auto count = [this](int change) {
    const std::lock_guard lock(mutex_);
    sessions_ += change;
  };
  while (const auto control = listener_->Accept()) {
    count(1);
    control->SetParent(nullptr).TCPNoDelay(true);
    // A new session for each connection means that PROT and PORT do not carry over to the next
    // login.
    FtpSession session{.control = control, .context = certificates_.ServerContext()};
    // The empty line stands for the client's arrival and sends the greeting.
    Handle(session, "");
    while (const auto line = control->RecvLine()) Handle(session, line->substr(0, line->size() - 2));
    count(-1);
  }
}

void ScriptedFtp::Handle(FtpSession& session, const std::string& line) {
  const std::string verb(text::Cut(line, " ").before);
  if (verb == "PORT") {
    session.activePort = PortOf(line);
    // PORT after PASV means active mode, and OpenData would otherwise wait on the old listener.
    session.listener.reset();
  }
  Handler handler = [](FtpSession& unknown) { unknown.Reply("500 What?"); };
  {
    const std::lock_guard lock(mutex_);
    if (!line.empty()) commands_.push_back(line);
    // The handler is copied under the lock and called after it, because a transfer can block for
    // long while the test's thread needs the mutex.
    if (handlers_.contains(verb)) handler = handlers_[verb];
  }
  handler(session);
}

}  // namespace quorvel::test
