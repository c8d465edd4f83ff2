#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "payload/delimiter.hpp"
#include "payload/mime_header.hpp"
#include "payload/reader.hpp"

namespace quorvel::detail {

/// Reads a multipart body. An attachment goes to a temporary file as it arrives, any other part to memory. A
/// part enters the list when the delimiter after it has been read.
class MimeReader final : public PayloadReader {
 public:
  /// Empties the list.
  explicit MimeReader(qvPayload& payload);

 private:
  enum class State { Preamble, Header, Content, Epilogue };

  void Step(std::string_view& data) override;
  bool isComplete() const override;

  void ReadHeaderLine(std::string_view& data);
  void BeginPart();
  void ReadContent(std::string_view& data);
  void FinishFilePart();
  void FinishMemoryPart();
  void AddPart(Value value, int kind);

  State state_ = State::Preamble;
  PreambleScanner preamble_;
  ContentScanner content_;
  std::string block_;  ///< What has followed the last delimiter, until the header is whole.
  MimeHeader header_;
  std::string data_;
  std::optional<TempFile> file_;
  bool hasRoot_ = false;
};

}  // namespace quorvel::detail
