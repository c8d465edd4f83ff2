#include "quorvel/http/request.hpp"

#include <algorithm>
#include <utility>

#include "quorvel/foundation/version.hpp"
#include "quorvel/host/text.hpp"

#include "http/head_syntax.hpp"

namespace quorvel {
namespace {

constexpr std::string_view versionMark = " HTTP/";

// Neither a blank nor any other control character.
bool IsTarget(std::string_view target) {
  return !target.empty() &&
         std::ranges::none_of(target, [](char c) { return c == ' ' || detail::IsControl(c); });
}

bool IsVersion(std::string_view version) {
  return version.size() == 3 && text::IsDigit(version[0]) && version[1] == '.' && text::IsDigit(version[2]);
}

}  // namespace

qvHTTPRequest::qvHTTPRequest(const std::shared_ptr<qvSocket>& socket) : qvHTTPMessage(socket) {
  AddDefaultHeaders();
}

qvHTTPRequest& qvHTTPRequest::Reset(const std::shared_ptr<qvSocket>& socket) {
  qvHTTPMessage::Reset(socket);
  qvURI::Reset();
  Command.clear();
  AddDefaultHeaders();
  return *this;
}

void qvHTTPRequest::AddDefaultHeaders() {
  Header.reserve(usualHeaderCount);
  Header.push_back({"User-Agent", ProductIdentifier()});
  Header.push_back({"Accept", "*/*"});
}

std::optional<std::string> qvHTTPRequest::SetCookie(std::string_view name, const Value& value) {
  HTTPCookie* cookie = FindVar(Cookies, name);
  if (!cookie) {
    if (!value.isNil()) Cookies.push_back({std::string(text::Trim(name)), Var2Char(value)});
    return std::nullopt;
  }
  if (!value.isNil()) return std::exchange(cookie->value, Var2Char(value));
  std::string previous = std::move(cookie->value);
  Cookies.erase(Cookies.begin() + (cookie - Cookies.data()));
  return previous;
}

void qvHTTPRequest::PrepareHead() {
  if (text::IsBlank(FindHeader("Host").value_or(""))) Host(Authority());
  StartLine =
      text::Concat(Command, ePath.empty() ? " /" : " ", qvURI::AsString(true), versionMark, HTTPVersion);
}

bool qvHTTPRequest::ParseStartLine() {
  const auto headerIs = [this](std::string_view name, std::string_view value) {
    return text::EqualsNoCase(FindHeader(name).value_or(""), value);
  };
  isSOAP =
      FindHeader("SOAPAction") || text::ContainsNoCase(FindHeader("Content-Type").value_or(""), "/soap+xml");
  isWebSocket = headerIs("Upgrade", "websocket") && headerIs("Connection", "upgrade");

  // Method, target and version, each separated by one blank. A bare LF would hide header lines that another
  // reader sees.
  const auto [method, afterMethod, hasTarget] = text::Cut(StartLine, " ");
  const auto [target, protocol, hasVersion] = text::Cut(afterMethod, " ");
  Command = method;
  Parse(target);
  if (!hasVersion || !detail::IsToken(method) || !IsTarget(target)) return false;
  if (!protocol.starts_with(versionMark.substr(1))) return false;
  const std::string_view version = protocol.substr(versionMark.size() - 1);
  if (!IsVersion(version)) return false;
  HTTPVersion = version;
  return true;
}

}  // namespace quorvel
