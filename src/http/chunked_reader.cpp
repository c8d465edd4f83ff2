#include "http/chunked_reader.hpp"

#include <algorithm>

#include "quorvel/host/text.hpp"

namespace quorvel::detail {

std::string_view ChunkedReader::Read(std::string_view& input) {
  if (state_ == State::Data) return ReadData(input);
  if (state_ == State::DataEnd) {
    ReadDataEnd(input);
  } else {
    ReadLine(input);
  }
  return {};
}

std::string_view ChunkedReader::ReadData(std::string_view& input) {
  const std::string_view data = text::Take(input, missing_);
  missing_ -= data.size();
  if (missing_ == 0) Enter(State::DataEnd);
  return data;
}

void ChunkedReader::ReadDataEnd(std::string_view& input) {
  if (input.front() != text::crlf[framingBytes_]) {
    progress_ = Progress::Malformed;
    return;
  }
  input.remove_prefix(1);
  if (++framingBytes_ == text::crlf.size()) Enter(State::SizeLine);
}

void ChunkedReader::ReadLine(std::string_view& input) {
  const std::size_t lineFeed = input.find('\n');
  const bool ends = lineFeed != std::string_view::npos;
  const std::string_view piece = ends ? input.substr(0, lineFeed + 1) : input;
  framingBytes_ += piece.size();
  if (framingBytes_ > maxLineBytes_) {
    progress_ = Progress::Malformed;
    return;
  }
  line_.append(piece);
  input.remove_prefix(piece.size());
  if (!ends) return;

  // A proxy in front might judge a bare LF or CR differently, and would then see other chunks than these.
  if (!line_.ends_with(text::crlf) || line_.find('\r') != line_.size() - text::crlf.size()) {
    progress_ = Progress::Malformed;
  } else if (state_ == State::SizeLine) {
    BeginChunk(std::string_view(line_).substr(0, line_.size() - text::crlf.size()));
  } else if (line_ == text::crlf) {
    progress_ = Progress::Complete;
  }
  line_.clear();
}

namespace {

// What may follow the size: blanks, and a chunk extension after ";". A proxy in front may read a size that
// does not begin its line, or that other text follows, as another one.
bool EndsSizeLine(std::string_view afterSize) {
  const std::string_view rest = text::LTrim(afterSize, " \t");
  return rest.empty() || rest.front() == ';';
}

}  // namespace

void ChunkedReader::BeginChunk(std::string_view sizeLine) {
  if (!isStrict_) sizeLine = text::LTrim(sizeLine);
  const std::size_t sizeEnd = std::min(sizeLine.find_first_of(" \t;"), sizeLine.size());
  const auto size = text::ParseDigits(sizeLine.substr(0, sizeEnd), 16);
  if (!size || (isStrict_ && !EndsSizeLine(sizeLine.substr(sizeEnd)))) {
    progress_ = Progress::Malformed;
    return;
  }
  missing_ = *size;
  Enter(missing_ > 0 ? State::Data : State::Trailer);
}

void ChunkedReader::Enter(State state) {
  state_ = state;
  framingBytes_ = 0;
}

}  // namespace quorvel::detail
