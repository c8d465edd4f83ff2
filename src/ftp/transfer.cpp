// Listings, downloads and uploads, and the replies around them.

#include <algorithm>
#include <cmath>
#include <utility>

#include "quorvel/ftp/ftp_client.hpp"
#include "quorvel/host/error.hpp"
#include "quorvel/host/text.hpp"
#include "quorvel/net/socket.hpp"
#include "quorvel/platform/socket_errors.hpp"

#include "ftp/reply_texts.hpp"
#include "net/stream_end.hpp"

namespace quorvel {
namespace {

constexpr int receivedBlocksPerReport = 5;
constexpr int sentBlocksPerReport = 10;

// How long a server may take to react when we end a data connection, if there is no `RecvTimeout`.
constexpr Milliseconds defaultPatience = 30'000;

std::vector<char> NewBlock(std::int64_t size) {
  return std::vector<char>(size > 0 ? size : QVTCPWINDOWSIZE());
}

std::string Progress(std::string_view verb, std::int64_t bytes) {
  return text::Concat(verb, " ", std::to_string(bytes), " bytes.");
}

std::string Summary(std::string_view verb, std::int64_t bytes, double seconds) {
  const std::int64_t hundredths = std::llround(seconds * 100);
  return text::Concat(verb, " ", std::to_string(bytes), " bytes in ", std::to_string(hundredths / 100), ".",
                      text::StrZero(hundredths % 100, 2), " seconds.");
}

std::string FileErrorText() { return DosErrorMessage(FError()); }

// Tests false, with the reason in `FError`, unless `handle` is open.
File Borrowed(FileHandle handle) {
  File file = File::Borrow(handle);
  return file.Info() ? std::move(file) : File();
}

}  // namespace

struct qvFTPClient::TransferRequest {
  std::string command;
  std::string_view type;
  int event = 0;
  // Of a download.
  std::string_view remoteName;
  // Our side of the transfer.
  std::function<bool()> moveData;
};

double __ELAPSEDTIME(double start) {
  constexpr double day = 86400;
  const double now = Seconds();
  return now >= start ? now - start : day - start + now;
}

std::optional<std::vector<std::string>> qvFTPClient::Directory(std::string_view mask) {
  std::string listing;
  const std::string command(text::RTrim(text::Concat("LIST ", mask)));
  const bool done = Transfer({command, "A", FTPEvent::List, {}, [&] { return ReceiveTransfer(listing); }});
  return done ? std::optional(detail::SplitListing(listing)) : std::nullopt;
}

bool qvFTPClient::GetFile(std::string_view remoteName, LocalFile target, std::string_view type, bool append) {
  return Transfer({text::Concat("RETR ", remoteName), type, FTPEvent::Retrieve, remoteName,
                   [&] { return ReceiveTransfer(target, append); }});
}

bool qvFTPClient::PutFile(LocalFile source, std::string_view remoteName, std::string_view type, bool append) {
  const auto* name = std::get_if<std::string_view>(&source);
  File file = name != nullptr ? File::Open(*name, FileMode::Read | FileMode::DenyWrite)
                              : Borrowed(std::get<FileHandle>(source));
  // The server empties its file as soon as it has the command.
  if (!file) {
    SetError(FTPEvent::UploadFailed, FileErrorText());
    return false;
  }
  return Transfer({text::Concat(append ? "APPE " : "STOR ", remoteName), type, FTPEvent::Store, {}, [&] {
                     return TransmitFile(file);
                   }});
}

bool qvFTPClient::Transfer(const TransferRequest& request) {
  const std::lock_guard lock(mutex_);
  // A size or a restart that the server has confirmed is for the next transfer only.
  SizeNotes notes;
  notes.size = std::exchange(notes_.size, std::nullopt);
  notes.restart = std::exchange(notes_.restart, 0);
  try {
    // A passive connection is made first: if it fails, the server has no command to answer later.
    const bool done = Admit(request.command) && SetType(request.type) && OpenDataPort() &&
                      ConnectDataPort() && Ask(request.command, request.event) &&
                      FollowReplies(request, notes);
    CloseDataPort();
    return done;
  } catch (...) {
    // The callback threw, and nobody can tell which replies are still to come.
    Disconnect();
    throw;
  }
}

// Goes on from the first reply to the transfer's command.
bool qvFTPClient::FollowReplies(const TransferRequest& request, const SizeNotes& notes) {
  const auto confirmed = [this] { return responseCode_ == "226" || responseCode_ == "250"; };
  if (responseCode_.starts_with('1')) {
    const bool begins = responseCode_ == "125" || responseCode_ == "150";
    expectedSize_ = ExpectedSize(request, notes);
    const bool moved = begins && request.moveData();
    expectedSize_.reset();
    if (moved) return AwaitFinalReply(request.event) && confirmed();
    Resynchronize(request.event);
    return false;
  }
  if (!confirmed()) return false;
  // A server may spare itself the data connection when it has nothing to list. A file needs one.
  if (request.event == FTPEvent::List) return true;
  SetError(request.event == FTPEvent::Store ? FTPEvent::UploadFailed : FTPEvent::DownloadFailed,
           "The server confirmed a transfer that never began.");
  return false;
}

// The bytes that a download must bring at least, if the server has told the size of the file. A file may grow
// meanwhile; but one that the server cut short would otherwise pass for whole. The check is made in type I
// only, since in type A the line ends may be converted on the way.
std::optional<std::int64_t> qvFTPClient::ExpectedSize(const TransferRequest& request,
                                                      const SizeNotes& notes) const {
  if (request.event != FTPEvent::Retrieve || !text::EqualsNoCase(text::Trim(request.type), "I")) return {};
  std::optional<std::int64_t> size = detail::AnnouncedSize(response_, request.remoteName);
  if (!size && notes.size && notes.size->first == request.remoteName) size = notes.size->second;
  // After a REST the data begins at that offset. Taking it off asks for no more than comes, whether the
  // server announces the whole file or only what is left.
  if (!size || *size <= notes.restart) return {};
  return *size - notes.restart;
}

bool qvFTPClient::AwaitFinalReply(int event) { return GetResponse(event) && SkipReplies("1", event); }

// Takes the final reply of a transfer that failed here, so that the next command reads its own. If the reply
// does not come, the connection is closed. `ErrorCode` keeps the first reason.
void qvFTPClient::Resynchronize(int event) {
  CloseDataPort();
  if (!oControl) return;
  const ErrorNumber reason = ErrorCode;
  if (recvTimeout_ <= 0) oControl->RecvTimeout(defaultPatience);
  AwaitFinalReply(event);
  ApplyTimeouts();
  if (reason != 0) ErrorCode = reason;
}

bool qvFTPClient::ReceiveTransfer(const LocalFile& target, bool append) {
  if (!GetTransferSocket(FTPEvent::DownloadFailed)) return false;
  const auto connection = oTransfer;
  const auto* name = std::get_if<std::string_view>(&target);
  const bool creates = name != nullptr && !(append && FInfo(*name));
  const auto open = creates ? File::Create : File::Append;
  File file = name != nullptr ? open(*name, FileAttribute::Normal) : Borrowed(std::get<FileHandle>(target));
  if (!file) return Conclude(Outcome::LocalFailure, FTPEvent::DownloadFailed, *connection, FileErrorText());

  Outcome outcome =
      ReceiveBlocks(*connection, [&](std::string_view block) { return file.Write(block) == block.size(); });
  // Some file systems tell of a failed write only on closing.
  if (outcome == Outcome::Complete && !file.Close()) outcome = Outcome::LocalFailure;
  std::string reason = FileErrorText();
  if (outcome == Outcome::Aborted && creates && FExists(*name)) FErase(*name);
  return Conclude(outcome, FTPEvent::DownloadFailed, *connection, std::move(reason));
}

bool qvFTPClient::ReceiveTransfer(std::string& listing) {
  if (!GetTransferSocket(FTPEvent::DownloadFailed)) return false;
  const auto connection = oTransfer;
  std::size_t size = 0;
  const Outcome outcome = ReceiveBlocks(*connection, [&](std::string_view block) {
    size += block.size() + std::ranges::count(block, '\n') * sizeof(std::string);
    if (size > maxListingSize) return false;
    listing += block;
    return true;
  });
  return Conclude(outcome, FTPEvent::DownloadFailed, *connection, "The listing is too long.");
}

// The server, which has sent it all, still confirms data that someone on the path cut short; and data that it
// cut itself would pass for whole unless it had announced the size.
qvFTPClient::Outcome qvFTPClient::HowDataEnded(const qvSocket& connection) const {
  const bool reachedSize = !expectedSize_ || BytesTransferred >= *expectedSize_;
  switch (detail::JudgeStreamEnd(connection, reachedSize)) {
    case detail::StreamEnd::Whole: return Outcome::Complete;
    case detail::StreamEnd::Unconfirmed: return Outcome::CutOff;
    case detail::StreamEnd::Short: break;
  }
  return Outcome::Short;
}

qvFTPClient::Outcome qvFTPClient::ReceiveBlocks(qvSocket& connection,
                                                const std::function<bool(std::string_view)>& store) {
  std::vector<char> buffer = NewBlock(RecvBufferSize);
  for (std::int64_t blocks = 1; AwaitData(connection, Deadline()); ++blocks) {
    const auto block = connection.Recv(buffer);
    if (connection.isEndOfStream()) return HowDataEnded(connection);
    if (!block || block->empty()) return Outcome::ConnectionFailed;
    if (!store(*block)) return Outcome::LocalFailure;
    BytesTransferred += std::ssize(*block);
    if (blocks % receivedBlocksPerReport == 0) ReportProgress(FTPEvent::Receiving, "Received");
  }
  return Abort ? Outcome::Aborted : Outcome::ConnectionFailed;
}

bool qvFTPClient::TransmitFile(File& source) {
  if (!GetTransferSocket(FTPEvent::UploadFailed)) return false;
  const auto connection = oTransfer;
  Outcome outcome = SendBlocks(*connection, source);
  std::string reason = FileErrorText();
  if (outcome == Outcome::Complete) {
    // A server that is merely slow to close still has its final reply to tell how it went.
    const bool closed = connection->CloseOrderly(recvTimeout_ > 0 ? recvTimeout_ : defaultPatience);
    if (!closed && connection->ErrorCode != WSAETIMEDOUT) outcome = Outcome::ConnectionFailed;
  }
  return Conclude(outcome, FTPEvent::UploadFailed, *connection, std::move(reason));
}

qvFTPClient::Outcome qvFTPClient::SendBlocks(qvSocket& connection, File& source) {
  std::vector<char> buffer = NewBlock(SendBufferSize);
  for (std::int64_t blocks = 1; !Abort; ++blocks) {
    const std::int64_t size = source.Read(buffer);
    if (size < 0) return Outcome::LocalFailure;
    if (size > 0 && connection.Send({buffer.data(), static_cast<std::size_t>(size)}) != size) {
      return Outcome::ConnectionFailed;
    }
    BytesTransferred += size;
    if (size < std::ssize(buffer)) return Outcome::Complete;
    if (blocks % sentBlocksPerReport == 0) ReportProgress(FTPEvent::Sending, "Sent");
  }
  return Outcome::Aborted;
}

void qvFTPClient::ReportProgress(int event, std::string_view verb) {
  elapsedTime_ = __ELAPSEDTIME(startTime_);
  if (callback_) CallBack(event, Progress(verb, BytesTransferred));
}

// Reports how our side of a transfer ended, and closes the data connection. `failure` tells the direction.
bool qvFTPClient::Conclude(Outcome outcome, int failure, const qvSocket& connection,
                           std::string localReason) {
  elapsedTime_ = __ELAPSEDTIME(startTime_);
  // Closing clears the socket's code.
  if (outcome == Outcome::ConnectionFailed) SetError(failure, {}, &connection);
  CloseDataPort();
  if (outcome == Outcome::Aborted) SetError(failure, "Aborted.");
  if (outcome == Outcome::CutOff) SetError(failure, "The data ended without a TLS close notification.");
  if (outcome == Outcome::Short) {
    SetError(failure, text::Concat("The data ended after ", std::to_string(BytesTransferred), " of ",
                                   std::to_string(expectedSize_.value_or(0)), " bytes."));
  }
  if (outcome == Outcome::LocalFailure) SetError(failure, std::move(localReason));
  if (outcome != Outcome::Complete) return false;

  if (failure == FTPEvent::UploadFailed) {
    CallBack(FTPEvent::Sent, Summary("Sent", BytesTransferred, elapsedTime_));
  } else if (BytesTransferred > 0) {
    CallBack(FTPEvent::Received, Summary("Received", BytesTransferred, elapsedTime_));
  } else {
    SetError(failure);  // nothing came, and the final reply says whether that is all
  }
  return true;
}

}  // namespace quorvel
