#include "http/message_reader.hpp"

#include <algorithm>
#include <limits>
#include <utility>

#include "quorvel/host/text.hpp"
#include "quorvel/http/response.hpp"

#include "http/head_syntax.hpp"

namespace quorvel::detail {
namespace {

std::size_t HeadLimit(const qvHTTPMessage& message) {
  return std::max<std::int64_t>(message.MaxHeaderBytes, 0);
}

bool IsSupportedVersion(std::string_view version) { return version == "1.0" || version == "1.1"; }

bool IsContinue(const qvHTTPMessage& message) {
  const auto* response = dynamic_cast<const qvHTTPResponse*>(&message);
  return response && response->StatusCode == HTTPStatus::Continue;
}

}  // namespace

MessageReader::MessageReader(qvHTTPMessage& message, std::shared_ptr<qvStream> file)
    : message_(message),
      room_(message.MaxMessageBytes > 0 ? message.MaxMessageBytes : std::numeric_limits<std::int64_t>::max()),
      head_(HeadLimit(message), !message.isResponse()),
      chunks_(HeadLimit(message), !message.isResponse()),
      sink_(std::move(file)) {}

Progress MessageReader::Read(std::string_view& input) {
  std::string_view allowed = input.substr(0, room_);
  const std::size_t offered = allowed.size();
  while (progress_ == Progress::NeedsMore && !allowed.empty()) {
    progress_ = isInBody() ? ReadBody(allowed) : ReadHead(allowed);
  }
  const std::size_t taken = offered - allowed.size();
  input.remove_prefix(taken);
  room_ -= taken;
  if (progress_ == Progress::NeedsMore && !input.empty()) progress_ = Progress::MessageTooLarge;
  return progress_;
}

Progress MessageReader::EndOfInput() {
  if (progress_ == Progress::NeedsMore) {
    progress_ = runsToEnd() ? Finish() : Progress::CutShort;
  }
  return progress_;
}

Progress MessageReader::ReadHead(std::string_view& input) {
  const std::size_t offered = input.size();
  const Progress progress = head_.Read(input);
  headBytes_ += offered - input.size();
  if (progress != Progress::Complete) return progress;
  message_.ParseHeader(head_.Head());
  if (message_.malformedHead_) return Progress::Malformed;
  if (!message_.isResponse() && !IsSupportedVersion(message_.HTTPVersion))
    return Progress::UnsupportedVersion;

  if (!input.empty() && droppedResponses_ < maxDroppedResponses && IsContinue(message_)) {
    ++droppedResponses_;
    head_ = HeadReader(HeadLimit(message_));
    return Progress::NeedsMore;
  }
  return BeginBody();
}

Progress MessageReader::BeginBody() {
  MessageRole role = MessageRole::Request;
  if (message_.isResponse()) {
    role = message_.MayHaveBody() ? MessageRole::Response : MessageRole::BodilessResponse;
  }
  framing_ = DecideFraming(message_, role);
  if (!framing_) return Progress::Malformed;
  // A body that cannot fit is refused before the client is asked to send it.
  if (message_.MaxMessageBytes > 0 && framing_->kind == Framing::Kind::Length && framing_->length > 0 &&
      static_cast<std::uint64_t>(framing_->length) > message_.MaxMessageBytes - headBytes_) {
    return Progress::MessageTooLarge;
  }
  if (!message_.isResponse()) {
    if (const Progress progress = MeetExpectation(); progress != Progress::NeedsMore) return progress;
  }

  if (framing_->kind == Framing::Kind::Length && framing_->length == 0) return Finish();
  sink_.Begin(message_.FindHeader("Content-Type").value_or(""), framing_->length);
  return Progress::NeedsMore;
}

// "100-continue" is the only expectation that can be met. A client of HTTP/1.0 may not wait for the interim
// response that it asks for, so it is not sent one.
Progress MessageReader::MeetExpectation() {
  std::string_view expectations = message_.FindHeader("Expect").value_or("");
  bool expectsContinue = false;
  while (!expectations.empty()) {
    const std::string_view item = TakeListItem(expectations);
    if (item.empty()) continue;
    if (!text::EqualsNoCase(item, "100-continue")) return Progress::ExpectationFailed;
    expectsContinue = true;
  }
  if (expectsContinue && !message_.isHTTP10() && onContinue) onContinue();
  return Progress::NeedsMore;
}

Progress MessageReader::ReadBody(std::string_view& input) {
  if (framing_->kind == Framing::Kind::Chunked) return ReadChunks(input);
  if (framing_->kind == Framing::Kind::ToEnd) return sink_.Write(std::exchange(input, {}));

  const std::string_view data = text::Take(input, framing_->length - sink_.Size());
  const Progress written = sink_.Write(data);
  return written == Progress::NeedsMore && sink_.Size() == framing_->length ? Finish() : written;
}

Progress MessageReader::ReadChunks(std::string_view& input) {
  if (const std::string_view data = chunks_.Read(input); !data.empty()) return sink_.Write(data);
  if (chunks_.progress() != Progress::Complete) return chunks_.progress();
  message_.SetHeader("Transfer-Encoding", {});
  message_.DeriveLength(sink_.Size());
  return Finish();
}

Progress MessageReader::Finish() {
  const Progress progress = sink_.Finish(message_.Content);
  if (framing_->length > 0) message_.DeriveLength(framing_->length);
  if (progress == Progress::Complete) message_.endsConnection_ = framing_->endsConnection;
  return progress;
}

}  // namespace quorvel::detail
