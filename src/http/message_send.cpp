#include "quorvel/foundation/error_codes.hpp"
#include "quorvel/host/text.hpp"
#include "quorvel/http/message.hpp"
#include "quorvel/net/socket.hpp"
#include "quorvel/payload/payload.hpp"

#include "http/framing.hpp"
#include "net/input_probe.hpp"

namespace quorvel {
namespace {

// Below this size, copying a body behind its head costs less than a second write.
constexpr std::size_t singleWriteLimit = 65536;
// A body that is watched for an early answer goes out in pieces of this size, with a look between them.
constexpr std::size_t watchedPieceSize = 65536;

}  // namespace

std::int64_t qvHTTPMessage::Send() {
  BytesSent = 0;
  endsConnection_ = false;
  std::int64_t result = -1;
  if (const auto socket = Socket.lock()) {
    PrepareHead();
    const auto payload = PayloadToSend();
    if (payload && (payload->ChunkSize > 0 || FindHeader("Transfer-Encoding"))) {
      result = SendStreamed(*socket, *payload);
    } else if (SendWhole(*socket, payload)) {
      result = BytesSent;
    }
  }
  if (result < 0) {
    BytesSent = -1;
    endsConnection_ = true;
  }
  return result;
}

std::int64_t qvHTTPMessage::SendChunk(std::string_view data, std::string_view extension) {
  const auto socket = Socket.lock();
  if (!socket || socket->Handle() == -1) return -1;
  if (isHTTP10() && data.empty()) {
    socket->Close();
    return 0;
  }
  if (!MayHaveBody()) return 0;
  return isHTTP10() ? Transmit(*socket, data) : Transmit(*socket, detail::ChunkText(data, extension));
}

bool qvHTTPMessage::SendWhole(qvSocket& socket, const std::shared_ptr<qvPayload>& payload) {
  std::string storage;
  const auto body = PrepareBody(payload, storage);
  if (!body) return false;
  if (!MayHaveBody()) return Transmit(socket, WriteHead()) >= 0;

  const bool isSmall = body->size() < singleWriteLimit;
  std::string wire = WriteHead(isSmall ? body->size() : 0);
  if (wire.size() + body->size() < singleWriteLimit) return Transmit(socket, wire.append(*body)) >= 0;
  if (Transmit(socket, wire) < 0) return false;
  return onAnswer ? SendWatched(socket, *body) : Transmit(socket, *body) >= 0;
}

// Sends `body` in pieces, up to an answer that ends it.
bool qvHTTPMessage::SendWatched(qvSocket& socket, std::string_view body) {
  while (!body.empty() && GoesOn(socket)) {
    const std::string_view piece = body.substr(0, watchedPieceSize);
    if (Transmit(socket, piece) < 0) return false;
    body.remove_prefix(piece.size());
  }
  return true;
}

std::int64_t qvHTTPMessage::SendStreamed(qvSocket& socket, qvPayload& payload) {
  // Without chunks, a response ends its body by closing the connection. A request still needs that.
  const bool announcesLength = isHTTP10() && !isResponse();
  payload.ClearState();
  const auto length = announcesLength ? payload.Measure() : std::nullopt;
  if (announcesLength && !length) return -1;

  ContentType(payload.MimeType);
  SetHeader("Transfer-Encoding", isHTTP10() ? Value() : "chunked");
  DeriveLength(length);
  if (isHTTP10() && isResponse()) KeepAlive(false);
  if (Transmit(socket, WriteHead()) < 0) return -1;
  if (!MayHaveBody()) return BytesSent;

  const bool sent = SendPieces(socket, payload);
  payload.ClearState();
  if (!sent) return -1;
  if (endsConnection_) return BytesSent;  // the peer has answered: the body stays unfinished
  return announcesLength && !isCancelled ? BytesSent : SendChunk();
}

bool qvHTTPMessage::SendPieces(qvSocket& socket, qvPayload& payload) {
  const RateCheck rate(socket.MinSendRate);
  while (!isCancelled && GoesOn(socket)) {
    const auto piece = payload.Serialize();
    if (!piece) break;
    if (rate.TooSlow(BytesSent)) {
      socket.ErrorCode = TransferError::SendTooSlow;
      return false;
    }
    if (!piece->empty() && SendChunk(*piece) < 0) return false;
  }
  if (!payload.WriteFailed()) return true;
  socket.Close();  // the only way left to tell the peer that the body is not whole
  return false;
}

// False if the peer has answered before the body was sent, and `onAnswer` took that answer as final.
bool qvHTTPMessage::GoesOn(qvSocket& socket) {
  if (!onAnswer || detail::InputProbe::Look(socket) != detail::PendingInput::Data || onAnswer()) return true;
  endsConnection_ = true;
  return false;
}

// Sends all of `data` and counts it. Returns its size, or -1.
std::int64_t qvHTTPMessage::Transmit(qvSocket& socket, std::string_view data) {
  for (std::string_view rest = data; !rest.empty();) {
    const std::int64_t count = socket.Send(rest);
    if (count <= 0) return -1;
    BytesSent += count;
    rest.remove_prefix(count);
  }
  return std::ssize(data);
}

}  // namespace quorvel
