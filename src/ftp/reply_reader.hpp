#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace quorvel::detail {

/// Cuts the bytes of a control connection into replies, in linear time and however they were sliced. A reply
/// is one line, or else runs from "xyz-" to the line that begins with "xyz ". Lines end with CR LF.
class ReplyReader {
 public:
  static constexpr std::size_t defaultMaxSize = std::size_t{1} << 20;
  static constexpr std::size_t codeSize = 3;

  /// `maxSize` bounds a reply with its line ends.
  explicit ReplyReader(std::size_t maxSize = defaultMaxSize) : maxSize_(maxSize) {}

  /// Memory stays bounded for a caller that feeds only while there is no reply to take.
  void Feed(std::string_view bytes);

  /// The oldest reply, without its last line end, if all of it is there. Valid until the reader changes.
  std::optional<std::string_view> Peek() const;
  /// The same, and moves on to the next.
  std::optional<std::string> Take();

  /// True once the oldest reply is known to be too long. Nothing more comes out of the reader.
  bool isOverflowed() const { return state_ == State::Overflowed; }

 private:
  enum class State { Incomplete, Complete, Overflowed };

  std::string_view Pending() const { return std::string_view(buffer_).substr(taken_); }
  void Scan();

  std::size_t maxSize_;
  std::string buffer_;
  std::size_t taken_ = 0;  // the bytes of buffer_ that belong to earlier replies
  State state_ = State::Incomplete;
  // Both count from the start of the oldest reply.
  std::size_t lineStart_ = 0;
  std::size_t searched_ = 0;
};

}  // namespace quorvel::detail
