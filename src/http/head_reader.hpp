#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "http/progress.hpp"

namespace quorvel::detail {

/// Finds the end of a message head in bytes that arrive in slices of any size. Line ends in front of the head
/// are skipped, but count towards the limit.
class HeadReader {
 public:
  explicit HeadReader(std::size_t maxBytes) : room_(maxBytes) {}

  /// Takes the bytes that belong to the head off the front of `input`.
  Progress Read(std::string_view& input);

  /// The complete head, with its empty line. If it came in one slice, this points into that slice.
  std::string_view Head() const { return head_; }

 private:
  std::size_t room_;
  std::string collected_;
  std::string_view head_;
};

}  // namespace quorvel::detail
