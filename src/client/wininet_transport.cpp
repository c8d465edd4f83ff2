// The requests of `qvHTTPClient` through `qvWinInet`.

#include <utility>

#include "quorvel/client/http_client.hpp"
#include "quorvel/client/wininet.hpp"
#include "quorvel/foundation/stream.hpp"

#include "client/diagnostics.hpp"
#include "http/body_sink.hpp"
#include "http/url_parts.hpp"
#include "payload/header_lines.hpp"
#include "payload/writer.hpp"

namespace quorvel {
namespace {

void AppendCallerHeaders(std::string& lines, const VariableList& headers) {
  for (const auto& [name, value] : headers) {
    if (value.isNil()) continue;
    const std::string written = Var2Char(value);
    // The service takes a line without a value as the removal of that header.
    detail::AppendHeaderLine(lines, name, text::IsBlank(written) ? "\"\"" : written);
  }
}

// Turns a multipart or DIME text into a payload. False if it is one of those and malformed.
bool UnpackPayload(qvHTTPResponse& response) {
  if (response.Content.isEmpty() || !response.Content.isText()) return true;
  detail::BodySink sink;
  sink.Begin(response.FindHeader("Content-Type").value_or(""), 0);
  if (!sink.isPayload()) return true;
  return sink.Write(response.Content.Text()) == detail::Progress::NeedsMore &&
         sink.Finish(response.Content) == detail::Progress::Complete;
}

}  // namespace

std::shared_ptr<qvHTTPResponse> qvHTTPClient::WinInetExec(std::string_view verb, MessageContent content,
                                                          const VariableList& headers,
                                                          std::optional<std::string_view> file) {
  if (!winInet_) winInet_ = QVWININET().New();
  const auto inet = winInet_;  // A callback may `Destroy`.
  if ((!inet->Connected() && !OpenWinInet(*inet)) || !OpenWinInetRequest(*inet, verb)) {
    Destroy();
    return nullptr;
  }

  if (SendByWinInet(*inet, std::move(content), headers)) ReceiveByWinInet(*inet, file);
  if (keepAlive_) {
    inet->HttpClose();
  } else {
    Destroy();
  }
  return HTTPResponse;
}

std::uint32_t qvHTTPClient::UsualTransportFlags() const {
  std::uint32_t flags = InternetFlag::Uncached;
  if (keepAlive_) flags |= InternetFlag::KeepConnection;
  if (isSecureTarget()) flags |= InternetFlag::Secure;
  return flags;
}

bool qvHTTPClient::OpenWinInet(qvWinInet& inet) {
  inet.SetCallBack(callback_);
  if (!qvWinInet::AttemptConnect()) return WinInetError(qvWinInet::GetLastError(), "Client: no connection");
  if (inet.Open() && inet.Connect(TargetHost, TargetPort, user_, password_)) return true;
  return WinInetError(qvWinInet::GetLastError());
}

bool qvHTTPClient::OpenWinInetRequest(qvWinInet& inet, std::string_view verb) {
  std::uint32_t flags = TransportFlags.value_or(qvWinInet::defaultFlags) & ~InternetFlag::Secure;
  if (isSecureTarget()) flags |= InternetFlag::Secure;
  const bool hasQuery = queryMarked_ || !TargetQuery.empty();
  const std::string object =
      text::Concat(EscapedTargetPath(), hasQuery ? "?" : "", detail::EscapeBlanksAndControls(TargetQuery));
  if (!inet.HttpOpenRequest(verb, object, HTTPVersion, {}, {}, flags)) {
    return WinInetError(qvWinInet::GetLastError());
  }

  if (std::exchange(loginChanged_, false)) {
    inet.HttpSetOption(InternetOption::UserName, user_);
    inet.HttpSetOption(InternetOption::Password, password_);
  }
  if (sendTimeout_) {
    inet.HttpSetOption(InternetOption::ConnectTimeout, *sendTimeout_);
    inet.HttpSetOption(InternetOption::SendTimeout, *sendTimeout_);
  }
  if (recvTimeout_) inet.HttpSetOption(InternetOption::ReceiveTimeout, *recvTimeout_);
  inet.HttpSetOption(InternetOption::ConnectRetries, 1);
  inet.CertUseDefault = CertUseDefault;
  inet.SecurityFlags = SecurityFlags;
  return true;
}

bool qvHTTPClient::SendByWinInet(qvWinInet& inet, MessageContent content, const VariableList& headers) {
  std::string lines;
  std::string body;
  if (const auto object = content.As()) {
    const auto payload = object->PayloadToSend();
    const auto sent = payload ? payload : object;
    body = sent->AsString();
    if (detail::IsFailedRead(*sent, body)) return WinInetError(InternetError::ReadFault);
    detail::AppendHeaderLine(lines, "Content-Type", sent->MediaType());
    // A document that sends its own attachments keeps its type, which is that of their root part.
    if (payload != Payload) MimeType = object->MediaType();
  } else if (!content.isEmpty()) {
    body = content.TakeText();
    detail::AppendHeaderLine(lines, "Content-Type", MimeType);
  }
  AppendCallerHeaders(lines, headers);

  return inet.HttpSendRequest(std::move(lines), std::move(body), CertKeyword) ||
         WinInetError(qvWinInet::GetLastError());
}

bool qvHTTPClient::ReceiveByWinInet(qvWinInet& inet, std::optional<std::string_view> file) {
  const auto response = QVHTTPRESPONSE().New();
  response->Content = inet.HttpRecv(file);
  if (const int error = qvWinInet::GetLastError(); error != 0) {
    const auto partial = response->Content.As<qvStream>();
    if (partial && error != InternetError::CannotCreateFile && FExists(partial->Name)) partial->Erase();
    return WinInetError(error);
  }

  response->ParseHeader(inet.HttpQueryHeaders());
  if (LogResponse) detail::SaveResponse(*response);
  if (!UnpackPayload(*response)) return WinInetError(InternetError::InvalidServerResponse);
  HTTPResponse = response;
  return true;
}

bool qvHTTPClient::WinInetError(int code, std::string_view source) {
  SetError(source, code);
  return false;
}

}  // namespace quorvel
