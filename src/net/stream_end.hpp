#pragma once

namespace quorvel {
class qvSocket;
}

namespace quorvel::detail {

/// How a stream that has come to its end compares with what its sender meant to send.
enum class StreamEnd {
  Whole,        ///< It reached the end that was announced, if one was, and its sender ended it.
  Unconfirmed,  ///< It came over TLS and ended without the close notification, so anyone on the path may
                ///< have cut it.
  Short,        ///< Its sender ended it before the end that was announced.
};

/// Judges a stream whose input `socket` has just seen end (`isEndOfStream`). `reachedAnnouncedEnd` is true if
/// the bytes that came reach the end that the sender announced, or if it announced none. Anyone on the path
/// can end a TCP stream early; only TLS's close notification shows that the sender ended it, so an end
/// without one counts as unconfirmed, whatever came before it.
StreamEnd JudgeStreamEnd(const qvSocket& socket, bool reachedAnnouncedEnd);

}  // namespace quorvel::detail
