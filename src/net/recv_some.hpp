#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "quorvel/host/clock.hpp"

namespace quorvel {
class qvSocket;
}

namespace quorvel::detail {

/// The socket's `Recv` for a caller that waits for data: what it gives, but never the "" of a socket that
/// does not block and has nothing yet. Such a socket waits for input instead, until `RecvTimeout` has passed
/// without data, and then times out as one that blocks does: "" with `WSAETIMEDOUT` over TLS, and otherwise
/// nothing, with that failure reported.
std::optional<std::string_view> RecvSome(qvSocket& socket, std::span<char> buffer, Milliseconds wait = 0);

}  // namespace quorvel::detail
