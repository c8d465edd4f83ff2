#include "payload/mime_writer.hpp"

#include "quorvel/foundation/hex.hpp"
#include "quorvel/host/text.hpp"

#include "payload/header_lines.hpp"
#include "payload/mime_header.hpp"

namespace quorvel::detail {
namespace {

using text::Concat;
using text::crlf;

bool StartsEscape(std::string_view text) {
  return text.size() >= 3 && text[0] == '%' && HexDigitValue(text[1]) >= 0 && HexDigitValue(text[2]) >= 0;
}

// A content id is no quoted string, and its reader undoes percent escapes: a quote, and a "%" that would be
// read as the start of an escape, are written as escapes, so that the id reads back as it is.
std::string EscapeContentId(std::string_view id) {
  std::string escaped;
  escaped.reserve(id.size());
  for (std::size_t at = 0; at < id.size(); ++at) {
    if (id[at] == '"') {
      escaped += "%22";
    } else if (StartsEscape(id.substr(at))) {
      escaped += "%25";
    } else {
      escaped += id[at];
    }
  }
  return escaped;
}

std::string QuotedParameter(std::string_view name, std::string_view value) {
  return Concat("; ", name, "=", QuotedString(value));
}

// The options of a part as whole lines. An empty line would end the header, so none is kept.
std::string OptionLines(std::string_view options) {
  std::string lines;
  for (const std::string_view line : text::Split(options, "\n")) {
    if (text::IsBlank(line)) continue;
    AppendHeaderText(lines, text::RTrim(line, "\r"));
    lines += crlf;
  }
  return lines;
}

std::string ContentTypeOf(const Piece& piece, int format) {
  if (IsSerialized(piece.part)) return "application/x-xbase++";
  std::string type = piece.part.mediaType.empty() ? "application/octet-stream" : piece.part.mediaType;
  const bool namesFiles = format != PayloadFormat::FormData && !IsXop(format);
  if (namesFiles && !piece.fileName.empty() && !text::ContainsNoCase(type, "name=")) {
    type += QuotedParameter("name", piece.fileName);
  }
  return type;
}

// A disposition among the options, such as the one that a received part keeps from its sender, goes out in
// place of the writer's own: a part has one.
void AppendFormHeader(std::string& out, const Piece& piece, const VariableList& options) {
  const bool hasOwn = !FindVar(options, contentDisposition);
  const std::string disposition = "form-data" + QuotedParameter("name", piece.part.id);
  if (hasOwn && piece.fileName.empty()) AppendHeaderLine(out, contentDisposition, disposition);
  AppendHeaderLine(out, contentType, ContentTypeOf(piece, PayloadFormat::FormData));
  if (hasOwn && !piece.fileName.empty()) {
    AppendHeaderLine(out, contentDisposition, disposition + QuotedParameter("filename", piece.fileName));
  }
}

void AppendPartHeader(std::string& out, const Piece& piece, const VariableList& options, int format) {
  AppendHeaderLine(out, contentId, Concat("<", EscapeContentId(piece.part.id), ">"));
  AppendHeaderLine(out, contentType, ContentTypeOf(piece, format));
  if (!FindVar(options, contentTransferEncoding)) AppendHeaderLine(out, contentTransferEncoding, "binary");
  if (!piece.closesPart && !FindVar(options, contentDisposition)) {
    const std::string fileName = piece.fileName.empty() ? "" : QuotedParameter("filename", piece.fileName);
    AppendHeaderLine(out, contentDisposition,
                     Concat("attachment", fileName, "; size=", std::to_string(piece.partSize)));
  }
}

Frame __MIMERECORD(const Piece& piece, int format, std::string_view boundary) {
  Frame frame;
  if (piece.opensPart) {
    frame.head = Concat(piece.opensBody ? "" : crlf, "--", boundary, crlf);
    const std::string optionLines = OptionLines(piece.part.options);
    const VariableList options = __PARSEHEADER(optionLines);
    if (format == PayloadFormat::FormData) {
      AppendFormHeader(frame.head, piece, options);
    } else {
      AppendPartHeader(frame.head, piece, options, format);
    }
    frame.head.append(optionLines).append(crlf);
  }
  if (piece.closesBody) frame.tail = Concat(crlf, "--", boundary, "--", crlf);
  return frame;
}

}  // namespace

void MimeWriter::BeginBody() {
  qvPayload& payload = Payload();
  if (IsRelated(payload.Format) && !payload.StartID.empty()) {
    payload.List.front().id = WithoutBrackets(payload.StartID);
  }
}

std::optional<Frame> MimeWriter::FrameOf(const Piece& piece) const {
  if (!IsUsableBoundary(Payload().MimeBoundary)) return std::nullopt;
  return __MIMERECORD(piece, Payload().Format, Payload().MimeBoundary);
}

}  // namespace quorvel::detail
