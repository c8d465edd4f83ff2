#include "quorvel/client/websocket.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <utility>

#include "quorvel/foundation/base64.hpp"
#include "quorvel/host/thread.hpp"
#include "quorvel/platform/socket_errors.hpp"

#include "client/diagnostics.hpp"
#include "client/websocket_reader.hpp"
#include "payload/big_endian.hpp"

namespace quorvel {
namespace {

constexpr std::int64_t minReadSize = 10000;
constexpr std::int64_t maxReadSize = 58400;
// How often a non-blocking socket may have nothing, in the middle of a frame, before `Recv` gives up.
constexpr int maxEmptyReads = 3;
// Close statuses.
constexpr std::uint16_t protocolError = 1002;
constexpr std::uint16_t invalidPayload = 1007;
constexpr std::uint16_t messageTooBig = 1009;

// The one sub-protocol that the client offers.
constexpr std::string_view offeredProtocol = "chat";

using Fault = detail::WebSocketReader::Fault;

// Sixteen digits, in Base64: nine of a counter, and seven of the time of day in hundredths.
std::string NewKey() {
  constexpr std::int64_t counterPeriod = 999'999'900;
  static std::atomic<std::int64_t> keysMade = 0;
  const std::int64_t counter = keysMade++ % counterPeriod + 1;
  return QVBASE64ENCODE(text::StrZero(counter, 9) + text::StrZero(std::llround(Seconds() * 100), 7));
}

VariableList WithUpgradeHeaders(VariableList headers, const std::string& key) {
  headers.insert(headers.end(), {{"Accept", {}},
                                 {"Upgrade", "websocket"},
                                 {"Connection", "Upgrade"},
                                 {"Sec-WebSocket-Key", key},
                                 {"Sec-WebSocket-Protocol", std::string(offeredProtocol)},
                                 {"Sec-WebSocket-Version", "13"}});
  return headers;
}

// Why `response` does not accept the upgrade; "" if it does.
std::string RefusalIn(const qvHTTPResponse& response, std::string_view key) {
  std::string status = detail::StatusOf(response);
  if (response.StatusCode != HTTPStatus::SwitchingProtocols) return status;
  if (!text::EqualsNoCase(response.Connection().value_or(""), "upgrade")) {
    return status + " without \"Connection: Upgrade\"";
  }
  if (!text::EqualsNoCase(text::Trim(response.Upgrade().value_or("")), "websocket")) {
    return status + " without \"Upgrade: websocket\"";
  }
  if (const std::string protocol = response.SecWebSocketProtocol().value_or("");
      !text::Trim(protocol).empty() && text::Trim(protocol) != offeredProtocol) {
    return status + " with the Sec-WebSocket-Protocol \"" + protocol + "\", which was not offered";
  }
  const std::string accept = response.SecWebsocketAccept().value_or("");
  if (accept.empty() || accept != __WEBSOCKETKEY(key))
    return status + " without the right Sec-WebSocket-Accept";
  return {};
}

struct Breach {
  std::uint16_t status;  // For the close frame.
  ErrorNumber code;
  std::string reason;
};

// How the client answers frames that break the protocol.
Breach BreachOf(Fault fault) {
  switch (fault) {
    case Fault::Masked: return {protocolError, WSAECONNABORTED, "a frame from the server is masked"};
    case Fault::ReservedBit:
      return {protocolError, WSAECONNABORTED, "a frame sets a reserved bit, and no extension was agreed"};
    case Fault::ReservedOpcode: return {protocolError, WSAECONNABORTED, "a frame has a reserved opcode"};
    case Fault::CloseStatus:
      return {protocolError, WSAECONNABORTED, "a close frame holds no status that may be sent"};
    case Fault::NotUtf8:
      return {invalidPayload, WSAECONNABORTED, "a text message or a close reason is not UTF-8"};
    case Fault::TooBig: return {messageTooBig, WSAEMSGSIZE, "a message is larger than MaxMessageSize"};
    case Fault::None:
    case Fault::Protocol: break;
  }
  return {protocolError, WSAECONNABORTED, "the frames break the WebSocket protocol"};
}

// Why the connection ended inside a message: the socket's failure, or else the server, which closed it there.
// TLS's close notification is no failure, as the end of a TCP stream is not.
std::pair<ErrorNumber, std::string> WhyCutShort(const qvSocket& socket) {
  const ErrorNumber code = socket.ErrorCode;
  if (code != 0 && code != SSLStatus::Closed) return {code, {}};
  return {0, "the server closed the connection in the middle of a message"};
}

// Closes the connection, and leaves the reason in the socket. Gives NIL.
Value Abandon(qvSocket& socket, ErrorNumber errorCode) {
  socket.Close();
  socket.ErrorCode = errorCode;
  return {};
}

// The payload of a close frame: the status, most significant byte first.
std::string CloseStatus(std::uint16_t status) {
  std::string payload;
  detail::AppendBigEndian(payload, status);
  return payload;
}

}  // namespace

qvWebSocket::qvWebSocket(const RequestURL& url, const VariableList& headers)
    : ThreadID(quorvel::ThreadID()), reader_(std::make_unique<detail::WebSocketReader>()) {
  MimeType.clear();
  if (url) Open(url, headers);
}

qvWebSocket::~qvWebSocket() = default;

bool qvWebSocket::Open(const RequestURL& url, const VariableList& headers) {
  Close();
  *reader_ = detail::WebSocketReader();
  RecvBuffer.clear();
  Transport = HTTPTransport::Socket;
  KeepAlive(true);

  const std::string key = NewKey();
  const auto response = qvHTTPClient::Execute(url, "GET", {}, WithUpgradeHeaders(headers, key));
  if (!response) {
    Destroy();
    return false;
  }
  if (std::string refusal = RefusalIn(*response, key); !Socket || !refusal.empty()) {
    if (refusal.empty())
      refusal = detail::StatusOf(*response) + ", and then the server closed the connection";
    SocketError("Server: failed websocket upgrade request", std::move(refusal));
    return false;
  }

  RecvBuffer = response->TakeRecvBuffer();
  RecvBufferSize = std::clamp(Socket->RecvBufferSize(), minReadSize, maxReadSize);
  Buffer.assign(RecvBufferSize, ' ');
  return true;
}

std::int64_t qvWebSocket::Send(const Value& data, int opcode, bool fin, bool mask) {
  const auto socket = Socket;  // A callback may `Close`.
  return isConnected() ? Write(*socket, __WEBSOCKETFRAME(data, opcode, fin, mask)) : -1;
}

std::int64_t qvWebSocket::Write(qvSocket& socket, std::string_view frame) {
  const auto size = std::ssize(frame);
  // A codec's output need not be as long as the frame, and the socket sends that whole or not at all.
  const bool encodes = socket.isEncoded && socket.Encode;
  std::int64_t sent = 0;
  // A socket that does not block may take a part, and is given the rest.
  while (sent < size && isConnected()) {
    const std::int64_t count = socket.Send(frame.substr(static_cast<std::size_t>(sent)));
    if (count < 0 || (count == 0 && !encodes)) break;
    sent = encodes ? size : sent + count;
  }
  if (sent == size) return size;

  // Whatever came after a piece of a frame would be read as a part of it: the stream is lost.
  const ErrorNumber code = socket.ErrorCode != 0 ? socket.ErrorCode.load() : WSAECONNABORTED;
  // A blocking send that fails tells nothing of the part that went out before.
  SetError(
      "Client: send error", code,
      "a frame of " + std::to_string(size) + " bytes could not be sent whole, and the connection is lost");
  Abandon(socket, code);
  return -1;
}

Value qvWebSocket::Recv() {
  OpCode.reset();
  const auto socket = Socket;  // A callback may `Close`.
  for (int emptyReads = 0; isConnected();) {
    std::string_view input = RecvBuffer;
    auto message =
        reader_->Read(input, static_cast<std::uint64_t>(std::max<std::int64_t>(MaxMessageSize, 0)));
    RecvBuffer.erase(0, RecvBuffer.size() - input.size());
    if (message) return Deliver(message->opcode, std::move(message->payload));
    if (reader_->Failed()) {
      auto [status, code, reason] = BreachOf(reader_->Failure());
      if (status == messageTooBig) reason += ", " + std::to_string(MaxMessageSize) + " bytes";
      Send(CloseStatus(status), WebSocketOpCode::Close);
      return Refuse(*socket, code, std::move(reason));
    }

    switch (ReadMore(*socket)) {
      case Input::Arrived: emptyReads = 0; break;
      case Input::NotYet:
        if (reader_->InFrame() && ++emptyReads < maxEmptyReads) break;
        return "";
      case Input::TimedOut: return "";
      case Input::Ended:
        if (reader_->InMessage()) {
          auto [code, reason] = WhyCutShort(*socket);
          return Refuse(*socket, code, std::move(reason));
        }
        return Abandon(*socket, socket->ErrorCode);
    }
  }
  return {};
}

qvWebSocket::Input qvWebSocket::ReadMore(qvSocket& socket) {
  Buffer.resize(std::max<std::int64_t>(RecvBufferSize, 1));
  const auto bytes = socket.Recv(std::span(Buffer));
  if (bytes && !bytes->empty()) {
    RecvBuffer += *bytes;
    return Input::Arrived;
  }
  if (socket.ErrorCode == WSAETIMEDOUT) return Input::TimedOut;
  return bytes ? Input::NotYet : Input::Ended;
}

Value qvWebSocket::Deliver(int opcode, std::string payload) {
  bool answered = true;
  if (opcode == WebSocketOpCode::Close) answered = End();
  if (opcode == WebSocketOpCode::Ping && AutoPong) answered = Send(payload, WebSocketOpCode::Pong) >= 0;
  // An answer that did not go out whole has failed the connection.
  if (!answered) return {};
  OpCode = opcode;
  return payload;
}

qvWebSocket& qvWebSocket::Close() {
  End();
  return *this;
}

bool qvWebSocket::End() {
  const bool sent = Send("", WebSocketOpCode::Close) >= 0;
  Destroy();
  return sent;
}

Value qvWebSocket::Refuse(qvSocket& socket, ErrorNumber code, std::string reason) {
  SetError("Server: invalid message", code, std::move(reason));
  return Abandon(socket, code);
}

bool qvWebSocket::isConnected() const { return Socket && Socket->Connected && Socket->Handle() != -1; }

std::optional<SocketHandle> qvWebSocket::Handle() const {
  return Socket ? std::optional(Socket->Handle()) : std::nullopt;
}

}  // namespace quorvel
