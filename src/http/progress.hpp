#pragma once

namespace quorvel::detail {

/// Where a reader stands. Every state but the first is final.
enum class Progress {
  NeedsMore,
  Complete,
  Malformed,
  UnsupportedVersion,  ///< A request of an HTTP version other than 1.0 and 1.1.
  ExpectationFailed,   ///< A request expects what cannot be given.
  HeadTooLarge,
  MessageTooLarge,
  Unwritable,  ///< The body's file could not be written.
  CutShort,    ///< The input ended first.
};

}  // namespace quorvel::detail
