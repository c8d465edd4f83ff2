#pragma once

#include "payload/writer.hpp"

namespace quorvel::detail {

/// Puts a delimiter and header lines before each part, and the closing delimiter after the last.
class MimeWriter final : public PayloadWriter {
 public:
  using PayloadWriter::PayloadWriter;

 private:
  void BeginBody() override;
  std::optional<Frame> FrameOf(const Piece& piece) const override;
};

}  // namespace quorvel::detail
