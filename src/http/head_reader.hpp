#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

#include "http/progress.hpp"

namespace quorvel::detail {

/// Finds the end of a message head in bytes that arrive in slices of any size. Line ends in front of the head
/// are skipped, but count towards the limit. A head may also end in a bare LF, as its lines may: whether
/// they form a sound head is for its parser to tell.
class HeadReader {
 public:
  /// A request's head must begin with a method.
  explicit HeadReader(std::size_t maxBytes, bool isRequest = false)
      : room_(maxBytes), isRequest_(isRequest) {}

  /// Takes the bytes that belong to the head off the front of `input`. `Malformed` as soon as the start line
  /// has a byte that no start line may have, so that bytes of another protocol need not fill the head first.
  Progress Read(std::string_view& input);

  /// The complete head, with its empty line. If it came in one slice, this points into that slice.
  std::string_view Head() const { return head_; }

 private:
  bool StartLineMayBeSound(std::string_view head);
  static std::pair<std::size_t, std::size_t> FindEnd(std::string_view seen, std::size_t from);

  std::size_t room_;
  bool isRequest_;
  std::string collected_;
  std::string_view head_;
  std::size_t checked_ = 0;  // of the start line
  bool isInMethod_ = true;
  bool hasMethod_ = false;
  bool hasStartLine_ = false;
};

}  // namespace quorvel::detail
