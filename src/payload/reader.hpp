#pragma once

#include <optional>
#include <string_view>

#include "quorvel/payload/payload.hpp"

#include "payload/temp_file.hpp"

namespace quorvel::detail {

/// Reads one body, slice by slice, into the part list of a payload. How the body is cut changes nothing.
class PayloadReader {
 public:
  explicit PayloadReader(qvPayload& payload) : payload_(payload) {}
  virtual ~PayloadReader() = default;

  void Read(std::string_view data);
  PayloadStatus Status() const;

 protected:
  qvPayload& Payload() const { return payload_; }

  /// Each marks the body as failed and discards the rest of it. The second deletes `file`, and raises the
  /// error that its last operation had.
  void FailAsMalformed();
  void FailOn(std::optional<TempFile>& file);

  /// Marks the body as malformed and raises an error. Reading goes on only if the error block returns.
  void RaiseMalformed(int code, std::string_view description);

  /// The value of a host-value part. For bytes that are none, the body fails.
  std::optional<Value> RestoreValue(std::string_view bytes);

 private:
  /// Takes what belongs to the current state off the front of `data`, which is not empty.
  virtual void Step(std::string_view& data) = 0;
  virtual bool isComplete() const = 0;

  qvPayload& payload_;
  std::optional<PayloadStatus> failure_;
  bool isDiscarding_ = false;
};

}  // namespace quorvel::detail
