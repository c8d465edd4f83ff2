#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace quorvel::detail {

/// Collects a body in memory. It never reserves more than a small multiple of what has arrived, whatever
/// length the peer announced.
class BodyText {
 public:
  /// The announced length, which lets the buffer end at exactly that size after few moves.
  void Expect(std::size_t length) { expected_ = length; }

  /// Room behind the text for the next bytes of the expected length; empty if too few are missing for that to
  /// pay. Bytes that were received there need no copy in `Append`.
  std::span<char> Space();

  void Append(std::string_view data);
  std::string Take();

 private:
  void Reserve(std::size_t needed);

  std::string buffer_;  // the text, and behind it what `Space` gave out
  std::size_t size_ = 0;
  std::size_t expected_ = 0;
};

}  // namespace quorvel::detail
