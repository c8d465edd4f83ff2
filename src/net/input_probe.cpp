#include "net/input_probe.hpp"

#include "net/connection.hpp"

namespace quorvel::detail {

PendingInput InputProbe::Look(qvSocket& socket) {
  const auto connection = socket.Current();
  if (!connection) return PendingInput::End;
  if (connection->Buffered() > 0) return PendingInput::Data;
  if (!connection->AwaitInput(platform::Deadline::Now())) return PendingInput::None;
  // Input is ready, so a peek does not wait: it gives a byte, or tells how the stream ended.
  char byte = 0;
  const Transfer peeked = connection->Receive({&byte, 1}, SocketFlag::Peek, nullptr);
  return peeked.count > 0 ? PendingInput::Data : PendingInput::End;
}

}  // namespace quorvel::detail
