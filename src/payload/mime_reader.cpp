#include "payload/mime_reader.hpp"

#include <algorithm>
#include <utility>

#include "quorvel/foundation/base64.hpp"
#include "quorvel/host/text.hpp"

#include "payload/quoted_printable.hpp"

namespace quorvel::detail {
namespace {

constexpr std::string_view closingMark = "--";

// True if the text after a delimiter makes it the closing one, whatever may follow.
bool IsClosing(std::string_view afterDelimiter) {
  return afterDelimiter.size() > closingMark.size() && afterDelimiter.starts_with(closingMark) &&
         text::IsBlank(afterDelimiter.substr(closingMark.size(), 1));
}

}  // namespace

MimeReader::MimeReader(qvPayload& payload)
    : PayloadReader(payload), preamble_(payload.MimeBoundary), content_(payload.MimeBoundary) {
  payload.List.clear();
  if (!IsUsableBoundary(payload.MimeBoundary)) FailAsMalformed();
}

void MimeReader::Step(std::string_view& data) {
  switch (state_) {
    case State::Preamble:
      if (preamble_.Skip(data)) state_ = State::Header;
      break;
    case State::Header: ReadHeaderLine(data); break;
    case State::Content: ReadContent(data); break;
    case State::Epilogue: data = {}; break;
  }
}

bool MimeReader::isComplete() const { return state_ == State::Epilogue || block_ == closingMark; }

void MimeReader::ReadHeaderLine(std::string_view& data) {
  const std::size_t room = qvPayload::maxPartHeaderBytes - block_.size();
  if (room == 0) {
    FailAsMalformed();
    return;
  }
  block_ += text::Take(data, std::min(data.find('\n'), room - 1) + 1);
  if (IsClosing(block_)) {
    state_ = State::Epilogue;
  } else if (block_.ends_with("\r\n\r\n")) {
    BeginPart();
  }
}

void MimeReader::BeginPart() {
  // The first line is the rest of the delimiter's.
  header_ = MimeHeader::Parse(text::Cut(block_, "\n").after);
  block_.clear();
  content_.BeginPart();
  state_ = State::Content;
  if (header_.isAttachment() && !file_.emplace().Create()) FailOn(file_);
}

void MimeReader::ReadContent(std::string_view& data) {
  const auto [content, partEnds] = content_.Scan(data);
  if (partEnds) state_ = State::Header;
  if (!file_) {
    data_ += content;
    if (partEnds) FinishMemoryPart();
  } else if (!file_->Write(content) || (partEnds && !file_->Close())) {
    FailOn(file_);
  } else if (partEnds) {
    FinishFilePart();
  }
}

void MimeReader::FinishFilePart() {
  AddPart(file_->Name(), PartKind::File);
  file_->Keep();
  file_.reset();
}

void MimeReader::FinishMemoryPart() {
  std::string bytes = std::exchange(data_, {});
  // An empty field of a form is not listed, and no host value is empty; an empty attachment is one that a
  // document may refer to.
  const bool mayBeEmpty =
      Payload().Format != PayloadFormat::FormData && header_.TypeT() != PartType::HostValue;
  if (bytes.empty() && !mayBeEmpty) return;
  if (text::ContainsNoCase(header_.transferEncoding, "base64")) {
    bytes = QVBASE64DECODE(bytes);
  } else if (text::ContainsNoCase(header_.transferEncoding, "quoted-printable")) {
    bytes = DecodeQuotedPrintable(bytes);
  }
  if (header_.TypeT() != PartType::HostValue) {
    AddPart(std::move(bytes), PartKind::Text);
  } else if (auto value = RestoreValue(bytes)) {
    AddPart(std::move(*value), PartKind::HostValue);
  }
}

void MimeReader::AddPart(Value value, int kind) {
  qvPayload& payload = Payload();
  // Only one part is the root: moving each that claims to be would shift the whole list every time.
  std::optional<std::int64_t> position;
  if (!hasRoot_ && !header_.id.empty() && header_.id == WithoutBrackets(payload.StartID)) {
    hasRoot_ = true;
    position = 1;
  }
  payload.Add(std::move(value), kind, header_.type, header_.TypeT(), header_.PartId(payload.Format),
              header_.Options(), position);
  (position ? payload.List.front() : payload.List.back()).isTemporary = kind == PartKind::File;
}

}  // namespace quorvel::detail
