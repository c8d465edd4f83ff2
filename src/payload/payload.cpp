/*
 * Keeps a list of parts and turns it into a DIME or MIME body and back. SetFormat makes up the
 * media type for sending, GetFormat reads a received one, and Add files a part once SettleType has
 * made its types agree. Serialize, AsString and Measure draw on one writer, Deserialize feeds one
 * reader; both are made on first use and kept until ClearState. The format picks their class, so
 * it has to be set before that. Methods call each other while holding mutex_, which therefore has
 * to be recursive.
 */
#include "quorvel/payload/payload.hpp"

#include <algorithm>
#include <utility>

#include "quorvel/foundation/mime_types.hpp"
#include "quorvel/foundation/registry.hpp"
#include "quorvel/foundation/stream.hpp"
#include "quorvel/host/file.hpp"
#include "quorvel/host/text.hpp"

#include "payload/dime_reader.hpp"
#include "payload/dime_writer.hpp"
#include "payload/mime_header.hpp"
#include "payload/mime_reader.hpp"
#include "payload/mime_writer.hpp"
#include "payload/unique_names.hpp"
#include "payload/writer.hpp"

namespace quorvel {
namespace {

using text::Concat;
using text::Contains;

constexpr std::string_view dimeType = "application/dime";

// With the boundary b1 and the start id root@x, Related gives multipart/related; boundary="b1";
// start="<root@x>". The angle brackets are added here, so the id must come without them.
std::string MultipartType(int format, std::string_view boundary, std::string_view startId) {
  const std::string withBoundary = Concat("; boundary=", detail::QuotedString(boundary));
  if (format == PayloadFormat::Mixed) return "multipart/mixed" + withBoundary;
  if (format == PayloadFormat::FormData) return "multipart/form-data" + withBoundary;

  std::string type =
      Concat("multipart/related", withBoundary, "; start=", detail::QuotedString(Concat("<", startId, ">")));
  if (format == PayloadFormat::XopSoap11) type += R"(; type="application/xop+xml"; start-info="text/xml")";
  if (format == PayloadFormat::XopSoap12) {
    type += R"(; type="application/xop+xml"; start-info="application/soap+xml")";
  }
  return type;
}

// The text must already be in lower case. A multipart type that is neither form-data nor related,
// such as multipart/alternative, counts as Mixed. The two XOP formats differ only in whether
// application/soap+xml occurs somewhere in the parameters.
int MultipartFormat(std::string_view lowerCaseType) {
  if (Contains(lowerCaseType, "multipart/form-data")) return PayloadFormat::FormData;
  if (!Contains(lowerCaseType, "multipart/related")) return PayloadFormat::Mixed;
  if (!Contains(lowerCaseType, "application/xop+xml")) return PayloadFormat::Related;
  return Contains(lowerCaseType, "application/soap+xml") ? PayloadFormat::XopSoap12
                                                         : PayloadFormat::XopSoap11;
}

// The kind of a part for which the caller named none. A value without a case here gives None,
// which SettleType turns into an empty part.
int KindOf(const Value& value) {
  switch (value.ValType()) {
    case ValueKind::Text: return PartKind::Text;
    case ValueKind::Number: return PartKind::HostValue;
    case ValueKind::Object: return PartKind::Object;
    case ValueKind::Block: return PartKind::Block;
    default: return PartKind::None;
  }
}

bool NamesFile(const PayloadPart& part) { return part.kind == PartKind::File && part.value.isText(); }

// Makes the kind, TYPE_T and media type of a new part agree.
void SettleType(PayloadPart& part, std::optional<std::string_view> mediaType) {
  if (part.kind == PartKind::HostValue) part.typeT = PartType::HostValue;
  if (part.kind == PartKind::None || part.typeT == PartType::None) {
    part.value = "";
    part.kind = PartKind::None;
    part.typeT = PartType::None;
    return;
  }
  // A media type that the caller passed along with one of these is dropped.
  if (part.typeT == PartType::Unknown || part.typeT == PartType::HostValue) return;
  if (mediaType) {
    part.mediaType = *mediaType;
    return;
  }

  // Without a given media type, one is derived from the file name or the body. A part that offers
  // neither, such as plain text, falls back to Unknown.
  part.typeT = PartType::MediaType;
  if (NamesFile(part)) {
    part.mediaType = QVGETFILEMIMETYPE(part.value.AsText());
  } else if (const auto body = part.AsBody()) {
    part.mediaType = body->MediaType();
  } else {
    part.typeT = PartType::Unknown;
  }
}

std::shared_ptr<qvStream> StreamOn(const Value& nameOrHandle) {
  if (nameOrHandle.isText()) return QVSTREAM().New(nameOrHandle.AsText());
  if (const auto handle = detail::HandleOf(nameOrHandle)) return QVSTREAM().New(*handle);
  return QVSTREAM().New();
}

Value ContentOf(const PayloadPart& part) {
  // The root that InsertRoot adds has a nil value, so its body is handed out instead.
  if (part.kind == PartKind::Object && part.value.isNil()) return part.AsBody();
  if (part.kind != PartKind::File) return part.value;

  auto stream = StreamOn(part.value);
  stream->MimeType = part.mediaType;
  stream->Options = part.options;
  return stream;
}

}  // namespace

qvPayload::qvPayload() : MimeType(dimeType), ChunkSize(QVTCPWINDOWSIZE()) {}

qvPayload::qvPayload(int format, std::string_view parameters) : qvPayload() { SetFormat(format, parameters); }

qvPayload::qvPayload(std::string_view contentType, std::string_view lowerCase) : qvPayload() {
  GetFormat(contentType, lowerCase);
}

std::string qvPayload::ContentIdDomain() { return detail::IdDomain(); }

void qvPayload::ContentIdDomain(std::string_view domain) { detail::SetIdDomain(domain); }

void qvPayload::Reset() {
  const std::lock_guard lock(mutex_);
  // SetFormat leaves these two as they are for DIME, so they are cleared here.
  MimeBoundary.clear();
  StartID.clear();
  Reset(PayloadFormat::Dime);
}

void qvPayload::Reset(int format, std::string_view parameters) {
  const std::lock_guard lock(mutex_);
  SetFormat(format, parameters);
  Empty();
}

void qvPayload::Reset(std::string_view contentType, std::string_view lowerCase) {
  const std::lock_guard lock(mutex_);
  GetFormat(contentType, lowerCase);
  Empty();
}

// Drops the parts but does not erase the files they name; Erase does that.
void qvPayload::Empty() {
  ClearState();
  List.clear();
  isCancelled = false;
}

qvPayload& qvPayload::SetFormat(int format, std::string_view parameters) {
  const std::lock_guard lock(mutex_);
  Format = format;
  if (format == PayloadFormat::Dime) {
    MimeType = dimeType;
    return *this;
  }
  // The boundary and the start id have to be settled first, as the media type quotes both.
  MimeBoundary = detail::NewBoundary();
  if (detail::IsRelated(format)) StartID = "root@" + ContentIdDomain();
  MimeType = Concat(MultipartType(format, MimeBoundary, StartID), parameters.empty() ? "" : "; ", parameters);
  return *this;
}

int qvPayload::GetFormat(std::optional<std::string_view> contentType, std::string_view lowerCase) {
  const std::lock_guard lock(mutex_);
  // Lower case serves only to recognize the type. The boundary and the start id are taken from
  // MimeType as it was given, because their case matters.
  const std::string type =
      lowerCase.empty() ? text::Lower(contentType.value_or(MimeType)) : std::string(lowerCase);
  if (contentType) MimeType = *contentType;

  // Stays None for a multipart type without a boundary, since nothing could then separate the
  // parts.
  Format = PayloadFormat::None;
  if (Contains(type, dimeType)) {
    Format = PayloadFormat::Dime;
  } else if (Contains(type, "multipart/")) {
    MimeBoundary = detail::HeaderParameter(MimeType, "boundary");
    if (!MimeBoundary.empty()) Format = MultipartFormat(type);
    // Rests on the numeric order of the formats: the XOP ones must not be numbered below Related,
    // nor None at or above it.
    if (Format >= PayloadFormat::Related) StartID = detail::HeaderParameter(MimeType, "start");
  }
  return Format;
}

std::string qvPayload::Add(Value value, std::optional<int> kind, std::optional<std::string_view> mediaType,
                           std::optional<int> typeT, std::optional<std::string_view> id,
                           std::string_view options, std::optional<std::int64_t> position) {
  // Read before the value is moved into the part below.
  const int partKind = kind.value_or(KindOf(value));
  PayloadPart part{.id = id ? std::string(*id) : detail::NewPartId(),
                   .value = std::move(value),
                   .kind = partKind,
                   .typeT = typeT.value_or(PartType::Unknown),
                   .options = std::string(options)};
  SettleType(part, mediaType);

  const std::lock_guard lock(mutex_);
  // Positions count from 1. In a list of three, position 2 inserts before the second part, while
  // 0, 4 or no position appends.
  const bool isInside = position && *position >= 1 && *position <= std::ssize(List);
  return List.insert(isInside ? List.begin() + (*position - 1) : List.end(), std::move(part))->id;
}

// The name becomes the part's id. A name already in the list gets a second part, and GetPayload by
// id still finds the first.
void qvPayload::SetVar(std::string_view name, Value value) { Add(std::move(value), {}, {}, {}, name); }

void qvPayload::InsertRoot(const std::shared_ptr<Body>& document, std::string_view mediaType, int typeT) {
  const std::lock_guard lock(mutex_);
  std::optional<std::string_view> id;
  if (Format != PayloadFormat::Dime && !StartID.empty()) id = detail::WithoutBrackets(StartID);
  // Position 1 of an empty list appends, which also makes the part the front one, so the next line
  // reaches the right part either way.
  Add({}, PartKind::Object, mediaType, typeT, id, {}, 1);
  List.front().document = document;
}

bool qvPayload::isRoot(const Body& document) const {
  const std::lock_guard lock(mutex_);
  return !List.empty() && List.front().AsBody().get() == &document;
}

Value qvPayload::GetPayload(std::string_view id) const {
  const std::lock_guard lock(mutex_);
  const auto part = std::ranges::find(List, id, &PayloadPart::id);
  return part == List.end() ? Value() : ContentOf(*part);
}

Value qvPayload::GetPayload(std::int64_t position) const {
  const std::lock_guard lock(mutex_);
  return position >= 1 && position <= std::ssize(List) ? ContentOf(List[position - 1]) : Value();
}

bool qvPayload::isEmpty() const {
  const std::lock_guard lock(mutex_);
  return List.empty();
}

void qvPayload::Erase() {
  const std::lock_guard lock(mutex_);
  // Lets go of the writer first, as it may still have one of these files open.
  ClearState();
  for (const PayloadPart& part : List) {
    if (NamesFile(part)) FErase(part.value.AsText());
  }
  List.clear();
}

void qvPayload::EraseReceived() {
  const std::lock_guard lock(mutex_);
  // Parts that were not received leave the list first, so that Erase deletes none of their files.
  std::erase_if(List, [](const PayloadPart& part) { return !part.isTemporary; });
  Erase();
}

// The next call starts again with a new reader or writer. Dropping a reader in the middle of a
// part also deletes that part's temporary file.
void qvPayload::ClearState() {
  const std::lock_guard lock(mutex_);
  BytesWritten = 0;
  BytesRead = 0;
  writer_.reset();
  reader_.reset();
}

// The caller shares ownership, so the writer outlives a code block that resets the payload while
// its part is being rendered.
std::shared_ptr<detail::PayloadWriter> qvPayload::Writer() {
  if (!writer_ && Format == PayloadFormat::Dime) writer_ = std::make_shared<detail::DimeWriter>(*this);
  if (!writer_) writer_ = std::make_shared<detail::MimeWriter>(*this);
  return writer_;
}

// Making a MimeReader empties the list, so the first slice of a MIME body discards the parts that
// were there.
std::shared_ptr<detail::PayloadReader> qvPayload::Reader() {
  if (!reader_ && Format == PayloadFormat::Dime) reader_ = std::make_shared<detail::DimeReader>(*this);
  if (!reader_) reader_ = std::make_shared<detail::MimeReader>(*this);
  return reader_;
}

// Gives nothing both at the end and after a failure; WriteFailed tells the two apart.
std::optional<std::string> qvPayload::Serialize() {
  const std::lock_guard lock(mutex_);
  return Writer()->Next();
}

std::string qvPayload::AsString() {
  const std::lock_guard lock(mutex_);
  ClearState();
  const auto writer = Writer();
  std::string body = writer->Next().value_or("");
  while (const auto piece = writer->Next()) body += *piece;
  // A body cut short is not handed out. The writer stays, so WriteFailed can tell this "" from
  // that of an empty list.
  if (writer->Failed()) return {};
  return body;
}

std::optional<std::int64_t> qvPayload::Measure() {
  const std::lock_guard lock(mutex_);
  // The measured writer is kept: the Serialize calls that follow use its rendered parts and must
  // yield exactly this length.
  ClearState();
  return Writer()->Measure();
}

bool qvPayload::WriteFailed() const {
  const std::lock_guard lock(mutex_);
  return writer_ && writer_->Failed();
}

std::size_t qvPayload::Deserialize(std::string_view data, std::size_t length) {
  const std::lock_guard lock(mutex_);
  // A length beyond the end is cut to the data. The result counts the bytes taken, even if the
  // reader discards them after a failure.
  data = data.substr(0, length);
  BytesWritten += std::ssize(data);
  Reader()->Read(data);
  return data.size();
}

PayloadStatus qvPayload::ReadStatus() const {
  const std::lock_guard lock(mutex_);
  return reader_ ? reader_->Status() : PayloadStatus::Incomplete;
}

std::string qvPayload::MediaType() const {
  const std::lock_guard lock(mutex_);
  return MimeType;
}

}  // namespace quorvel
