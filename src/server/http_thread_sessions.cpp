// How qvHTTPThread finds, opens and closes the session of a request.

#include <utility>

#include "quorvel/server/http_server.hpp"

namespace quorvel {

std::optional<std::string> qvHTTPThread::NamedSession(const qvHTTPServer& server, bool* inVariable) const {
  const Value variable = GetVar(server.SessionTag);
  // A variable that holds no text, such as an uploaded file, names no session, but it came from the request.
  if (inVariable) *inVariable = !variable.isNil();
  if (variable.isText()) return variable.AsText();
  return variable.isNil() && server.SessionCookies ? GetCookie(server.SessionTag) : std::nullopt;
}

void qvHTTPThread::UseSession(const qvHTTPServer& server, std::shared_ptr<qvSession> session,
                              bool setCookie) {
  Session = std::move(session);
  if (!Session || !server.SessionCookies || !setCookie) return;
  SetCookie(server.SessionTag, std::nullopt);  // a deletion cookie would pass its expiry on
  SetCookie(server.SessionTag, Session->Handle());
}

std::optional<std::string> qvHTTPThread::GetSessionHandle() const {
  return Session ? Session->Handle() : NamedSession(*Server());
}

// A handle in a variable may come from a link that somebody else made. It names the session of this request
// only: the cookie never takes it, and keeps whatever the client had. A session that is made in its place has
// a handle that nobody knew, so a client without a cookie gets that one.
qvHTTPThread* qvHTTPThread::OpenSession(bool noCreate) {
  if (!Session || !Session->Handle()) {
    const auto server = Server();
    bool inVariable = false;
    const auto named = NamedSession(*server, &inVariable);
    auto session = qvSession::Open(named, noCreate, server->ThreadID());
    const bool isNew = session && session->Handle() != named;
    const bool setCookie = !inVariable || (isNew && !GetCookie(server->SessionTag));
    UseSession(*server, std::move(session), setCookie);
  }
  return Session ? this : nullptr;
}

qvHTTPThread& qvHTTPThread::NewSession(bool close) {
  if (close) CloseSession();
  const auto server = Server();
  UseSession(*server, QVSESSION().New(server->ThreadID()));
  return *this;
}

qvHTTPThread& qvHTTPThread::CloseSession() {
  const auto server = Server();
  bool inVariable = false;
  if (Session) {
    Session->Close(server->onSessionClose);
    Session = nullptr;
  } else if (const auto handle = NamedSession(*server, &inVariable)) {
    if (const auto session = qvSession::Open(handle, true)) session->Close(server->onSessionClose);
    // A handle from a variable deletes no cookie but its own.
    const bool deletesCookie = !inVariable || GetCookie(server->SessionTag) == handle;
    if (server->SessionCookies && deletesCookie) {
      SetCookie(server->SessionTag, "0", "Mon, 01 Jan 1990 00:00:01 GMT");
    }
  }
  return *this;
}

Value qvHTTPThread::GetCargo(VarKey name) { return OpenSession(true) ? Session->GetCargo(name) : Value(); }

Value qvHTTPThread::SetCargo(VarKey name, Value value) {
  OpenSession();
  return Session->SetCargo(name, std::move(value));
}

}  // namespace quorvel
