#include "http/body_sink.hpp"

#include "quorvel/host/error.hpp"
#include "quorvel/host/text.hpp"

namespace quorvel::detail {
namespace {

// Null unless the type is that of a body of parts, with all that it takes to read them.
std::shared_ptr<qvPayload> PayloadFor(std::string_view contentType) {
  if (!text::ContainsNoCase(contentType, "multipart/") && !text::ContainsNoCase(contentType, "/dime")) {
    return nullptr;
  }
  auto payload = QVPAYLOAD().New(contentType);
  return payload->Format == PayloadFormat::None ? nullptr : payload;
}

}  // namespace

// A body of parts that the peer sent in bad form fails the message, as any other malformed message does: it
// is no runtime error of this program. A temporary file that cannot be written still is one.
void BodySink::WriteToPayload(std::string_view data) {
  const ErrorHandler outer = ErrorBlock();
  const ErrorBlockScope scope([this, &outer](const Error& error) {
    if (payload_->ReadStatus() == PayloadStatus::Malformed) return;
    outer(error);
  });
  payload_->Write(data);
}

void BodySink::Discard() {
  if (file_ && FExists(file_->Name)) file_->Erase();  // a device or a pipe stays
  if (payload_) payload_->Erase();
  file_ = nullptr;
  payload_ = nullptr;
}

void BodySink::Begin(std::string_view contentType, std::int64_t length) {
  begun_ = true;
  if (file_) {
    file_->MimeType = contentType;
    return;
  }
  payload_ = PayloadFor(contentType);
  if (!payload_) text_.Expect(length);
}

Progress BodySink::Write(std::string_view data) {
  size_ += std::ssize(data);
  if (file_) return file_->Write(data) == data.size() ? Progress::NeedsMore : Progress::Unwritable;
  if (!payload_) {
    text_.Append(data);
    return Progress::NeedsMore;
  }
  WriteToPayload(data);
  switch (payload_->ReadStatus()) {
    case PayloadStatus::Malformed: return Progress::Malformed;
    case PayloadStatus::FileError: return Progress::Unwritable;
    default: return Progress::NeedsMore;
  }
}

Progress BodySink::Finish(MessageContent& content) {
  if (file_) {
    if (!file_->Close()) return Progress::Unwritable;
    const auto file = std::exchange(file_, nullptr);
    if (begun_) content = file;
  } else if (payload_) {
    // Parts that break off would otherwise pass for all that was sent.
    if (size_ > 0 && payload_->ReadStatus() != PayloadStatus::Complete) return Progress::Malformed;
    payload_->Close();
    content = std::exchange(payload_, nullptr);
  } else {
    content = text_.Take();
  }
  return Progress::Complete;
}

}  // namespace quorvel::detail
