// The handles of `qvWinInet`, its options and its reading. Sending has a file of its own.

#include "quorvel/client/wininet.hpp"

#include <utility>

#include "quorvel/foundation/errors.hpp"
#include "quorvel/foundation/stream.hpp"
#include "quorvel/foundation/variable_list.hpp"
#include "quorvel/foundation/version.hpp"
#include "quorvel/host/runtime.hpp"
#include "quorvel/host/text.hpp"
#include "quorvel/net/socket.hpp"

#include "client/wininet_binding.hpp"
#include "platform/last_error.hpp"

namespace quorvel {
namespace {

constexpr std::size_t blockSize = 16384;

std::string DefaultAgent() {
  return text::Concat("Quorvel/", qvSocket::Version(), " (", Os(), "; Xbase++ ", RuntimeVersionText(), ")");
}

}  // namespace

int qvWinInet::GetLastError() { return platform::LastError(); }

// Without a code this describes the last error, so ask before another call replaces it. A number
// that has no text is shown as such.
std::string qvWinInet::ErrorMessage(std::optional<ErrorNumber> code) {
  const ErrorNumber number = code.value_or(GetLastError());
  const std::string_view message = platform::InternetErrorText(number);
  return message.empty() ? "WinInet error " + std::to_string(number) : std::string(message);
}

bool qvWinInet::AttemptConnect() {
  return platform::InternetAttemptConnect(detail::BindInternetService()) == 0;
}

bool qvWinInet::Open(std::optional<std::string_view> agent, int access, std::optional<std::string_view> proxy,
                     std::string_view proxyBypass) {
  // A proxy that is given, even an empty one, overrides `access`.
  session_ = platform::InternetOpenA(
      detail::BindInternetService(), agent ? std::string(*agent) : DefaultAgent(),
      proxy ? InternetAccess::NamedProxy : access, text::Trim(proxy.value_or("")), text::Trim(proxyBypass));
  return session_ != nullptr;
}

bool qvWinInet::Connect(std::string_view server, int port, std::string_view user, std::string_view password,
                        int service, bool /*passive*/) {
  // The old request and connection are released first, so that no request outlives the connection
  // it was opened on.
  Disconnect();
  connection_ = platform::InternetConnectA(session_, server, port, user, password, service);
  // Fired whether or not a handle was obtained. `CallBack` preserves the last error, so the caller
  // can still learn why it failed.
  CallBack(SocketEvent::Connected);
  return Connected();
}

bool qvWinInet::HttpOpenRequest(std::string_view verb, std::string_view object, std::string_view version,
                                std::string_view referrer, std::string_view /*acceptTypes*/,
                                std::uint32_t flags) {
  HttpClose();
  // Both "1.1" and "HTTP/1.1" give "HTTP/1.1".
  const std::string protocol = text::Concat(text::Contains(version, "HTTP/") ? "" : "HTTP/", version);
  request_ = platform::HttpOpenRequestA(connection_, verb, object, protocol, referrer, flags);
  return request_ != nullptr;
}

// Hands each block to `take`, which says whether it could be kept. Returns the error, or 0.
template <class Sink>
int qvWinInet::ReadBody(Sink take) {
  // A read has three outcomes: a block with bytes, an empty block at the end of the body, and no
  // block after a failure, which leaves the loop.
  while (const auto block = platform::InternetReadFile(request_, blockSize)) {
    const bool atEnd = block->empty();
    const bool kept = atEnd || take(*block);
    // The application hears of each block, the empty last one included, before a failed write ends
    // the reading.
    CallBack(SocketEvent::Received);
    if (!kept) return InternetError::WriteFault;
    if (atEnd) return 0;
  }
  return GetLastError();
}

MessageContent qvWinInet::HttpRecv(std::optional<std::string_view> file) {
  if (!file) {
    std::string body;
    // A failed read still returns the part that arrived. The last error tells it from a whole
    // body, for which it is set to 0.
    platform::SetLastError(ReadBody([&body](std::string_view block) {
      body += block;
      return true;
    }));
    return body;
  }

  auto stream = QVSTREAM().New(*file);
  if (stream->Create() < 0) {
    RaiseFileCreateError(*file, "HttpRecv");
    // Set after the error has been raised, so that nothing done there can replace the code the
    // caller finds.
    platform::SetLastError(InternetError::CannotCreateFile);
    return stream;
  }
  int error = ReadBody([&stream](std::string_view block) { return stream->Write(block) == block.size(); });
  // This query may change the last error, which is why the result of reading waits in `error`
  // until the end.
  stream->MimeType = HttpQueryHeaders(HttpQuery::ContentType);
  // Closing can fail too, but an earlier error is the cause and is kept.
  if (!stream->Close() && error == 0) error = InternetError::WriteFault;
  platform::SetLastError(error);
  return stream;
}

Value qvWinInet::HttpQueryOption(int option) {
  const auto value = platform::InternetQueryOptionA(request_, option);
  // The option arrives as one of several types, and each becomes a `Value`. A failed query gives
  // NIL.
  return value ? std::visit([](const auto& content) { return Value(content); }, *value) : Value();
}

bool qvWinInet::HttpSetOption(int option, const Value& value) {
  if (value.isNumber()) return platform::InternetSetOptionA(request_, option, value.AsInteger());
  if (value.isText()) return platform::InternetSetOptionA(request_, option, value.AsText());
  // Any other type is refused here without a call to WinInet, so the error has to be set by hand.
  platform::SetLastError(InternetError::InvalidParameter);
  return false;
}

std::optional<std::string> qvWinInet::HttpGetServerCert() {
  return OptionalText(HttpQueryOption(InternetOption::SecurityCertificate));
}

std::string qvWinInet::HttpQueryHeaders(int level) {
  // A header that is absent and a query that failed both give "".
  return platform::HttpQueryInfoA(request_, level).value_or("");
}

qvWinInet& qvWinInet::HttpClose() {
  // Fired while the request is still open, so a callback can still query it.
  CallBack(SocketEvent::Closing);
  request_.reset();
  // Swapping with an empty string gives the memory back, where `clear` would usually keep it.
  std::string().swap(body_);
  return *this;
}

qvWinInet& qvWinInet::Disconnect() {
  // Handles go from the inside out: request, connection, and in `Close` the session last.
  HttpClose();
  connection_.reset();
  return *this;
}

qvWinInet& qvWinInet::Close() {
  Disconnect();
  session_.reset();
  return *this;
}

qvWinInet& qvWinInet::SetCallBack(CallbackTarget target) {
  callback_ = std::move(target);
  return *this;
}

qvWinInet& qvWinInet::CallBack(int event, const Value& value) {
  if (!callback_) return *this;
  // The error of the step that is reported must survive whatever the application does meanwhile.
  const int error = GetLastError();
  // An event without a value of its own passes this object instead.
  callback_.Fire(socketAppEvent, event, value.isNil() ? Value(SharedFrom(this)) : value);
  platform::SetLastError(error);
  return *this;
}

}  // namespace quorvel
