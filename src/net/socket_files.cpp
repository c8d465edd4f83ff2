// Files over a socket, through its overridable `Recv` and `Send`.

#include <algorithm>

#include "quorvel/net/socket.hpp"

#include "net/connection.hpp"
#include "net/recv_some.hpp"

namespace quorvel {
namespace {

constexpr std::int64_t smallestPiece = 8192;
constexpr std::int64_t largestRecvPiece = 58400;
// A codec works piece by piece, so a piece should have arrived whole before it is received.
constexpr Milliseconds encodedPieceWait = 200;

// Room for one piece, not cleared.
class PieceBuffer {
 public:
  explicit PieceBuffer(std::int64_t size)
      : size_(size), bytes_(std::make_unique_for_overwrite<Bytes>(size)) {}

  std::span<char> AtMost(std::int64_t count) const {
    return {bytes_.get(), static_cast<std::size_t>(std::min(count, size_))};
  }

 private:
  using Bytes = char[];  // NOLINT(*-avoid-c-arrays): a container would fill it

  std::int64_t size_;
  std::unique_ptr<Bytes> bytes_;
};

// The bytes from the position to the end, or -1.
std::int64_t BytesLeft(File& file) {
  const std::int64_t position = file.Seek(0, File::Origin::Current);
  const std::int64_t size = file.Size();
  return position < 0 || size < 0 ? -1 : std::max<std::int64_t>(size - position, 0);
}

}  // namespace

std::int64_t qvSocket::RecvFile(std::string_view fileName, std::int64_t count, std::int64_t bufferSize) {
  const auto alive = SharedFrom(this);  // a callback may let go of the socket
  File file = File::Create(fileName);
  const std::int64_t written = RecvFile(file.Handle(), count, bufferSize);
  return bytesReceived_ = file.Close() ? written : -1;
}

std::int64_t qvSocket::RecvFile(FileHandle file, std::int64_t count, std::int64_t bufferSize) {
  const auto alive = SharedFrom(this);  // a callback may let go of the socket
  File target = File::Borrow(file);
  if (!target) return bytesReceived_ = -1;
  if (count <= 0) count = std::numeric_limits<std::int64_t>::max();
  if (bufferSize <= 0) bufferSize = std::clamp(RecvBufferSize(), smallestPiece, largestRecvPiece);

  const PieceBuffer buffer(std::min(bufferSize, count));
  const RateCheck rate(MinRecvRate);
  std::int64_t total = 0;
  while (total < count) {
    const auto piece =
        detail::RecvSome(*this, buffer.AtMost(count - total), isEncoded ? encodedPieceWait : 0);
    if (!piece || piece->empty()) break;  // the end, a failure or a time-out
    if (target.Write(*piece) != piece->size()) return bytesReceived_ = -1;
    total += std::ssize(*piece);
    if (total < count && rate.TooSlow(total)) {
      ErrorCode = TransferError::RecvTooSlow;
      break;
    }
  }
  return bytesReceived_ = total;
}

std::int64_t qvSocket::SendFile(std::string_view fileName, std::int64_t count, std::int64_t bufferSize) {
  const File file = File::Open(fileName, FileMode::Read | FileMode::DenyWrite);
  return SendFile(file.Handle(), count, bufferSize);
}

std::int64_t qvSocket::SendFile(FileHandle file, std::int64_t count, std::int64_t bufferSize) {
  const auto alive = SharedFrom(this);  // a callback may let go of the socket
  File source = File::Borrow(file);
  const std::int64_t available = source ? BytesLeft(source) : -1;
  if (available <= 0) return bytesSent_ = available;
  const std::int64_t planned = count > 0 ? std::min(count, available) : available;
  if (bufferSize <= 0) bufferSize = SendBufferSize();

  const PieceBuffer buffer(std::min(bufferSize > 0 ? bufferSize : smallestPiece, planned));
  const RateCheck rate(MinSendRate);
  for (std::int64_t sent = 0; sent < planned;) {
    const std::span<char> piece = buffer.AtMost(planned - sent);
    const std::int64_t read = source.Read(piece);
    if (read != std::ssize(piece)) {
      // Someone cut the file short while it went out: the peer would wait for bytes that never come.
      if (read >= 0) ErrorCode = TransferError::FileEnded;
      return bytesSent_ = -1;
    }
    if (rate.TooSlow(sent)) {
      ErrorCode = TransferError::SendTooSlow;
      return bytesSent_ = -1;
    }
    if (!SendPiece({piece.data(), piece.size()})) return bytesSent_ = -1;
    sent += std::ssize(piece);
  }
  return bytesSent_ = planned;
}

bool qvSocket::SendPiece(std::string_view piece) {
  while (!piece.empty()) {
    // A plain send that does not block takes what fits. One over TLS waits for room itself, and heeds
    // `Terminated` meanwhile.
    if (const auto connection = BlockingMode ? nullptr : Current(); connection && !connection->Session()) {
      platform::Socket& socket = connection->System();
      if (!Succeeded(socket.AwaitRoom())) return false;
    }
    const std::int64_t count = Send(piece);
    if (count == 0) return Succeeded(WSAEINTR);  // a TLS send that `Terminated` stopped before it began
    if (count < 0) return false;
    // The count of an encoded piece says nothing of the bytes that went in, but it is never short.
    piece.remove_prefix(isEncoded ? piece.size() : std::min<std::size_t>(count, piece.size()));
  }
  return true;
}

}  // namespace quorvel
