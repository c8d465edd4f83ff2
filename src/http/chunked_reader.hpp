#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "http/progress.hpp"

namespace quorvel::detail {

/// Decodes a chunked body that arrives in slices of any size. It keeps no data, and drops chunk extensions
/// and the trailer.
class ChunkedReader {
 public:
  /// `maxLineBytes` limits each size line, and the trailer as a whole. `isStrict` takes a size line only as
  /// written: hexadecimal digits first, then blanks at most, and a chunk extension after ";".
  explicit ChunkedReader(std::size_t maxLineBytes, bool isStrict = false)
      : maxLineBytes_(maxLineBytes), isStrict_(isStrict) {}

  /// Takes one piece of data or of framing off the front of `input`, and returns it if it is data. Call it
  /// for as long as there is input and it needs more.
  std::string_view Read(std::string_view& input);

  Progress progress() const { return progress_; }

 private:
  enum class State { SizeLine, Data, DataEnd, Trailer };

  std::string_view ReadData(std::string_view& input);
  void ReadDataEnd(std::string_view& input);
  void ReadLine(std::string_view& input);
  void BeginChunk(std::string_view sizeLine);
  void Enter(State state);

  std::size_t maxLineBytes_;
  bool isStrict_;
  Progress progress_ = Progress::NeedsMore;
  State state_ = State::SizeLine;
  std::size_t framingBytes_ = 0;  // taken in this state
  std::string line_;
  std::uint64_t missing_ = 0;  // of the chunk's data
};

}  // namespace quorvel::detail
