// The connections and requests of qvHTTPThread. Its answers and its sessions have files of their own.

#include "quorvel/server/http_thread.hpp"

#include <algorithm>
#include <optional>
#include <utility>

#include "quorvel/foundation/error_codes.hpp"
#include "quorvel/foundation/timing.hpp"
#include "quorvel/server/error_page.hpp"
#include "quorvel/server/http_server.hpp"

#include "http/head_syntax.hpp"
#include "server/dispatch.hpp"
#include "server/log_format.hpp"

namespace quorvel {
namespace {

constexpr Milliseconds drainTime = 2000;
// MaxRequestLength counts thousands of bytes, not kibibytes: a setting of 64 allows 64,000 bytes.
constexpr std::int64_t requestLengthUnit = 1000;

// Some clients send an empty line behind a body.
bool BeginsRequest(std::string_view data) { return !text::LTrim(data, text::crlf).empty(); }

constexpr int fullWeight = 1000;

// A weight as written after "q=": 0 to 1, with at most three decimals; in thousandths.
std::optional<int> ReadWeight(std::string_view text) {
  // Reads "0.25" as 0 * 1000, then 2 * 100 and 5 * 10, which gives 250. Missing digits count as 0,
  // so "0.5" is 500, and a point without digits, as in "1.", is accepted.
  if (text.empty() || (text.front() != '0' && text.front() != '1')) return std::nullopt;
  const int whole = text.front() - '0';
  text.remove_prefix(1);
  if (text.empty()) return whole * fullWeight;
  if (text.front() != '.' || text.size() > 4) return std::nullopt;
  int thousandths = 0;
  int scale = fullWeight / 10;
  for (const char digit : text.substr(1)) {
    if (!text::IsDigit(digit)) return std::nullopt;
    thousandths += (digit - '0') * scale;
    scale /= 10;
  }
  if (whole == 1 && thousandths > 0) return std::nullopt;
  return whole * fullWeight + thousandths;
}

struct Coding {
  std::string_view name;
  int weight = fullWeight;
};

// One element of an Accept-Encoding list: a coding and its parameters. Nothing if it is malformed.
std::optional<Coding> ReadCoding(std::string_view element) {
  auto [name, parameters, hasParameters] = text::Cut(element, ";");
  Coding coding{.name = text::Trim(name, " \t")};
  if (!detail::IsToken(coding.name)) return std::nullopt;
  // A parameter without "=" spoils the whole element. Parameters other than q are passed over, and
  // of several q the last one counts.
  while (hasParameters) {
    const auto piece = text::Cut(parameters, ";");
    parameters = piece.after;
    hasParameters = piece.found;
    const auto [key, value, hasValue] = text::Cut(piece.before, "=");
    if (!hasValue || !detail::IsToken(text::Trim(key, " \t"))) return std::nullopt;
    if (!text::EqualsNoCase(text::Trim(key, " \t"), "q")) continue;
    const auto weight = ReadWeight(text::Trim(value, " \t"));
    if (!weight) return std::nullopt;
    coding.weight = *weight;
  }
  return coding;
}

// True if an Accept-Encoding value admits "deflate": by its name with a weight above 0, or, when it does not
// name it, by "*" with such a weight. An element that cannot be read names nothing, and no element can make
// a refusal of a coding an acceptance.
bool AcceptsDeflate(std::string_view codings) {
  std::optional<int> named;
  std::optional<int> others;
  while (!codings.empty()) {
    const std::string_view element = detail::TakeListItem(codings);
    const auto coding = element.empty() ? std::nullopt : ReadCoding(element);
    if (!coding) continue;
    std::optional<int>* weight = nullptr;
    if (text::EqualsNoCase(coding->name, "deflate")) weight = &named;
    if (coding->name == "*") weight = &others;
    // The lowest weight wins in either order: "deflate;q=0, deflate" gives min(1000, 0) = 0 and
    // then min(0, 1000) = 0.
    if (weight) *weight = std::min(weight->value_or(fullWeight), coding->weight);
  }
  // An explicit name outranks the wildcard: "deflate;q=0, *" refuses, "*;q=0.5" admits with 500,
  // and an empty list or "gzip" alone refuses.
  return named ? *named > 0 : others.value_or(0) > 0;
}

}  // namespace

qvHTTPThread::qvHTTPThread(const std::shared_ptr<qvSocket>& parent, SocketHandle handle, ssl_st* session,
                           std::string name)
    : ServerWorker(parent, handle, session, std::move(name)) {
  HTTPResponse.AnnounceEmptyBody = true;
  TakeOver(parent);
}

void qvHTTPThread::Created() {
  ServerWorker::Created();
  HTTPRequest.Socket = HTTPResponse.Socket = SharedFrom(this);
}

qvHTTPThread& qvHTTPThread::Reset(const std::shared_ptr<qvSocket>& parent, SocketHandle handle,
                                  ssl_st* session) {
  qvSocket::Reset(parent, handle, session);
  SetThreadID(ThreadID());
  Session = nullptr;
  NoLog = refusedInput_ = askedNotFoundHook_ = false;
  phase_ = Phase::Untracked;
  HTTPRequest.TakeRecvBuffer();  // the previous client's
  HTTPRequest.Reset();
  HTTPResponse.Reset();
  TakeOver(parent);
  return *this;
}

// The worker holds its server weakly and does not keep it alive. A parent that is not a
// qvHTTPServer leaves server_ empty, and Server() then throws before any setting is copied.
void qvHTTPThread::TakeOver(const std::shared_ptr<qvSocket>& parent) {
  server_ = std::dynamic_pointer_cast<qvHTTPServer>(parent);
  const auto server = Server();
  HTTPResponse.CompressLevel = server->CompressLevel;
  HTTPResponse.CompressTypes = server->CompressTypes;
  HTTPRequest.MaxHeaderBytes = server->MaxHeaderBytes;
  MaxRequestLength = server->MaxRequestLength;
}

std::shared_ptr<qvHTTPServer> qvHTTPThread::Server() const {
  auto server = server_.lock();
  if (!server) throw RuntimeError(BaseError("The worker has no HTTP server", name()));
  return server;
}

void qvHTTPThread::Execute() {
  const ErrorBlockScope errorPage([](const Error& error) { QVHTTPERRORHANDLER(error); });
  detail::ConnectionSettings settings;
  while (auto server = server_.lock()) {
    // Serving and disconnecting are recovered separately, so that an error in the first still lets
    // the second close the socket before the worker waits for its next connection.
    Recover([&] { ServeConnection(*server, settings); });
    Recover([&] { Disconnect(); });
    if (!AwaitNextConnection(std::move(server))) break;
  }
}

void qvHTTPThread::ServeConnection(const qvHTTPServer& server, detail::ConnectionSettings& settings) {
  if (SSLContext() && !isSecure()) {
    // The handshake counts as idle time, so that Interrupt can break off one that waits for a
    // silent client.
    BecomeIdle();
    if (!SSLAccept()) return;
  }
  settings.TakeFrom(server);
  if (server.onHTTPError) ErrorBlock(server.onHTTPError);

  while (!Terminated && !Stopped && Handle() >= 0) {
    // Terminated is set before the error is answered, so the loop ends even if that answer fails
    // as well. SendError writes nothing once an answer has begun, since a second head would land
    // inside the first answer. The log line has a Recover of its own and does not depend on
    // either.
    if (const auto error = Recover([&] { ServeRequest(server, settings); })) {
      Terminated = true;
      Recover([&] { SendError(*error); });
      Recover([&] { TLog(); });
    }
    // Runs after failed requests too. It has to follow TLog, which reads the counts that are set
    // to 0 here; without the reset, KeepsToLimits would charge the next request with the bytes of
    // this one.
    ForgetRequest(server);
  }
  Cargo = {};
  if (atEnd) atEnd();
}

void qvHTTPThread::ServeRequest(const qvHTTPServer& server, const detail::ConnectionSettings& settings) {
  if (!ReceiveRequest()) {
    Terminated = true;
    // A refusal sent by KeepsToLimits has moved the phase to Answering and is logged. A client
    // that went away without getting an answer leaves no line.
    if (phase_ == Phase::Answering) TLog();
    return;
  }
  PrepareResponse(server, settings);
  detail::Dispatch(*this, server, settings);
  CompleteAnswer();
  if (server.TLog || server.onLOG) TLog();
}

bool qvHTTPThread::ReceiveRequest() {
  phase_ = Phase::Receiving;
  // Bytes left over from the previous request may already hold the start of this one. A lone line
  // break does not, so the worker still counts as idle then.
  requestHasBegun_ = BeginsRequest(HTTPRequest.RecvBuffer());
  NoLog = isSOAP = isWebSocket = false;
  HTTPResponse.Reset();
  HTTPResponse.CompressLevel = 0;
  HTTPRequest.MaxMessageBytes = MaxRequestLength * requestLengthUnit;
  if (!HTTPRequest.Recv()) return false;

  phase_ = Phase::Handling;
  isSOAP = HTTPRequest.isSOAP;
  isWebSocket = HTTPRequest.isWebSocket;
  SetSendCount(0);  // an interim answer does not count
  SetBytesSent(0);
  return true;
}

void qvHTTPThread::PrepareResponse(const qvHTTPServer& server, const detail::ConnectionSettings& settings) {
  const bool isHTTP10 = HTTPRequest.isHTTP10();
  if (isHTTP10) HTTPResponse.HTTPVersion = "1.0";
  HTTPResponse.RequestMethod = HTTPRequest.Command;
  HTTPResponse.KeepAlive(!isHTTP10 && HTTPRequest.KeepAlive() && !HTTPRequest.EndsConnection());

  if (settings.compressLevel > 0 && (!isHTTP10 || server.CompressHttp10) &&
      AcceptsDeflate(HTTPRequest.FindHeader("Accept-Encoding").value_or(""))) {
    HTTPResponse.CompressLevel = settings.compressLevel;
  }
}

void qvHTTPThread::CompleteAnswer() {
  if (phase_ != Phase::Answering) {
    // The head has not been sent yet, so a stopping worker can still announce that the connection
    // closes.
    if (Stopped && HTTPResponse.KeepAlive()) HTTPResponse.KeepAlive(false);
    // Nothing else would tell the client that there is no answer, as for a payload that cannot be read.
    if (Send() < 0 && phase_ != Phase::Answering && Handle() >= 0) {
      Raise(BaseError("The content of the response cannot be read", "Send"));
      Terminated = true;
    }
  }
  if (HTTPResponse.BytesSent < 0 || !HTTPResponse.KeepAlive() || HTTPRequest.EndsConnection()) {
    Terminated = true;
  }
}

void qvHTTPThread::ForgetRequest(const qvHTTPServer& server) {
  HTTPRequest.Content = HTTPResponse.Content = nullptr;
  if (Session && server.SessionCookies) Session->Ping();
  Session = nullptr;
  SetRecvCount(0);
  SetBytesReceived(0);
  SetSendCount(0);
  SetBytesSent(0);
}

// Closing with input unread resets the connection, which can destroy an answer that is still on its way.
void qvHTTPThread::Disconnect() {
  isIdle_ = false;
  Session = nullptr;
  Cargo = {};
  if (Handle() < 0) return;
  const bool pipelined =
      !HTTPRequest.EndsConnection() && (!HTTPRequest.RecvBuffer().empty() || GetReadCount() > 0);
  if (refusedInput_ || pipelined) {
    CloseOrderly(drainTime);
  } else {
    Close();
  }
}

void qvHTTPThread::AtEnd() {
  Disconnect();
  ServerWorker::AtEnd();
}

// Each of these two sets its own flag before it reads the other's, so a stop is never missed.
void qvHTTPThread::BecomeIdle() {
  isIdle_ = true;
  if (Stopped) StopReceiving();
}

void qvHTTPThread::Interrupt() {
  // A busy worker is left to finish its request; the loop in ServeConnection tests Stopped before
  // it takes another.
  if (isIdle_) StopReceiving();
}

std::optional<std::string_view> qvHTTPThread::Recv(std::span<char> buffer, int /*flags*/, Milliseconds wait) {
  if (Handle() < 0) {
    Terminated = true;
    return std::nullopt;
  }
  // While a request is being received, waiting is idle only until its first real byte; from then
  // on Interrupt no longer cuts it off. In the other phases the request's Timer decides, and 0
  // means idle.
  if (phase_ == Phase::Receiving ? !requestHasBegun_ : HTTPRequest.Timer == 0) BecomeIdle();
  const auto data = RecvRaw(buffer, wait);
  isIdle_ = false;

  if (!data || (data->empty() && ErrorCode == WSAETIMEDOUT)) {
    // Close may overwrite ErrorCode, so the reason is kept and put back for the caller and the
    // log.
    const ErrorNumber reason = ErrorCode;
    Close();
    ErrorCode = reason;
    return std::nullopt;
  }
  requestHasBegun_ = requestHasBegun_ || BeginsRequest(*data);
  return KeepsToLimits() ? data : std::nullopt;
}

bool qvHTTPThread::KeepsToLimits() {
  const auto refuse = [&](std::string_view text, int status, int code) {
    SendError(text, status);
    // Has to follow SendError: BeginLastAnswer assigns this flag itself, and makes it false when a
    // handler is reading in phase Handling. Disconnect could then close without draining, and the
    // refusal might be lost. ErrorCode is set after the sending too, which could change it.
    refusedInput_ = true;
    ErrorCode = code;
    return false;
  };
  // While the request receives, it does the counting: it can tell its own bytes from those of the next one.
  if (phase_ != Phase::Receiving && MaxRequestLength > 0 &&
      RecvCount() > MaxRequestLength * requestLengthUnit) {
    // With a MaxRequestLength of 2, 2,000 bytes still pass and 2,001 lead here; 0 switches this
    // check off.
    return refuse("Upload size limit exceeded!", HTTPStatus::RequestEntityTooLarge,
                  TransferError::QuotaExceeded);
  }
  if (HTTPRequest.Timer != 0 && RateCheck(MinRecvRate, HTTPRequest.Timer).TooSlow(RecvCount())) {
    return refuse("Data transmission is too slow!", HTTPStatus::RequestTimeout, TransferError::RecvTooSlow);
  }
  return true;
}

std::int64_t qvHTTPThread::Send(std::string_view data, int /*flags*/) {
  const bool isBodyForHead = HTTPResponse.BytesSent > 0 && HTTPResponse.RequestMethod == "HEAD";
  // The body of an answer to HEAD is reported as sent but dropped, so code that writes a body need
  // not look at the method.
  if (isBodyForHead && phase_ == Phase::Answering) return std::ssize(data);
  // Changes before the data goes out: part of it may arrive even if the send fails, so NotFound
  // and SendError must already see an answer under way. An interim answer during Receiving does
  // not change the phase.
  if (phase_ == Phase::Handling && !data.empty()) phase_ = Phase::Answering;

  const std::int64_t sent = Handle() < 0 ? -1 : SendRaw(data);
  if (sent < 0) Terminated = true;
  return sent;
}

std::int64_t qvHTTPThread::Send() { return HTTPResponse.Send(); }

Value qvHTTPThread::GetVar(std::string_view name, int source) const {
  if (source != VarSource::Body) {
    auto variable = HTTPRequest.GetVar(name);
    if (variable || source == VarSource::Query) return variable;
  }
  const auto body = HTTPRequest.Content.As();
  return body ? body->Field(name) : Value();
}

qvHTTPThread& qvHTTPThread::TLog() {
  const auto server = server_.lock();
  // NoLog keeps even the hook from running. onLOG is called without a TLog too, so it can do the
  // logging alone; if it returns false, no line is written.
  if (!server || NoLog || (server->onLOG && !server->onLOG(*this)) || !server->TLog) return *this;
  server->TLog->Write(detail::LogLine(server->TLog->Fields, *this, *server));
  return *this;
}

}  // namespace quorvel
