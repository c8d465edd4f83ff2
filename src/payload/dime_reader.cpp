#include "payload/dime_reader.hpp"

#include <tuple>
#include <utility>

#include "quorvel/foundation/errors.hpp"
#include "quorvel/host/text.hpp"

namespace quorvel::detail {
namespace {

// Takes a field and its padding off the front of `fields`.
std::string_view __GETDIMEFIELD(std::string_view& fields, std::size_t length) {
  return text::Take(fields, length + __DIMEPADLEN(length)).substr(0, length);
}

}  // namespace

DimeReader::~DimeReader() {
  // The list names the file of an unfinished part, so it stays, with what has come.
  if (!file_) return;
  std::ignore = file_->Flush();
  file_->Keep();
}

void DimeReader::Step(std::string_view& data) {
  if (state_ == State::Epilogue) {
    data = {};
    return;
  }

  const std::string_view bytes = text::Take(data, missing_);
  missing_ -= bytes.size();
  if (state_ == State::Header || state_ == State::Fields) {
    collected_ += bytes;
  } else if (state_ == State::Data && !isChunked_) {
    data_ += bytes;
  } else if (state_ == State::Data && file_ && !file_->Write(bytes)) {
    FailOnFile();
    return;
  }

  // Fields, data and padding can each be empty, and then end with no further byte.
  while (missing_ == 0 && FinishState()) {
  }
}

bool DimeReader::isComplete() const { return hasEnded_; }

void DimeReader::Expect(State state, std::size_t size) {
  state_ = state;
  missing_ = size;
  collected_.clear();
}

// Acts on the bytes of a state and enters the next. False if no record is read any more.
bool DimeReader::FinishState() {
  switch (state_) {
    case State::Header: return DimeParseHeader();
    case State::Fields: return BeginData();
    case State::Data: Expect(State::Padding, __DIMEPADLEN(header_.dataLength)); return true;
    case State::Padding: return FinishRecord();
    case State::Epilogue: break;
  }
  return false;
}

bool DimeReader::DimeParseHeader() {
  header_ = DimeHeader::Decode(collected_);
  const bool isKnownVersion = header_.version == DimeHeader::knownVersion;
  if (hasEnded_ && !(isKnownVersion && header_.messageBegins)) {
    state_ = State::Epilogue;
    return false;
  }
  if (!isKnownVersion) {
    state_ = State::Epilogue;
    RaiseMalformed(LibraryError::DimeVersion, "invalid DIME VERSION");
    return false;
  }

  CheckHeader();
  if (header_.messageBegins && !isChunked_) BeginMessage();
  isFirstRecord_ = false;
  hasEnded_ = false;
  Expect(State::Fields, header_.FieldsSize());
  return true;
}

void DimeReader::CheckHeader() {
  if (isFirstRecord_ && !header_.messageBegins) {
    RaiseMalformed(LibraryError::DimeMessageBegin, "DIME MB flag not found");
  } else if (!isChunked_ && header_.typeByte == 0) {
    RaiseMalformed(LibraryError::DimeFirstChunkType, "invalid DIME first chunk TYPE_T field");
  }

  typeT_ = header_.typeByte >> 4;
  if (typeT_ << 4 != header_.typeByte || !IsDimeType(typeT_)) {
    typeT_ = header_.typeByte;
    RaiseMalformed(LibraryError::DimeType, "invalid DIME TYPE_T field");
  }

  const bool startsAnew =
      header_.messageBegins || header_.typeByte != 0 || header_.typeLength != 0 || header_.idLength != 0;
  if (isChunked_ && startsAnew) {
    RaiseMalformed(LibraryError::DimeChildChunk, "invalid DIME child chunk record");
  }
}

// A message replaces the one before it, whose files nobody could delete later.
void DimeReader::BeginMessage() {
  for (const std::string& name : std::exchange(finishedFiles_, {})) FErase(name);
  Payload().List.clear();
}

bool DimeReader::BeginData() {
  std::string_view fields = collected_;
  options_ = __GETDIMEFIELD(fields, header_.optionsLength);
  id_ = __GETDIMEFIELD(fields, header_.idLength);
  type_ = __GETDIMEFIELD(fields, header_.typeLength);
  Expect(State::Data, header_.dataLength);
  if (isChunked_ || !header_.chunkFollows) return true;

  isChunked_ = true;
  // A part of type "none" is empty in the list: it could not name a file.
  if (typeT_ != PartType::None && !file_.emplace().Create()) return FailOnFile();
  Payload().Add(file_ ? file_->Name() : "", PartKind::File, type_, typeT_, id_, options_);
  Payload().List.back().isTemporary = file_.has_value();
  return true;
}

bool DimeReader::FinishRecord() {
  if (isChunked_) {
    isChunked_ = header_.chunkFollows;
    if (!isChunked_ && file_) {
      if (!file_->Close()) return FailOnFile();
      file_->Keep();
      finishedFiles_.push_back(file_->Name());
      file_.reset();
    }
  } else if (typeT_ == PartType::HostValue) {
    auto value = RestoreValue(std::exchange(data_, {}));
    if (!value) return false;
    Payload().Add(std::move(*value), PartKind::HostValue, {}, {}, id_, options_);
  } else {
    Payload().Add(std::exchange(data_, {}), PartKind::Text, type_, typeT_, id_, options_);
  }
  hasEnded_ = header_.messageEnds && !isChunked_;
  Expect(State::Header, DimeHeader::size);
  return true;
}

// The part goes with its file, whose name may soon be that of another's. Returns false.
bool DimeReader::FailOnFile() {
  const Value name = file_->Name();
  std::erase_if(Payload().List, [&name](const PayloadPart& part) {
    return part.kind == PartKind::File && part.value == name;
  });
  FailOn(file_);
  return false;
}

}  // namespace quorvel::detail
