#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <utility>

#include "quorvel/foundation/stream.hpp"
#include "quorvel/http/content.hpp"
#include "quorvel/payload/payload.hpp"

#include "http/body_text.hpp"
#include "http/progress.hpp"

namespace quorvel::detail {

/// Where a received body goes: into a file, into a payload or into memory. Unless the body was finished, its
/// files are erased when the sink goes.
class BodySink {
 public:
  /// `file`, if there is one, is open and takes the body whatever its type.
  explicit BodySink(std::shared_ptr<qvStream> file = nullptr) : file_(std::move(file)) {}
  ~BodySink() { Discard(); }
  BodySink(const BodySink&) = delete;
  BodySink& operator=(const BodySink&) = delete;

  /// A body follows; `length` is 0 if that is not known.
  void Begin(std::string_view contentType, std::int64_t length);

  /// Where the next bytes can be received so that `Write` need not copy them; may be empty.
  std::span<char> Space() { return text_.Space(); }

  /// Gives `NeedsMore`, or the failure.
  Progress Write(std::string_view data);

  /// Gives `Complete` and stores the body in `content`, or gives the failure.
  Progress Finish(MessageContent& content);

  /// Erases the files of an unfinished body.
  void Discard();

  bool isPayload() const { return payload_ != nullptr; }
  std::int64_t Size() const { return size_; }

 private:
  void WriteToPayload(std::string_view data);

  std::shared_ptr<qvStream> file_;
  std::shared_ptr<qvPayload> payload_;
  BodyText text_;
  std::int64_t size_ = 0;
  bool begun_ = false;
};

}  // namespace quorvel::detail
