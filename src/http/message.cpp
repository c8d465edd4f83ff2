#include "quorvel/http/message.hpp"

#include <utility>

#include "quorvel/host/text.hpp"

#include "http/cookie_text.hpp"
#include "http/head_syntax.hpp"
#include "http/recycle.hpp"
#include "payload/header_lines.hpp"

namespace quorvel {
namespace {

// True for a field that two readers of the same head might take in different ways.
bool IsAmbiguous(const detail::HeaderField& field) {
  if (field.hasBlankBeforeColon()) return true;
  return field.value.empty() && (text::EqualsNoCase(field.name, "Content-Length") ||
                                 text::EqualsNoCase(field.name, "Transfer-Encoding"));
}

}  // namespace

qvHTTPMessage& qvHTTPMessage::Reset(const std::shared_ptr<qvSocket>& socket) {
  if (socket && socket != Socket.lock()) {
    TakeRecvBuffer();
    Socket = socket;
  }
  detail::Recycle(Header, Cookies, StartLine, Message, Cookie);
  Content = {};
  HTTPVersion = "1.1";
  BytesSent = 0;
  BytesReceived = 0;
  Timer = 0;
  isCancelled = false;
  endsConnection_ = false;
  derivedLength_.reset();
  deflated_ = false;
  return *this;
}

std::string qvHTTPMessage::TakeRecvBuffer() {
  heldOver_.erase(0, std::exchange(heldOverTaken_, 0));
  return std::exchange(heldOver_, {});
}

qvHTTPMessage& qvHTTPMessage::ParseHeader(std::string_view head) {
  if (head.starts_with('\0')) head.remove_prefix(1);
  Message = head;
  Header.clear();
  Cookies.clear();
  derivedLength_.reset();
  deflated_ = false;
  malformedHead_ = false;

  // A response's lines may end in a bare LF, which the header lines take as well. So may a request's, if
  // all of them do; such a request ends its connection, as every head of irregular lines does. In a response,
  // a CR that ends no line is read as a blank: another reader may take it for a line end, so it may neither
  // end a line here nor reach the status text or a value.
  const auto blanked = isResponse() ? detail::BlankBareCarriageReturns(Message) : std::nullopt;
  const std::string_view parsed = blanked ? *blanked : Message;
  const std::string_view lineEnd = isResponse() || !text::Contains(Message, "\r") ? "\n" : text::crlf;
  const auto [firstLine, block, found] = text::Cut(parsed, lineEnd);
  StartLine = found ? text::Trim(isResponse() ? text::RTrim(firstLine, "\r") : firstLine) : "";
  // A request's fields keep to their syntax, since a proxy in front may read a loose one otherwise. A client
  // passes over what servers send beside it, as long as the framing is clear.
  malformedHead_ = !isResponse() && detail::HasMalformedField(block, lineEnd);
  detail::HeaderMerger headers(Header);
  for (detail::HeaderLines lines(block); const auto field = lines.Next();) {
    if (IsAmbiguous(*field)) malformedHead_ = true;
    if (field->value.empty()) continue;
    if (text::EqualsNoCase(field->name, "Cookie")) {
      Cookie = field->value;
      detail::ReadCookieHeader(Cookie, Cookies);
    } else if (text::EqualsNoCase(field->name, "Set-Cookie")) {
      Cookie = field->value;
      Cookies.push_back(detail::ReadSetCookieHeader(Cookie));
    } else {
      headers.Add(*field);
    }
  }
  if (!ParseStartLine()) malformedHead_ = true;
  return *this;
}

qvHTTPMessage& qvHTTPMessage::ClearContent() {
  Content = {};
  std::erase_if(Header, [](const Variable& entry) { return text::StartsWithNoCase(entry.name, "Content-"); });
  derivedLength_.reset();
  deflated_ = false;
  return *this;
}

HeaderValue qvHTTPMessage::GetHeader(VarKey key) const { return OptionalText(__GETVAR(Header, key)); }

std::optional<std::string_view> qvHTTPMessage::FindHeader(std::string_view name) const {
  // A dozen calls for each message: unlike `FindVar`, this trims nothing, and most names differ in length.
  for (const auto& [key, value] : Header) {
    if (key.size() == name.size() && text::EqualsNoCase(key, name) && value.isText()) return value.AsText();
  }
  return std::nullopt;
}

HeaderValue qvHTTPMessage::SetHeader(VarKey key, Value value) {
  return OptionalText(__SETVAR(Header, key, std::move(value), true));
}

std::optional<std::string> qvHTTPMessage::GetCookie(VarKey key) const {
  const HTTPCookie* cookie = FindVar(Cookies, key);
  return cookie ? std::optional(cookie->value) : std::nullopt;
}

std::optional<std::int64_t> qvHTTPMessage::ContentLength() const {
  const auto length = FindHeader("Content-Length");
  return length ? std::optional(text::IntVal(*length)) : std::nullopt;
}

std::optional<std::int64_t> qvHTTPMessage::ContentLength(std::int64_t length) {
  derivedLength_.reset();
  const HeaderValue previous = SetHeader("Content-Length", std::to_string(length));
  return previous ? std::optional(text::IntVal(*previous)) : std::nullopt;
}

bool qvHTTPMessage::KeepAlive() const {
  const auto options = FindHeader("Connection");
  return !options || text::EqualsNoCase(*options, "keep-alive");
}

bool qvHTTPMessage::KeepAlive(bool keep) {
  const bool previous = KeepAlive();
  Connection(keep ? "Keep-Alive" : "Close");
  return previous;
}

}  // namespace quorvel
