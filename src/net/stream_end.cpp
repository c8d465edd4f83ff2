/*
 * Grades an ended stream from the socket's state and the caller's length check.
 */
#include "net/stream_end.hpp"

#include "quorvel/net/socket.hpp"

namespace quorvel::detail {

StreamEnd JudgeStreamEnd(const qvSocket& socket, bool reachedAnnouncedEnd) {
  // Must come first: over TLS, full length without `Closed` is still `Unconfirmed`.
  if (socket.isSecure() && socket.ErrorCode != SSLStatus::Closed) return StreamEnd::Unconfirmed;
  return reachedAnnouncedEnd ? StreamEnd::Whole : StreamEnd::Short;
}

}  // namespace quorvel::detail
