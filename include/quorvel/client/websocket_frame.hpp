#pragma once

#include <string>
#include <string_view>

#include "quorvel/host/value.hpp"

// The wire pieces of the WebSocket protocol (RFC 6455) that clients and servers share. Thread-safe.

namespace quorvel {

/// The kinds of frame.
struct WebSocketOpCode {
  enum : int {
    Continuation = 0,
    Text = 1,
    Binary = 2,
    HostValue = 7,  ///< Asks for the data to be serialised; what goes out is a text frame.
    Close = 8,
    Ping = 9,
    Pong = 10,
  };
};

/// One frame. `fin` marks the last frame of a message; a client masks its frames and a server does not.
/// Data that is no text, and any data with `WebSocketOpCode::HostValue`, travels as its `Var2Bin` form in a
/// single text frame, whatever `opcode` and `fin` say.
std::string __WEBSOCKETFRAME(const Value& data, int opcode = WebSocketOpCode::Text, bool fin = true,
                             bool mask = true);

/// The `Sec-WebSocket-Accept` value that answers the `Sec-WebSocket-Key` value `key`.
std::string __WEBSOCKETKEY(std::string_view key);

}  // namespace quorvel
