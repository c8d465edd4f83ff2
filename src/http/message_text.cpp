// A message as the bytes that go over the wire.

#include <utility>

#include "quorvel/foundation/compression.hpp"
#include "quorvel/foundation/dates.hpp"
#include "quorvel/host/text.hpp"
#include "quorvel/http/message.hpp"
#include "quorvel/payload/payload.hpp"

#include "http/cookie_text.hpp"
#include "http/framing.hpp"
#include "payload/header_lines.hpp"
#include "payload/writer.hpp"

namespace quorvel {

std::string qvHTTPMessage::AsString() {
  std::string body;
  return AsString(body);
}

std::string qvHTTPMessage::AsString(std::string& body, bool headOnly) {
  PrepareHead();
  std::string storage;
  const std::string_view bytes = PrepareBody(PayloadToSend(), storage).value_or("");
  body = MayHaveBody() ? bytes : "";
  std::string wire = WriteHead(headOnly ? 0 : body.size());
  if (!headOnly) wire += body;
  return wire;
}

std::shared_ptr<qvPayload> qvHTTPMessage::PayloadToSend() const {
  return Content.isObject() ? Content.As()->PayloadToSend() : nullptr;
}

// Makes the headers fit the body, and returns that: a view of `Content` or of `storage`. Nothing if a
// file of it cannot be read.
std::optional<std::string_view> qvHTTPMessage::PrepareBody(const std::shared_ptr<qvPayload>& payload,
                                                           std::string& storage) {
  std::string_view body = Content.Text();
  if (const auto object = payload ? payload : Content.As()) {
    storage = object->AsString();
    if (detail::IsFailedRead(*object, storage)) return std::nullopt;
    body = storage;
    if (const std::string type = object->MediaType(); !type.empty()) ContentType(type);
  }

  const bool coded = FindHeader("Transfer-Encoding").has_value();
  if (coded) {
    DeriveLength(std::nullopt);
  } else if (payload || !HasGivenLength()) {
    DeriveLength(body.empty() ? std::nullopt : std::optional(std::ssize(body)));
  }
  if ((coded || !body.empty()) && !FindHeader("Content-Type")) ContentType("text/html");
  const std::string_view sent = Compress(body, storage);
  // An empty text is a body that the caller may still send itself; an object's body is all there is.
  return coded ? FrameCoded(sent, !sent.empty() || Content.isObject(), storage) : sent;
}

// A body that a "Transfer-Encoding" announces goes out in chunks, since a head that announces chunks over
// bare bytes, or over nothing, would have the peer read them as sizes, as the next message, or wait for the
// last chunk. A `whole` body is framed here, the last chunk included, even when it is empty. HTTP/1.0 knows
// no chunks: there the header goes, and a whole body goes with its length.
std::string_view qvHTTPMessage::FrameCoded(std::string_view body, bool whole, std::string& storage) {
  if (isHTTP10()) {
    SetHeader("Transfer-Encoding", {});
    if (whole) DeriveLength(std::ssize(body));
    return body;
  }
  TransferEncoding("chunked");
  if (!whole) return body;
  std::string framed = body.empty() ? std::string() : detail::ChunkText(body);
  storage = framed.append(detail::ChunkText({}));
  return storage;
}

// Returns `body`, or its compressed form in `storage` if that is due.
std::string_view qvHTTPMessage::Compress(std::string_view body, std::string& storage) {
  const auto isDue = [&] {
    if (!isResponse() || CompressLevel <= 0 || std::ssize(body) <= compressThreshold) return false;
    const std::string_view type = FindHeader("Content-Type").value_or("");
    return !type.empty() && text::Contains(CompressTypes, type) && !FindHeader("Transfer-Encoding") &&
           (deflated_ || text::IsBlank(FindHeader("Content-Encoding").value_or("")));
  };

  deflated_ = deflated_ && FindHeader("Content-Encoding") == "deflate";
  auto compressed = isDue() ? QVZCOMPRESS(body, CompressLevel) : std::nullopt;
  if (!compressed) {
    if (std::exchange(deflated_, false)) SetHeader("Content-Encoding", {});
    return body;
  }
  storage = std::move(*compressed);
  deflated_ = true;
  ContentEncoding("deflate");
  SetHeader("Vary", "Accept-Encoding");
  DeriveLength(std::ssize(storage));
  return storage;
}

// Sets or removes "Content-Length" as the message's own finding.
void qvHTTPMessage::DeriveLength(std::optional<std::int64_t> length) {
  SetHeader("Content-Length", length ? Value(std::to_string(*length)) : Value());
  derivedLength_ = length;
}

// True if the application has set "Content-Length".
bool qvHTTPMessage::HasGivenLength() const {
  const auto length = ContentLength();
  return length && length != derivedLength_;
}

// The head with its empty line, in a string that can take `room` more bytes.
std::string qvHTTPMessage::WriteHead(std::size_t room) const {
  constexpr std::size_t usualHeadBytes = 512;
  std::string head;
  head.reserve(usualHeadBytes + room);
  detail::AppendHeaderText(head, StartLine);
  head.append(text::crlf);

  if (isResponse() && !FindHeader("Date")) detail::AppendHeaderLine(head, "Date", QVGMTDATE());
  for (const auto& [name, value] : Header) {
    if (value.isText()) {
      detail::AppendHeaderLine(head, name, value.AsText());
    } else if (!value.isNil()) {
      detail::AppendHeaderLine(head, name, Var2Char(value));
    }
  }
  if (NeedsLength()) detail::AppendHeaderLine(head, "Content-Length", "0");

  if (isResponse()) {
    detail::AppendSetCookieLines(head, Cookies);
  } else {
    detail::AppendCookieLine(head, Cookies);
  }
  head.append(text::crlf);
  return head;
}

}  // namespace quorvel
