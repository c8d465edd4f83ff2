// The client's settings and its control connection.

#include "quorvel/ftp/ftp_client.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "quorvel/host/text.hpp"
#include "quorvel/http/uri.hpp"
#include "quorvel/net/socket.hpp"

#include "ftp/reply_reader.hpp"
#include "http/url_parts.hpp"

namespace quorvel {
namespace {

constexpr int plainPort = 21;
constexpr int implicitTlsPort = 990;
constexpr int maxSkippedReplies = 100;
constexpr std::size_t replyPieceSize = 1024;

// Decides both what is masked for the callback and what is held back without TLS, so it ignores
// case as servers do.
bool IsPassword(std::string_view command) { return text::StartsWithNoCase(command, "PASS "); }

}  // namespace

qvFTPClient::qvFTPClient(std::shared_ptr<qvSSLContext> context, std::shared_ptr<qvSSLContext> dataContext)
    : context_(std::move(context)),
      dataContext_(std::move(dataContext)),
      replies_(std::make_unique<detail::ReplyReader>()) {}

qvFTPClient::~qvFTPClient() {
  // Goes first, so that the events which `Close` reports no longer reach the application from a
  // client that is being destroyed.
  callback_.reset();
  Close();
}

qvFTPClient& qvFTPClient::SetCallBack(CallbackTarget target) {
  callback_ = target ? std::make_shared<const CallbackTarget>(std::move(target)) : nullptr;
  return *this;
}

qvFTPClient& qvFTPClient::CallBack(int event, const Value& value) {
  // The copy keeps alive a function that replaces itself.
  if (const auto target = callback_) target->Fire(ftpAppEvent, event, value);
  return *this;
}

// An error code in the socket takes precedence over `code`, but its message is used only if the
// caller gave no text. The resulting code is also the event number that the callback receives.
qvFTPClient& qvFTPClient::SetError(int code, std::optional<std::string> text, const qvSocket* socket) {
  ErrorCode = code;
  if (socket != nullptr && socket->ErrorCode != 0) {
    ErrorCode = socket->ErrorCode;
    if (!text) text = socket->ErrorMessage();
  }
  return CallBack(static_cast<int>(ErrorCode), std::move(text));
}

qvFTPClient& qvFTPClient::SetSSLContext(std::shared_ptr<qvSSLContext> context) {
  context_ = std::move(context);
  // Taking the context away ends the whole client: `Destroy` also drops the callback and the data
  // context.
  return context_ ? *this : Destroy();
}

qvFTPClient& qvFTPClient::SetDataSSLContext(std::shared_ptr<qvSSLContext> context) {
  dataContext_ = std::move(context);
  return dataContext_ ? *this : CloseDataPort();
}

qvFTPClient& qvFTPClient::SetProxy(std::optional<std::string_view> host, int port) {
  // This drops the callback and both contexts as well as the connection, so they have to be set
  // after the proxy.
  Destroy();
  ProxyHost = host ? std::optional(text::Trim(*host)) : std::nullopt;
  ProxyPort = host ? std::optional(port != 0 ? port : plainPort) : std::nullopt;
  return *this;
}

Milliseconds qvFTPClient::RecvTimeout(Milliseconds timeout) {
  recvTimeout_ = timeout;
  ApplyTimeouts();
  return timeout;
}

Milliseconds qvFTPClient::SendTimeout(Milliseconds timeout) {
  sendTimeout_ = timeout;
  ApplyTimeouts();
  return timeout;
}

// Brings sockets that are already open into line with the settings. A zero is passed on here,
// whereas `NewSocket` leaves a new socket's own timeout alone for it.
void qvFTPClient::ApplyTimeouts() const {
  for (qvSocket* socket : {oControl.get(), oData.get(), oTransfer.get()}) {
    if (socket == nullptr) continue;
    socket->RecvTimeout(recvTimeout_);
    socket->SendTimeout(sendTimeout_);
  }
}

std::shared_ptr<qvSocket> qvFTPClient::NewSocket(std::shared_ptr<qvSSLContext> context) const {
  auto socket = QVSOCKET().New(AddressFamily::IPv4, SocketType::Stream, 0, std::move(context));
  socket->TCPNoDelay(true);
  if (recvTimeout_ != 0) socket->RecvTimeout(recvTimeout_);
  if (sendTimeout_ != 0) socket->SendTimeout(sendTimeout_);
  return socket;
}

void qvFTPClient::ParseURL(std::string_view hostOrUrl, int port) {
  // Without "//" a bare host such as "example:2121" would not be parsed as an authority.
  const qvURI uri(text::Concat(text::Contains(hostOrUrl, "//") ? "" : "//", hostOrUrl));
  const std::string_view authority = uri.Authority();
  // Drops any user information: "me@example:2121" leaves "example" and "2121". Without an "@",
  // `rfind` gives `npos`, and adding 1 wraps to 0, which keeps the whole text.
  const auto [host, portText, hasPort] = text::Cut(authority.substr(authority.rfind('@') + 1), ":");
  host_ = text::IsBlank(host) ? "127.0.0.1" : host;
  // A port in the address wins over the argument.
  port_ = hasPort ? detail::PortNumber(portText) : port;

  const bool isFtps = uri.Scheme() == "ftps";
  if ((isFtps || ImplicitSSL) && !context_) context_ = VerifyingClientContext();
  // An explicit "ftp" scheme gets port 21 even with `ImplicitSSL`; 990 needs "ftps" or no scheme
  // at all.
  if (port_ == 0) port_ = ImplicitSSL && (isFtps || uri.Scheme().empty()) ? implicitTlsPort : plainPort;
}

bool qvFTPClient::Connect(AddressNumber host, int port) { return Connect(qvSocket::InetNtoA(host), port); }

bool qvFTPClient::Connect(std::string_view hostOrUrl, int port) {
  Close();
  ParseURL(hostOrUrl, port);
  // Must follow `ParseURL`, which may create the context. From here on `OwesTls` can hold back a
  // password until the connection is secure.
  askedForTls_ = context_ != nullptr;
  auto control = NewSocket(ImplicitSSL ? context_ : nullptr);
  if (!control->Connect(host_, port_)) {
    SetError(FTPEvent::ConnectFailed, {}, control.get());
    return false;
  }
  // `GetResponse` reads from `oControl`, so the socket has to be in place before the greeting is
  // fetched.
  oControl = std::move(control);
  // A server that greets with 421 has turned us away.
  if (!GetResponse(FTPEvent::Connect) || !oControl) return false;
  return !OwesTls() || SSLConnect();
}

bool qvFTPClient::SSLConnect(std::shared_ptr<qvSSLContext> context) {
  if (context) context_ = std::move(context);
  if (!context_) context_ = VerifyingClientContext();
  askedForTls_ = true;
  // Some servers greet in several replies, which then stand before the answer to the first command.
  if (!Ask("AUTH TLS", FTPEvent::Auth) || !SkipReplies("220", FTPEvent::Auth)) return false;
  // The server knows the command but can't serve it at present, so the older AUTH SSL is not
  // tried. Other refusals do lead to it.
  if (responseCode_ == "431") return false;
  return (responseCode_ == "234" || Ask("AUTH SSL", FTPEvent::Auth, "234")) && Handshake();
}

bool qvFTPClient::Handshake() {
  const auto control = oControl;
  if (!control) return false;
  // Anyone on the path can have written what came behind the server's consent.
  *replies_ = detail::ReplyReader();
  if (control->SSLConnect(context_, host_)) return true;
  // Taking the socket out first keeps `Disconnect` from destroying it, as `SetError` still reads
  // its error below.
  oControl.reset();
  Disconnect();
  SetError(FTPEvent::ConnectFailed, {}, control.get());
  return false;
}

// True while TLS has been asked for but the control connection is still plain. `Connect` then
// starts the handshake, and `Admit` refuses PASS.
bool qvFTPClient::OwesTls() const { return askedForTls_ && oControl && !oControl->isSecure(); }

qvFTPClient& qvFTPClient::Close() {
  // `CloseDataPort` locks the same mutex further down, so it has to be one that a thread can lock
  // again.
  const std::lock_guard lock(mutex_);
  // With the socket moved out, `Disconnect` leaves it open for QUIT, and a callback that calls
  // `Close` again finds no connection to close twice.
  const auto control = std::exchange(oControl, nullptr);
  Disconnect();
  if (control) {
    CallBack(FTPEvent::Closing, {});
    CallBack(FTPEvent::Command, "QUIT");
    // If the server has gone, that is no news, and must not replace the reason for closing.
    control->Send("QUIT\r\n");
    control->Destroy();
  }
  return *this;
}

void qvFTPClient::Disconnect() {
  if (const auto control = std::exchange(oControl, nullptr)) control->Destroy();
  CloseDataPort();
  *replies_ = detail::ReplyReader();
  notes_ = {};
}

qvFTPClient& qvFTPClient::Destroy() {
  Close();
  // Only now, since `Close` still reports its events through the callback and may send QUIT over a
  // connection that uses the context.
  callback_.reset();
  if (const auto context = std::exchange(context_, nullptr)) context->Destroy();
  if (const auto context = std::exchange(dataContext_, nullptr)) context->Destroy();
  return *this;
}

// Reports that there is no reply to judge, and returns false.
bool qvFTPClient::LoseReply(int code, std::optional<std::string> text, const qvSocket* socket) {
  response_.clear();
  // Matches none of the codes that the client looks for, so an earlier reply can't pass for the
  // answer to a command that failed.
  responseCode_ = "000";
  SetError(code, std::move(text), socket);
  return false;
}

// Refuses what would be read as more than one command, and a password that would go out unprotected.
bool qvFTPClient::Admit(std::string_view command) {
  using namespace std::string_view_literals;
  // The suffix gives the literal its full length of three; as a plain C string it would end before
  // the NUL.
  if (command.find_first_of("\r\n\0"sv) != std::string_view::npos) {
    return LoseReply(FTPEvent::SendFailed, "A command cannot hold a line end or a NUL.");
  }
  if (IsPassword(command) && OwesTls()) {
    return LoseReply(FTPEvent::SendFailed, "The connection is not secure.");
  }
  return true;
}

bool qvFTPClient::SendCommand(std::string_view command) {
  if (!Admit(command)) return false;
  CallBack(FTPEvent::Command, IsPassword(command) ? "PASS ********" : command);
  // Fetched after the callback, which may have closed the client. The copy then keeps the socket
  // alive during the send.
  const auto control = oControl;
  const std::string line = text::Concat(command, text::crlf);
  NoteCommand(command);
  // A send of only part of the line counts as a failure.
  return (control && control->Send(line) == std::ssize(line)) ||
         LoseReply(FTPEvent::SendFailed, {}, control.get());
}

// Remembers the commands whose answers tell how large the next download is.
void qvFTPClient::NoteCommand(std::string_view command) {
  const std::string_view verb = text::Cut(command, " ").before;
  const bool noted = std::ranges::any_of(std::array{"SIZE", "REST", "TYPE"}, [&](std::string_view name) {
    return text::EqualsNoCase(verb, name);
  });
  // Overwritten by each command, so a reply is never matched with an older one.
  notes_.pendingCommand = noted ? std::string(command) : std::string();
  // Another command, such as CWD or RNTO, may change the file that the name stands for.
  if (!noted) notes_.size.reset();
}

void qvFTPClient::NoteReply() {
  // Cleared as it is read, so that only the first reply after the command counts as its answer.
  const std::string command = std::exchange(notes_.pendingCommand, {});
  const auto [verb, argument, unused] = text::Cut(command, " ");
  const auto number = [](std::string_view digits) { return text::ParseDigits(text::Trim(digits, " \r\n")); };
  if (text::EqualsNoCase(verb, "TYPE")) {
    if (responseCode_ == "200") notes_.type = text::Upper(text::Trim(argument));
  } else if (text::EqualsNoCase(verb, "REST")) {
    // Any answer but 350 means that the next download starts at the beginning.
    notes_.restart = responseCode_ == "350" ? number(argument).value_or(0) : 0;
  } else if (text::EqualsNoCase(verb, "SIZE")) {
    // In type A a server may count the line ends that it would convert.
    const auto size = number(std::string_view(response_).substr(detail::ReplyReader::codeSize));
    // Forgets the former size even if the server refuses. For "SIZE a.bin", the answer "213 1024"
    // then records 1024 for "a.bin".
    notes_.size.reset();
    if (responseCode_ == "213" && size && !notes_.type.starts_with('A')) notes_.size.emplace(argument, *size);
  }
}

bool qvFTPClient::ReceiveMore(qvSocket& control) {
  std::array<char, replyPieceSize> buffer{};
  const auto piece = control.Recv(buffer);
  if (!piece || piece->empty()) return false;
  replies_->Feed(*piece);
  return true;
}

bool qvFTPClient::GetResponse(std::optional<int> event) {
  // The local copy keeps the socket alive if a callback or `Close` empties `oControl` meanwhile.
  const auto control = oControl;
  if (!control) return LoseReply(FTPEvent::ReceiveFailed, "No connection.");
  ErrorCode = 0;

  // Replies that are already buffered are used without touching the socket. The loop also ends
  // when the connection gives no more bytes or the reply grows too long.
  while (!replies_->Peek() && !replies_->isOverflowed() && ReceiveMore(*control)) {
  }
  auto reply = replies_->Take();
  if (!reply) {
    if (replies_->isOverflowed()) {
      LoseReply(FTPEvent::ReceiveFailed, "The reply is too long.");
    } else {
      // Has to come before `Close`, which destroys the socket that holds the error.
      LoseReply(FTPEvent::ReceiveFailed, {}, control.get());
    }
    Close();
    return false;
  }

  response_ = std::move(*reply);
  responseCode_ = response_.substr(0, detail::ReplyReader::codeSize);
  NoteReply();
  // Decided before the callback, which may send commands of its own and so change `responseCode_`.
  const bool isClosing = responseCode_ == "421";
  if (event) CallBack(*event);
  if (isClosing) Close();
  // True means only that a reply came, even if it was 421 and the connection is now closed.
  // Callers judge the code or look at `oControl`.
  return true;
}

// Reads on for as long as the code begins with `prefix`. A server that never stops is left.
bool qvFTPClient::SkipReplies(std::string_view prefix, int event) {
  for (int count = 0; responseCode_.starts_with(prefix); ++count) {
    if (count == maxSkippedReplies) {
      LoseReply(FTPEvent::ReceiveFailed, "Too many replies.");
      Close();
      return false;
    }
    if (!GetResponse(event)) return false;
  }
  return true;
}

// Sends a command and reads a reply. That is read after a failed send too: it may say why the server left.
bool qvFTPClient::Ask(std::string_view command, int event) {
  // `SendCommand` checks this too, but a refused command has to stop here: no reply would come,
  // and `GetResponse` would wait for one.
  if (!Admit(command)) return false;
  const bool sent = SendCommand(command);
  return GetResponse(event) && sent;
}

bool qvFTPClient::Ask(std::string_view command, int event, std::string_view wantedCode) {
  return Ask(command, event) && responseCode_ == wantedCode;
}

}  // namespace quorvel
