/*
 * Finds where replies end in a buffer that grows piece by piece. Feeding resumes the search where
 * it last stopped, and a complete reply halts it until that reply is taken, which starts the
 * search for the next. Overflow is final.
 */
#include "ftp/reply_reader.hpp"

#include "quorvel/host/text.hpp"

namespace quorvel::detail {
namespace {

constexpr std::size_t codeSize = ReplyReader::codeSize;

bool HasMark(std::string_view line, char mark) { return line.size() > codeSize && line[codeSize] == mark; }

bool EndsReply(std::string_view reply, std::size_t lineStart, std::size_t lineEnd) {
  const std::string_view line = reply.substr(lineStart, lineEnd - lineStart);
  // "220 Hi" ends at once, while "220-Hi" runs on until a line such as "220 Ready"; a line
  // starting "230 " in between does not end it.
  if (lineStart == 0) return !HasMark(line, '-');
  return HasMark(line, ' ') && line.starts_with(reply.substr(0, codeSize));
}

}  // namespace

void ReplyReader::Feed(std::string_view bytes) {
  if (state_ == State::Overflowed) return;
  // Waiting until half the buffer is used up keeps the cost of moving the rest down in proportion
  // to the bytes received.
  if (taken_ >= buffer_.size() / 2) {
    buffer_.erase(0, taken_);
    taken_ = 0;
  }
  buffer_ += bytes;
  Scan();
}

std::optional<std::string_view> ReplyReader::Peek() const {
  if (state_ != State::Complete) return std::nullopt;
  return Pending().substr(0, lineStart_ - text::crlf.size());
}

std::optional<std::string> ReplyReader::Take() {
  std::optional<std::string> reply(Peek());
  if (reply) {
    taken_ += lineStart_;
    lineStart_ = searched_ = 0;
    state_ = State::Incomplete;
    Scan();
  }
  return reply;
}

void ReplyReader::Scan() {
  const std::string_view reply = Pending().substr(0, maxSize_);
  while (state_ == State::Incomplete) {
    // The last byte searched may be the first half of a line end.
    const std::size_t lineEnd = reply.find(text::crlf, searched_ > lineStart_ ? searched_ - 1 : lineStart_);
    if (lineEnd == std::string_view::npos) {
      searched_ = reply.size();
      if (reply.size() == maxSize_) state_ = State::Overflowed;
      return;
    }
    if (EndsReply(reply, lineStart_, lineEnd)) state_ = State::Complete;
    lineStart_ = searched_ = lineEnd + text::crlf.size();
  }
}

}  // namespace quorvel::detail
