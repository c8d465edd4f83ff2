#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "quorvel/host/file.hpp"
#include "quorvel/payload/payload.hpp"

namespace quorvel::detail {

/// A stretch of a body that is written at one go: a whole part, or a chunk of a large file.
struct Piece {
  const PayloadPart& part;
  /// Without its path; "" unless the part names a file. For a part that was received, the name that its
  /// sender gave, if any.
  std::string_view fileName;
  std::int64_t partSize;
  std::int64_t size;
  bool opensBody;
  bool opensPart;
  bool closesPart;
  bool closesBody;
};

/// What a format puts around the bytes of a piece.
struct Frame {
  std::string head;
  std::string tail;
};

/// The handle that the value of a file part holds, if it holds one.
std::optional<FileHandle> HandleOf(const Value& value);

/// True for a part that is written as the `Var2Bin` form of its value, or of its code block's result.
bool IsSerialized(const PayloadPart& part);

/// True if `bytes`, which `body` has just given as its content, stand for a failure: a stream or a payload
/// gives "" for a file that cannot be read.
bool IsFailedRead(Body& body, std::string_view bytes);

/// Goes once through the parts of a payload and cuts them into pieces, which a derived class frames.
class PayloadWriter {
 public:
  explicit PayloadWriter(qvPayload& payload) : payload_(payload) {}
  virtual ~PayloadWriter() = default;

  /// The next piece in its frame; nothing at the end or after a failure.
  std::optional<std::string> Next();

  /// The length of all that `Next` will give, which it is then held to. Call it first, if at all.
  std::optional<std::int64_t> Measure();

  bool Failed() const { return failed_; }

 protected:
  qvPayload& Payload() const { return payload_; }

 private:
  /// The bytes of the part being written. A text stays in the list.
  struct Source {
    std::optional<std::string> rendered;
    File file;
    std::string fileName;
    std::int64_t size = 0;
    std::int64_t chunkSize = 0;  ///< 0 for a part that is one piece.
    std::int64_t offset = 0;
  };

  /// Runs before the first part is looked at.
  virtual void BeginBody() {}
  /// Nothing if the format cannot express the piece.
  virtual std::optional<Frame> FrameOf(const Piece& piece) const = 0;

  std::optional<Piece> PlanPiece();
  std::optional<Source> OpenPart();
  std::optional<Source> OpenFile(const PayloadPart& part) const;
  bool AppendBytes(std::string& out, const Piece& piece);
  void Advance(const Piece& piece);
  std::nullopt_t Fail();

  qvPayload& payload_;
  std::size_t index_ = 0;
  std::optional<Source> source_;
  bool failed_ = false;
  std::map<std::size_t, std::string> measuredParts_;  ///< What objects and blocks gave `Measure`, by index.
  std::optional<std::int64_t> bytesOwed_;             ///< What is left of the measured length.
};

}  // namespace quorvel::detail
