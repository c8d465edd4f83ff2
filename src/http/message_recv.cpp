#include <array>
#include <utility>

#include "quorvel/foundation/dates.hpp"
#include "quorvel/foundation/error_codes.hpp"
#include "quorvel/foundation/errors.hpp"
#include "quorvel/host/text.hpp"
#include "quorvel/http/message.hpp"
#include "quorvel/http/status.hpp"
#include "quorvel/net/socket.hpp"

#include "http/message_reader.hpp"
#include "net/recv_some.hpp"
#include "net/stream_end.hpp"

namespace quorvel {
namespace {

using detail::Progress;

// The place to receive into. Most messages fit the stack; one whose reads fill that gets more room.
class ReadBuffer {
 public:
  std::span<char> Space(std::size_t lastRead) {
    if (!large_ && lastRead == small_.size()) large_ = std::make_unique_for_overwrite<Large>();
    return large_ ? std::span<char>(*large_) : small_;
  }

 private:
  using Large = std::array<char, std::size_t{256} << 10>;

  std::array<char, std::size_t{16} << 10> small_;
  std::unique_ptr<Large> large_;
};

// Some bytes; nothing at the end of the connection, after a failure or after a time-out, which a socket that
// does not block keeps as one that blocks does.
std::optional<std::string_view> ReceiveSome(qvSocket& socket, std::span<char> space) {
  const auto data = detail::RecvSome(socket, space);
  return data && data->empty() ? std::nullopt : data;
}

// Only a body that runs to the end of the connection is complete there, and only if its sender ended it.
bool EndsBody(const qvSocket& socket, const detail::MessageReader& reader) {
  return socket.isEndOfStream() &&
         detail::JudgeStreamEnd(socket, reader.runsToEnd()) == detail::StreamEnd::Whole;
}

void AskForBody(qvSocket& socket) {
  socket.Send(text::Concat("HTTP/1.1 100 Continue\r\nDate: ", QVGMTDATE(), "\r\n\r\n"));
}

void RefuseOversized(qvSocket& socket, std::string_view reason) {
  const bool answered = socket.SendError(reason, HTTPStatus::RequestEntityTooLarge);
  socket.ErrorCode = TransferError::QuotaExceeded;
  socket.Terminated = true;
  if (!answered) __RAISEERROR(TransferError::QuotaExceeded, reason, "Recv");
}

// Tells the peer, where the socket can, why its message was not taken.
void Refuse(qvSocket& socket, Progress failure) {
  const auto answer = [&socket](std::string_view reason, int status) {
    socket.SendError(reason, status);
    socket.Terminated = true;
  };
  switch (failure) {
    case Progress::HeadTooLarge: RefuseOversized(socket, "HTTP header size limit exceeded"); break;
    case Progress::MessageTooLarge: RefuseOversized(socket, "Upload size limit exceeded!"); break;
    case Progress::Malformed: answer("Malformed HTTP message", HTTPStatus::BadRequest); break;
    case Progress::UnsupportedVersion:
      answer("HTTP version not supported", HTTPStatus::HTTPVersionNotSupported);
      break;
    case Progress::ExpectationFailed:
      answer("Expectation not supported", HTTPStatus::ExpectationFailed);
      break;
    case Progress::Unwritable:
      answer("Unable to store the message body", HTTPStatus::InternalServerError);
      break;
    default: break;
  }
}

}  // namespace

bool qvHTTPMessage::Recv(std::optional<std::string_view> file) {
  const auto stream = file ? QVSTREAM().New(*file) : nullptr;
  Reset();
  endsConnection_ = true;  // until the message is complete
  if (stream && stream->Create() < 0) {
    RaiseFileCreateError(stream->Name, "Recv");
    return false;
  }

  const auto socket = Socket.lock();
  detail::MessageReader reader(*this, stream);
  if (socket && !isResponse()) reader.onContinue = [&socket] { AskForBody(*socket); };
  ReadHeldOver(reader);
  if (socket) ReadSocket(reader, *socket);
  if (reader.progress() == Progress::Complete) return true;

  reader.Discard();
  if (socket) Refuse(*socket, reader.progress());
  return false;
}

void qvHTTPMessage::ReadHeldOver(detail::MessageReader& reader) {
  if (heldOver_.empty()) return;
  Timer = QVGETTICKCOUNT();
  // What is left is not moved to the front: that would take quadratic time for a long pipeline.
  std::string bytes = std::exchange(heldOver_, {});
  std::string_view input = std::string_view(bytes).substr(std::exchange(heldOverTaken_, 0));
  if (reader.Read(input) != Progress::Complete || input.empty()) return;
  heldOverTaken_ = bytes.size() - input.size();
  heldOver_ = std::move(bytes);
}

void qvHTTPMessage::ReadSocket(detail::MessageReader& reader, qvSocket& socket) {
  ReadBuffer buffer;
  std::size_t lastRead = 0;
  while (reader.progress() == Progress::NeedsMore) {
    const std::span<char> inPlace = reader.Space();
    auto input = ReceiveSome(socket, inPlace.empty() ? buffer.Space(lastRead) : inPlace);
    if (Timer == 0) Timer = QVGETTICKCOUNT();
    if (!input) {
      if (EndsBody(socket, reader)) reader.EndOfInput();
      return;
    }
    lastRead = input->size();
    BytesReceived += std::ssize(*input);
    if (reader.Read(*input) == Progress::Complete) heldOver_ = *input;
  }
}

}  // namespace quorvel
