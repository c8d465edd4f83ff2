#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "quorvel/http/request.hpp"
#include "quorvel/http/response.hpp"
#include "quorvel/server/session.hpp"
#include "quorvel/server/worker.hpp"

namespace quorvel {

class qvHTTPServer;
namespace detail {
struct ConnectionSettings;
}

/// Where `qvHTTPThread::GetVar` looks.
struct VarSource {
  enum : int { Any = 0, Query = 1, Body = 2 };
};

/// The worker of a `qvHTTPServer`. It serves the requests of one connection in turn, and then waits in the
/// server's pool for the next. Hooks get it as their argument; a function that is called by name finds it
/// with `ThreadObject<qvHTTPThread>()`.
///
/// Use it on its own thread only, but for `Stop`. That ends an idle connection at once, and lets a request in
/// progress be received and answered first.
class qvHTTPThread : public ServerWorker {
 public:
  /// Throws a `RuntimeError` unless `parent` is a `qvHTTPServer`.
  explicit qvHTTPThread(const std::shared_ptr<qvSocket>& parent, SocketHandle handle = -1,
                        ssl_st* session = nullptr, std::string name = "qvHTTPThread");

  /// Takes a new connection, and the server's settings for it.
  qvHTTPThread& Reset(const std::shared_ptr<qvSocket>& parent, SocketHandle handle = -1,
                      ssl_st* session = nullptr) override;

  qvHTTPRequest HTTPRequest;
  /// Sent when the handler returns, unless that has sent anything itself.
  qvHTTPResponse HTTPResponse;
  bool isSOAP = false;
  bool isWebSocket = false;
  /// Keeps the current request out of the transfer log.
  bool NoLog = false;
  /// The server's, as it was when the connection came.
  std::int64_t MaxRequestLength = 0;

  // The request

  /// A variable of the query, or a field of a body that is a form, a payload or an envelope; by default the
  /// first of the two that is there. NIL if there is none.
  Value GetVar(std::string_view name, int source = VarSource::Any) const;
  std::optional<std::string> GetCookie(VarKey name) const { return HTTPRequest.GetCookie(name); }
  CookieList GetCookie() const { return HTTPRequest.GetCookie(); }
  /// See `qvHTTPResponse::SetCookie`.
  std::optional<std::string> SetCookie(std::string_view name, std::optional<std::string_view> value,
                                       const Value& expires = {}, std::optional<std::string_view> path = {},
                                       std::optional<std::string_view> domain = {},
                                       std::optional<bool> secure = {}) {
    return HTTPResponse.SetCookie(name, value, expires, path, domain, secure);
  }

  // Whole answers. Once part of an answer has gone out, they send nothing and end the connection.

  /// Answers with a file, its media type and its date, compressed if the response may be. Gives the not-found
  /// answer for anything but a plain, readable file that is not hidden and has no "*" or "?" in its name.
  /// `fileName` is taken as it is: check one that comes from a request. Returns the bytes sent, or -1.
  std::int64_t SendFile(std::string_view fileName);
  /// Answers 404, or as the server's `onNotFound` says, and ends the connection. Returns as `SendFile` does.
  std::int64_t NotFound();
  /// Answers 503 and ends the connection.
  qvHTTPThread& SendBusy();
  /// Answers with a text, or with the page or SOAP fault that `QVHTTPERRORHANDLER` makes of any other value,
  /// and ends the connection. Always true.
  bool SendError(const Value& error, int status = HTTPStatus::InternalServerError) override;

  // The session. A request has only the one that it names itself, or that was made for it.

  /// The handle of the open session, or else the one in the request: in a variable, or else in a cookie.
  std::optional<std::string> GetSessionHandle() const;
  /// Opens the request's session, or a new one, and sets its cookie; but a handle from a variable names the
  /// session of this request only, and replaces no cookie. Null if `noCreate` left it without.
  qvHTTPThread* OpenSession(bool noCreate = false);
  /// Opens a new session; with `close`, after `CloseSession`.
  qvHTTPThread& NewSession(bool close = true);
  /// Closes the open session; or else the one that the request names, whose cookie it then deletes.
  qvHTTPThread& CloseSession();
  /// A variable of the session; NIL if there is no such variable or no session.
  Value GetCargo(VarKey name);
  /// Sets one, in a new session if need be. Returns the previous value.
  Value SetCargo(VarKey name, Value value);

  // Transfer. No codec applies, and no event is reported.

  /// Gives nothing, and closes the connection, when that has ended, failed or timed out. Also nothing after
  /// it has answered 413 for `MaxRequestLength` or 408 for `MinRecvRate`. `flags` are not used.
  std::optional<std::string_view> Recv(std::span<char> buffer, int flags = 0, Milliseconds wait = 0) override;
  using qvSocket::Recv;
  /// Sends all of `data`, or returns -1 and ends the connection. `flags` are not used.
  std::int64_t Send(std::string_view data, int flags = 0) override;
  /// Sends `HTTPResponse` now, also when called as a `qvSocket`.
  std::int64_t Send() override;

  /// Writes the current request to the server's transfer log, as the worker does after each answer.
  qvHTTPThread& TLog();

 protected:
  void Created() override;
  void Execute() override;
  void Interrupt() override;
  void AtEnd() override;

  /// The session that was opened for the current request.
  std::shared_ptr<qvSession> Session;

 private:
  // How far the current request has come; not tracked while a hook serves the connection in place of Execute.
  enum class Phase { Untracked, Receiving, Handling, Answering };

  std::shared_ptr<qvHTTPServer> Server() const;
  void TakeOver(const std::shared_ptr<qvSocket>& parent);
  void ServeConnection(const qvHTTPServer& server, detail::ConnectionSettings& settings);
  void ServeRequest(const qvHTTPServer& server, const detail::ConnectionSettings& settings);
  bool ReceiveRequest();
  void PrepareResponse(const qvHTTPServer& server, const detail::ConnectionSettings& settings);
  void CompleteAnswer();
  void ForgetRequest(const qvHTTPServer& server);
  void Disconnect();

  void BecomeIdle();
  bool KeepsToLimits();
  bool BeginLastAnswer(int status);
  std::int64_t SendWhole(File& file, std::int64_t size);
  std::int64_t SendInPieces(File& file, std::int64_t size);

  std::optional<std::string> NamedSession(const qvHTTPServer& server, bool* inVariable = nullptr) const;
  void UseSession(const qvHTTPServer& server, std::shared_ptr<qvSession> session, bool setCookie = true);

  std::weak_ptr<qvHTTPServer> server_;
  Phase phase_ = Phase::Untracked;
  bool requestHasBegun_ = false;
  std::atomic<bool> isIdle_ = true;  // waiting for a handshake, or for the first byte of a request
  bool refusedInput_ = false;        // the client may still be sending a request that has had its answer
  bool askedNotFoundHook_ = false;
};

inline Class<qvHTTPThread> QVHTTPTHREAD() { return ClassOf<qvHTTPThread>(); }

}  // namespace quorvel
