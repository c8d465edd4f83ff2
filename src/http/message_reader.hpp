#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "quorvel/http/message.hpp"

#include "http/body_sink.hpp"
#include "http/chunked_reader.hpp"
#include "http/framing.hpp"
#include "http/head_reader.hpp"
#include "http/progress.hpp"

namespace quorvel::detail {

/// Fills a message from bytes that arrive in slices of any size. It knows no socket.
///
/// The cuts change one thing only: a response of status 100 is dropped if its slice goes on behind it.
class MessageReader {
 public:
  /// So many responses of status 100 are dropped at most; the next one is the message.
  static constexpr int maxDroppedResponses = 8;

  /// `message` has been reset, and sets the limits. `file`, if there is one, is open and takes the body.
  explicit MessageReader(qvHTTPMessage& message, std::shared_ptr<qvStream> file = nullptr);

  /// Takes the bytes that belong to the message off the front of `input`.
  Progress Read(std::string_view& input);

  /// The input has come to its proper end, which completes a body that has neither a length nor chunks.
  Progress EndOfInput();

  /// Erases the files of an unfinished body now, rather than when the reader goes.
  void Discard() { sink_.Discard(); }

  Progress progress() const { return progress_; }
  bool isInBody() const { return framing_.has_value(); }
  /// True once the head has said that the body runs to the end of the input.
  bool runsToEnd() const { return framing_ && framing_->kind == Framing::Kind::ToEnd; }

  /// Where the next slice is best put, to save a copy; empty if any place is as good.
  std::span<char> Space() { return sink_.Space(); }

  /// Runs when the head of an HTTP/1.1 request that expects "100-continue" has been parsed and found sound,
  /// and its declared length is within the limit, before any of the body is taken.
  std::function<void()> onContinue;

 private:
  Progress ReadHead(std::string_view& input);
  Progress BeginBody();
  Progress MeetExpectation();
  Progress ReadBody(std::string_view& input);
  Progress ReadChunks(std::string_view& input);
  Progress Finish();

  qvHTTPMessage& message_;
  Progress progress_ = Progress::NeedsMore;
  std::uint64_t room_;           // what the message may still grow by
  std::uint64_t headBytes_ = 0;  // taken by the head, with the line ends in front of it
  int droppedResponses_ = 0;
  HeadReader head_;
  std::optional<Framing> framing_;
  ChunkedReader chunks_;
  BodySink sink_;
};

}  // namespace quorvel::detail
