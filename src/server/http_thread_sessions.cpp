// How qvHTTPThread finds, opens and closes the session of a request.

#include <utility>

#include "quorvel/server/http_server.hpp"

namespace quorvel {

std::optional<std::string> qvHTTPThread::NamedSession(const qvHTTPServer& server) const {
  const Value variable = GetVar(server.SessionTag);
  if (variable.isText()) return variable.AsText();
  return variable.isNil() && server.SessionCookies ? GetCookie(server.SessionTag) : std::nullopt;
}

void qvHTTPThread::UseSession(const qvHTTPServer& server, std::shared_ptr<qvSession> session) {
  Session = std::move(session);
  if (!Session || !server.SessionCookies) return;
  SetCookie(server.SessionTag, std::nullopt);  // a deletion cookie would pass its expiry on
  SetCookie(server.SessionTag, Session->Handle());
}

std::optional<std::string> qvHTTPThread::GetSessionHandle() const {
  return Session ? Session->Handle() : NamedSession(*Server());
}

qvHTTPThread* qvHTTPThread::OpenSession(bool noCreate) {
  if (!Session || !Session->Handle()) {
    const auto server = Server();
    UseSession(*server, qvSession::Open(NamedSession(*server), noCreate, server->ThreadID()));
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
  if (Session) {
    Session->Close(server->onSessionClose);
    Session = nullptr;
  } else if (const auto handle = NamedSession(*server)) {
    if (const auto session = qvSession::Open(handle, true)) session->Close(server->onSessionClose);
    if (server->SessionCookies) SetCookie(server->SessionTag, "0", "Mon, 01 Jan 1990 00:00:01 GMT");
  }
  return *this;
}

Value qvHTTPThread::GetCargo(VarKey name) { return OpenSession(true) ? Session->GetCargo(name) : Value(); }

Value qvHTTPThread::SetCargo(VarKey name, Value value) {
  OpenSession();
  return Session->SetCargo(name, std::move(value));
}

}  // namespace quorvel
