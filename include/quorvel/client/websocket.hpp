#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "quorvel/client/http_client.hpp"
#include "quorvel/client/websocket_frame.hpp"

namespace quorvel {

namespace detail {
class WebSocketReader;
}

/// A WebSocket client (RFC 6455) for "ws" and "wss" URLs. The proxy, credentials, TLS context and time-outs
/// are those of `qvHTTPClient`; the transport is always its own. For one thread at a time.
class qvWebSocket : public qvHTTPClient {
 public:
  /// With a `url` it also runs `Open`: see `isConnected`.
  explicit qvWebSocket(const RequestURL& url = {}, const VariableList& headers = {});
  ~qvWebSocket() override;

  /// Connects, in place of a connection that is open, and offers the sub-protocol "chat"; an answer that
  /// names another, or lacks "Upgrade: websocket", is refused. If that fails,
  /// `ErrorSource` tells where, and `HTTPResponse` holds the server's refusal if there was one.
  bool Open(const RequestURL& url = {}, const VariableList& headers = {});
  bool Execute(const RequestURL& url = {}, const VariableList& headers = {}) { return Open(url, headers); }

  /// Sends one `__WEBSOCKETFRAME`. Returns its size, or -1. A frame that cannot go out whole, as when
  /// `SendTimeout` passes, fails the connection: `Socket` is closed with the reason in its `ErrorCode`, and
  /// `ErrorSource` and `ErrorMessage` say so. So does an answer to a ping or a close frame that `Recv` sends,
  /// and `Recv` then gives NIL.
  std::int64_t Send(const Value& data, int opcode = WebSocketOpCode::Text, bool fin = true, bool mask = true);

  /// The next whole message or control frame, as a text, with its kind in `OpCode`. A host value that
  /// `Send` wrote comes as the text frame of its serialised form. A close frame is answered, and ends the
  /// connection.
  ///
  /// Gives "" and no `OpCode` if `RecvTimeout` passes first; the next call goes on where this one stopped.
  /// Gives NIL and no `OpCode`, and closes `Socket`, if the connection has ended; the `ErrorCode` of `Socket`
  /// then tells why. So it does if the peer breaks the protocol, as with a reserved opcode (3 to 7, 11 to
  /// 15), which is answered with the close status 1002 (1007 for a text or close reason that is not UTF-8),
  /// or sends a message larger than `MaxMessageSize`, which is refused with the close status 1009 before
  /// its payload is read; `ErrorSource` and `ErrorMessage` then also say so. Raises no error for what the
  /// peer sends.
  Value Recv();

  /// Sends a close frame, without waiting for the answer, and drops the connection.
  qvWebSocket& Close();

  bool isConnected() const;
  /// Nothing without a `Socket`.
  std::optional<SocketHandle> Handle() const;

  std::optional<int> OpCode;  ///< The `WebSocketOpCode` of what the last `Recv` returned.
  bool AutoPong = true;       ///< `Recv` answers a ping before it returns it.
  /// The bytes that one read asks for. `Open` fits it to the socket.
  std::int64_t RecvBufferSize = 2920;
  std::string Buffer;      ///< What the socket reads into.
  std::string RecvBuffer;  ///< The bytes that have arrived behind the last message.
  /// The largest message that `Recv` takes, in bytes, with all its fragments; one that carries nothing
  /// counts as a byte.
  std::int64_t MaxMessageSize = std::int64_t{64} << 20;
  int ThreadID;  ///< The thread that made the object.

 private:
  enum class Input { Arrived, NotYet, TimedOut, Ended };

  Input ReadMore(qvSocket& socket);
  std::int64_t Write(qvSocket& socket, std::string_view frame);
  Value Deliver(int opcode, std::string payload);
  /// Sends a close frame and drops the connection. False if the frame did not go out whole.
  bool End();
  Value Refuse(qvSocket& socket, ErrorNumber code, std::string reason);

  std::unique_ptr<detail::WebSocketReader> reader_;
};

inline Class<qvWebSocket> QVWEBSOCKET() { return ClassOf<qvWebSocket>(); }

}  // namespace quorvel
