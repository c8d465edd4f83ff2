/*
 * Produces a body piece by piece: PlanPiece opens the current part and decides how much of it
 * comes next, the derived class frames it, AppendBytes fills in the content and Advance moves on.
 * Measure makes the same walk without reading file contents, then rewinds, and Next holds the body
 * to the length it found. A failure is final for the writer.
 */
#include "payload/writer.hpp"

#include <algorithm>
#include <span>
#include <utility>

#include "quorvel/foundation/stream.hpp"
#include "quorvel/host/serialize.hpp"

#include "payload/mime_header.hpp"

namespace quorvel::detail {
namespace {

std::optional<std::string> RenderObject(const PayloadPart& part) {
  const auto body = part.AsBody();
  if (!body) return std::nullopt;
  std::string bytes = body->AsPart(part.id);
  // Empty bytes are an error only if the body reports a failed read; an empty document is a valid
  // part.
  if (IsFailedRead(*body, bytes)) return std::nullopt;
  return bytes;
}

// The bytes of an object, a code block or a host value.
std::optional<std::string> Render(PayloadPart part) {
  if (part.kind == PartKind::Object) return RenderObject(part);
  if (part.kind == PartKind::Block) {
    if (!part.value.isBlock()) return std::nullopt;
    const Value id = part.id;
    // The block is called with the part's id, and its result takes the place of the value. It must
    // be text unless the part is to be serialized.
    part.value = part.value.AsBlock()({&id, 1});
  }
  if (IsSerialized(part)) {
    std::string bytes = Var2Bin(part.value);
    if (!bytes.empty()) return bytes;
  } else if (part.value.isText()) {
    return std::move(part.value.AsText());
  }
  return std::nullopt;
}

}  // namespace

std::optional<FileHandle> HandleOf(const Value& value) {
  if (!value.isNumber() || !std::in_range<int>(value.AsInteger())) return std::nullopt;
  return FileHandle(static_cast<int>(value.AsInteger()));
}

bool IsSerialized(const PayloadPart& part) {
  return part.kind == PartKind::HostValue ||
         (part.kind == PartKind::Block && part.typeT == PartType::HostValue);
}

// Only streams and payloads can report a failure; for other bodies, empty bytes count as success.
bool IsFailedRead(Body& body, std::string_view bytes) {
  if (!bytes.empty()) return false;
  if (auto* stream = dynamic_cast<qvStream*>(&body)) return !stream->ReadAll();
  const auto* payload = dynamic_cast<const qvPayload*>(&body);
  return payload && payload->WriteFailed();
}

std::optional<std::string> PayloadWriter::Next() {
  const auto piece = PlanPiece();
  // After Measure, the end is valid only if no bytes are owed: a file that has shrunk since would
  // leave the body shorter than announced.
  if (!piece) return bytesOwed_.value_or(0) == 0 ? std::nullopt : Fail();
  auto frame = FrameOf(*piece);
  if (!frame) return Fail();

  std::string out = std::move(frame->head);
  out.reserve(out.size() + piece->size + frame->tail.size());
  if (!AppendBytes(out, *piece)) return Fail();
  out += frame->tail;

  if (bytesOwed_) {
    *bytesOwed_ -= std::ssize(out);
    if (*bytesOwed_ < 0) return Fail();
  }
  Advance(*piece);
  return out;
}

std::optional<std::int64_t> PayloadWriter::Measure() {
  std::int64_t length = 0;
  while (const auto piece = PlanPiece()) {
    const auto frame = FrameOf(*piece);
    if (!frame) return Fail();
    length += std::ssize(frame->head) + piece->size + std::ssize(frame->tail);
    // Kept for Next under the part's index, so a code block runs once and its bytes match the
    // length. The list must not change in between.
    if (source_->rendered) measuredParts_[index_] = std::move(*source_->rendered);
    Advance(*piece);
  }
  if (failed_) return std::nullopt;
  index_ = 0;
  bytesOwed_ = length;
  return length;
}

std::optional<Piece> PayloadWriter::PlanPiece() {
  const auto& parts = payload_.List;
  if (failed_) return std::nullopt;
  if (!source_) {
    if (index_ >= parts.size()) return std::nullopt;
    // Runs a second time when Next starts after Measure, so it has to bear repetition.
    if (index_ == 0) BeginBody();
    source_ = OpenPart();
  }
  // Opening a part can run application code that shortens the list, so the index is checked again.
  if (!source_ || index_ >= parts.size()) return Fail();

  // A chunk that is not full ends its part, so a file of whole chunks ends with an empty one.
  const Source& source = *source_;
  const std::int64_t left = source.size - source.offset;
  // Ten bytes in chunks of 4 go out as 4, 4 and 2; eight bytes as 4, 4 and 0. A chunk size of 0
  // sends the part whole.
  const bool closesPart = source.chunkSize == 0 || left < source.chunkSize;
  return Piece{.part = parts[index_],
               .fileName = source.fileName,
               .partSize = source.size,
               .size = closesPart ? left : source.chunkSize,
               .opensBody = index_ == 0 && source.offset == 0,
               .opensPart = source.offset == 0,
               .closesPart = closesPart,
               .closesBody = closesPart && index_ + 1 == parts.size()};
}

std::optional<PayloadWriter::Source> PayloadWriter::OpenPart() {
  const PayloadPart& part = payload_.List[index_];
  // Has no bytes, but still gets its header.
  if (part.kind == PartKind::None) return Source{};
  if (part.kind == PartKind::File) return OpenFile(part);
  if (part.kind == PartKind::Text) {
    if (!part.value.isText()) return std::nullopt;
    return Source{.size = std::ssize(part.value.AsText())};
  }

  // `Render` works on a copy of the part, as the application's code may change the list.
  auto measured = measuredParts_.extract(index_);
  auto bytes = measured ? std::move(measured.mapped()) : Render(part);
  if (!bytes) return std::nullopt;
  const std::int64_t size = std::ssize(*bytes);
  return Source{.rendered = std::move(bytes), .size = size};
}

std::optional<PayloadWriter::Source> PayloadWriter::OpenFile(const PayloadPart& part) const {
  const Value& nameOrHandle = part.value;
  Source source;
  if (nameOrHandle.isText()) {
    source.file = File::Open(nameOrHandle.AsText(), FileMode::Read | FileMode::DenyWrite);
    // The name of a temporary file says nothing to the peer, and tells it of this machine.
    source.fileName = part.isTemporary ? SenderFileName(part) : qvStream(nameOrHandle.AsText()).GetName();
  } else if (const auto handle = HandleOf(nameOrHandle)) {
    source.file = File::Borrow(*handle);
  }
  const auto info = source.file.Info();
  // The size has to be known before any byte is read, as headers and chunks depend on it.
  if (!info || !info->isPlain) return std::nullopt;
  source.size = info->size;
  // A file of exactly ChunkSize bytes goes out whole, without an empty last chunk.
  if (payload_.ChunkSize > 0 && source.size > payload_.ChunkSize) source.chunkSize = payload_.ChunkSize;
  return source;
}

bool PayloadWriter::AppendBytes(std::string& out, const Piece& piece) {
  Source& source = *source_;
  if (source.file) {
    out.resize(out.size() + piece.size);
    // A borrowed handle stands wherever its owner or an earlier write left it.
    return source.file.Seek(source.offset) == source.offset &&
           source.file.Read(std::span(out).last(piece.size)) == piece.size;
  }
  if (source.rendered) {
    // Rendered bytes and text are never chunked, so the piece is the whole part.
    out += *source.rendered;
  } else if (piece.part.kind == PartKind::Text) {
    out += piece.part.value.AsText();
  }
  return true;
}

void PayloadWriter::Advance(const Piece& piece) {
  // Comes after AppendBytes, which seeks to the old offset.
  source_->offset += piece.size;
  if (!piece.closesPart) return;
  source_.reset();
  ++index_;
}

// Returns nullopt so that a caller with any optional result can fail in one statement.
std::nullopt_t PayloadWriter::Fail() {
  failed_ = true;
  source_.reset();
  return std::nullopt;
}

}  // namespace quorvel::detail
