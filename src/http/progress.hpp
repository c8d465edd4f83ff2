#pragma once

namespace quorvel::detail {

/// Where a reader stands. Every state but the first is final.
enum class Progress {
  NeedsMore,
  Complete,
  Malformed,
  HeadTooLarge,
  MessageTooLarge,
  Unwritable,  ///< The body's file could not be written.
  CutShort,    ///< The input ended first.
};

}  // namespace quorvel::detail
