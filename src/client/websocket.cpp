#include "quorvel/client/websocket.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "quorvel/foundation/base64.hpp"
#include "quorvel/host/serialize.hpp"
#include "quorvel/host/thread.hpp"
#include "quorvel/platform/socket_errors.hpp"

#include "client/websocket_reader.hpp"

namespace quorvel {
namespace {

constexpr std::int64_t minReadSize = 10000;
constexpr std::int64_t maxReadSize = 58400;
// How often a non-blocking socket may have nothing, in the middle of a frame, before `Recv` gives up.
constexpr int maxEmptyReads = 3;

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
                                 {"Sec-WebSocket-Protocol", "chat"},
                                 {"Sec-WebSocket-Version", "13"}});
  return headers;
}

bool AcceptsUpgrade(const qvHTTPResponse& response, std::string_view key) {
  const std::string accept = response.SecWebsocketAccept().value_or("");
  return response.StatusCode == HTTPStatus::SwitchingProtocols &&
         text::EqualsNoCase(response.Connection().value_or(""), "upgrade") && !accept.empty() &&
         accept == __WEBSOCKETKEY(key);
}

// Closes the connection, and leaves the reason in the socket. Gives NIL.
Value Abandon(qvSocket& socket, ErrorNumber errorCode) {
  socket.Close();
  socket.ErrorCode = errorCode;
  return {};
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
  *reader_ = {};
  RecvBuffer.clear();
  Transport = HTTPTransport::Socket;
  KeepAlive(true);

  const std::string key = NewKey();
  const auto response = qvHTTPClient::Execute(url, "GET", {}, WithUpgradeHeaders(headers, key));
  if (!response) {
    Destroy();
    return false;
  }
  if (!Socket || !AcceptsUpgrade(*response, key)) {
    SocketError("Server: failed websocket upgrade request");
    return false;
  }

  RecvBuffer = response->TakeRecvBuffer();
  RecvBufferSize = std::clamp(Socket->RecvBufferSize(), minReadSize, maxReadSize);
  Buffer.assign(RecvBufferSize, ' ');
  return true;
}

std::int64_t qvWebSocket::Send(const Value& data, int opcode, bool fin, bool mask) {
  const auto socket = Socket;  // A callback may `Close`.
  return isConnected() ? socket->Send(__WEBSOCKETFRAME(data, opcode, fin, mask)) : -1;
}

Value qvWebSocket::Recv() {
  OpCode.reset();
  const auto socket = Socket;  // A callback may `Close`.
  for (int emptyReads = 0; isConnected();) {
    std::string_view input = RecvBuffer;
    auto message = reader_->Read(input);
    RecvBuffer.erase(0, RecvBuffer.size() - input.size());
    if (message) return Deliver(message->opcode, std::move(message->payload));
    if (reader_->Failed()) return Abandon(*socket, WSAECONNABORTED);

    switch (ReadMore(*socket)) {
      case Input::Arrived: emptyReads = 0; break;
      case Input::NotYet:
        if (reader_->InFrame() && ++emptyReads < maxEmptyReads) break;
        return "";
      case Input::TimedOut: return "";
      case Input::Ended: return Abandon(*socket, socket->ErrorCode);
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
  OpCode = opcode;
  if (opcode == WebSocketOpCode::HostValue) return Bin2Var(payload);
  if (opcode == WebSocketOpCode::Close) Close();
  if (opcode == WebSocketOpCode::Ping && AutoPong) Send(payload, WebSocketOpCode::Pong);
  return payload;
}

qvWebSocket& qvWebSocket::Close() {
  Send("", WebSocketOpCode::Close);
  Destroy();
  return *this;
}

bool qvWebSocket::isConnected() const { return Socket && Socket->Connected && Socket->Handle() != -1; }

std::optional<SocketHandle> qvWebSocket::Handle() const {
  return Socket ? std::optional(Socket->Handle()) : std::nullopt;
}

}  // namespace quorvel
