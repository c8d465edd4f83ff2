#pragma once

#include "payload/writer.hpp"

namespace quorvel::detail {

/// Makes a DIME record of each piece.
class DimeWriter final : public PayloadWriter {
 public:
  using PayloadWriter::PayloadWriter;

 private:
  std::optional<Frame> FrameOf(const Piece& piece) const override;
};

}  // namespace quorvel::detail
