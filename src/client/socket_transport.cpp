// The requests of `qvHTTPClient` over its own socket.

#include "quorvel/client/http_client.hpp"
#include "quorvel/http/request.hpp"
#include "quorvel/platform/socket_errors.hpp"

#include "client/diagnostics.hpp"
#include "http/url_parts.hpp"
#include "net/input_probe.hpp"
#include "net/stream_end.hpp"
#include "payload/header_lines.hpp"

namespace quorvel {
namespace {

constexpr int maxInterimResponses = 8;

bool IsInterim(int status) { return IsInterimStatus(status) && status != HTTPStatus::SwitchingProtocols; }

std::string TunnelRequest(std::string_view authority, std::string_view version,
                          std::string_view authorization) {
  std::string head;
  detail::AppendHeaderText(head, text::Concat("CONNECT ", authority, " HTTP/", version));
  head += text::crlf;
  detail::AppendHeaderLine(head, "Host", authority);
  detail::AppendHeaderLine(head, "Proxy-Connection", "Keep-Alive");
  if (!authorization.empty()) detail::AppendHeaderLine(head, "Proxy-Authorization", authorization);
  return head.append(text::crlf);
}

// Without an error and before the end of the connection, the reader stopped at what it could not read.
std::string WhyNoResponse(const qvHTTPResponse& response, const qvSocket* socket) {
  if (socket && !socket->isEndOfStream()) return "the server sent no HTTP answer that can be read";
  if (response.StatusCode == 0) return "the server closed the connection before any answer";
  // A whole answer would have been read; so only the way that it ended is in question.
  if (socket && detail::JudgeStreamEnd(*socket, false) == detail::StreamEnd::Unconfirmed)
    return "the server's answer ended without a TLS close notification";
  return "the server closed the connection before the end of its answer";
}

// Sends the request. A head that announces chunks over an empty body gets the last chunk behind it, which the
// caller of `Execute` has no way to send.
bool SendFramed(qvHTTPRequest& request) {
  if (request.Send() < 0) return false;
  const bool owesLastChunk =
      request.Content.isEmpty() && !request.isHTTP10() && request.FindHeader("Transfer-Encoding");
  return !owesLastChunk || request.SendChunk() >= 0;
}

// A request whose sender reads an answer that comes while its body is still going out.
struct WatchedRequest : qvHTTPRequest {
  using qvHTTPMessage::onAnswer;
  using qvHTTPRequest::qvHTTPRequest;
};

}  // namespace

std::shared_ptr<qvHTTPResponse> qvHTTPClient::SocketExec(std::string_view verb, MessageContent content,
                                                         const VariableList& headers,
                                                         std::optional<std::string_view> file) {
  if (!EnsureConnection()) return nullptr;

  WatchedRequest request(Socket);
  request.Command = verb;
  FillRequest(request, std::move(content), headers);
  request.onAnswer = [&] { return ReadAnswerDuringSend(verb, file); };
  if (!SendRequest(request)) return nullptr;
  // A final answer that came during the send has been read; an interim one leaves the final one to come.
  if ((!HTTPResponse || IsInterim(HTTPResponse->StatusCode)) && !ReceiveResponse(verb, file)) return nullptr;

  if (!keepAlive_ || HTTPResponse->EndsConnection() || request.EndsConnection()) Destroy();
  if (LogResponse) {
    detail::SaveResponse(*HTTPResponse);
    detail::SaveRequest(request);
  }
  return HTTPResponse;
}

bool qvHTTPClient::EnsureConnection() {
  if (isSecureTarget() && !sslContext_) sslContext_ = VerifyingClientContext();
  // A server may end a kept connection while it is idle; one that sends anything unasked ends it too. Either
  // is seen before a request goes out, which is then sent once, over a new connection.
  if (Socket) {
    const bool isUsable = Socket->Connected && Socket->isSecure() == isSecureTarget() &&
                          detail::InputProbe::Look(*Socket) == detail::PendingInput::None;
    return isUsable || Connect(/*reset=*/true);
  }

  Socket = QVSOCKET().New(AddressFamily::IPv4, SocketType::Stream, 0);
  Socket->SetCallBack(callback_);
  if (Socket->ErrorCode == 0) return Connect();
  SetError("Client: socket error", Socket->ErrorCode);
  return false;
}

bool qvHTTPClient::Connect(bool reset) {
  const auto socket = Socket;  // A callback may `Destroy`.
  if (reset) socket->Reset(AddressFamily::IPv4, SocketType::Stream, 0);
  socket->TCPNoDelay(true);
  if (sendTimeout_) socket->SendTimeout(*sendTimeout_);
  if (recvTimeout_) socket->RecvTimeout(*recvTimeout_);

  const bool direct = ProxyHost.empty();
  socket->SetSSLContext(direct && isSecureTarget() ? sslContext_ : nullptr);
  if (!direct && !OpenTunnel(socket)) return false;

  const bool connected = direct ? socket->Connect(TargetHost, TargetPort)
                                : !isSecureTarget() || socket->SSLConnect(sslContext_, TargetHost);
  if (!connected)
    SocketError("Client: no connection", "the server closed the connection during the TLS handshake");
  return connected;
}

bool qvHTTPClient::OpenTunnel(const std::shared_ptr<qvSocket>& socket) {
  constexpr std::string_view noProxy = "Client: no connection to proxy";
  if (!socket->Connect(ProxyHost, ProxyPort)) {
    SocketError(noProxy);
    return false;
  }

  // A failure to send shows as a missing reply.
  socket->Send(TunnelRequest(TargetAuthority(), HTTPVersion, ProxyAuthorization));
  qvHTTPResponse reply(socket);
  reply.RequestMethod = "HEAD";  // Consent has no body, and that of a refusal is not worth waiting for.
  const bool received = reply.Recv();
  if (reply.StatusCode != 0 && !IsSuccessStatus(reply.StatusCode)) {
    SetError(noProxy, WSAECONNREFUSED, "the proxy refused the tunnel: " + detail::StatusOf(reply));
    Destroy();
    return false;
  }
  if (!received)
    SocketError("Server: no response from proxy", "the proxy closed the connection before any answer");
  return received;
}

void qvHTTPClient::FillRequest(qvHTTPRequest& request, MessageContent content,
                               const VariableList& headers) const {
  request.HTTPVersion = HTTPVersion;
  request.KeepAlive(keepAlive_);
  request.CacheControl("no-cache");
  request.Host(TargetAuthority());
  if (!content.isEmpty()) request.ContentType(MimeType);
  if (!Authorization.empty()) request.Authorization(Authorization);
  for (const auto& [name, value] : headers) request.SetHeader(name, value);
  request.EscapedPath(EscapedTargetPath());
  request.Query(detail::EscapeBlanksAndControls(TargetQuery));
  request.isQuery = queryMarked_;
  request.Content = std::move(content);
}

bool qvHTTPClient::SendRequest(qvHTTPRequest& request) {
  if (SendFramed(request)) return true;
  if (HTTPResponse) return true;  // the answer came before the send failed
  // A server that answers before it has read the body may reset the connection behind its answer.
  if (Socket && detail::InputProbe::Look(*Socket) == detail::PendingInput::Data) return true;
  if (Socket) {  // Otherwise a callback has cancelled the request.
    if (!Connect(/*reset=*/true)) return false;
    if (SendFramed(request)) return true;
  }
  SocketError("Client: send error", "the connection ended before the request was sent");
  return false;
}

bool qvHTTPClient::ReceiveResponse(std::string_view verb, std::optional<std::string_view> file) {
  const auto response = QVHTTPRESPONSE().New(Socket);
  response->RequestMethod = verb;
  if (!response->Recv(file)) {
    SocketError("Server: no response", WhyNoResponse(*response, Socket.get()));
    return false;
  }

  HTTPResponse = response;
  for (int skipped = 0; IsInterim(response->StatusCode); ++skipped) {
    if (skipped == maxInterimResponses || !response->Recv(file)) {
      SocketError("Client: recv error 100 (no final response)",
                  skipped == maxInterimResponses
                      ? "the server sent only interim answers"
                      : "the server closed the connection after an interim answer");
      return false;
    }
  }
  return true;
}

// Reads what the server sent while the request's body was still going out. False if that is the final
// answer, or no answer at all: the rest of the body is then not sent.
bool qvHTTPClient::ReadAnswerDuringSend(std::string_view verb, std::optional<std::string_view> file) {
  const auto response = QVHTTPRESPONSE().New(Socket);
  response->RequestMethod = verb;
  if (!response->Recv(file)) return false;
  HTTPResponse = response;
  return IsInterim(response->StatusCode);
}

void qvHTTPClient::SocketError(std::string_view source, std::string closed) {
  ErrorNumber code = Socket ? Socket->ErrorCode.load() : 0;
  // TLS's close notification ends a connection in order, as the end of a TCP stream does: it is no error.
  if (code == SSLStatus::Closed) code = 0;
  if (closed.empty()) closed = "the connection has ended";
  SetError(source, code, code == 0 ? std::move(closed) : "");
  Destroy();
}

}  // namespace quorvel
