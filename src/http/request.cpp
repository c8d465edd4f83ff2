#include "quorvel/http/request.hpp"

#include <algorithm>
#include <utility>

#include "quorvel/foundation/hex.hpp"
#include "quorvel/foundation/version.hpp"
#include "quorvel/host/text.hpp"

#include "http/head_syntax.hpp"
#include "payload/header_lines.hpp"

namespace quorvel {
namespace {

constexpr std::string_view versionMark = " HTTP/";

// Neither a blank nor any other control character.
bool IsTarget(std::string_view target) {
  return !target.empty() &&
         std::ranges::none_of(target, [](char c) { return c == ' ' || detail::IsControl(c); });
}

constexpr bool IsUnreservedOrSubDelim(char c) {
  constexpr std::string_view marks = "-._~!$&'()*+,;=";
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || text::IsDigit(c) ||
         marks.find(c) != std::string_view::npos;
}

// A registered name: what a host name may hold, percent escapes included. It may be empty.
bool IsRegisteredName(std::string_view name) {
  for (std::size_t at = 0; at < name.size(); ++at) {
    if (name[at] == '%') {
      if (at + 2 >= name.size() || HexDigitValue(name[at + 1]) < 0 || HexDigitValue(name[at + 2]) < 0)
        return false;
      at += 2;
    } else if (!IsUnreservedOrSubDelim(name[at])) {
      return false;
    }
  }
  return true;
}

// A host with an optional port, as a Host field holds it; or, when `needsPort`, a host and its port as the
// target of CONNECT names them.
bool IsHostAndPort(std::string_view authority, bool needsPort) {
  std::string_view host = authority.substr(0, authority.find(':'));
  if (authority.starts_with('[')) {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return false;
    host = authority.substr(0, close + 1);
    const std::string_view address = host.substr(1, host.size() - 2);
    if (address.empty() ||
        !std::ranges::all_of(address, [](char c) { return c == ':' || IsUnreservedOrSubDelim(c); }))
      return false;
  } else if (!IsRegisteredName(host)) {
    return false;
  }
  std::string_view port = authority.substr(host.size());
  if (port.empty()) return !needsPort;
  if (!port.starts_with(':')) return false;
  port.remove_prefix(1);
  return std::ranges::all_of(port, text::IsDigit) && (!needsPort || (!port.empty() && !host.empty()));
}

// The four forms of a request target, each for the methods that may use it.
bool IsTargetOf(std::string_view method, std::string_view target, bool isAbsolute) {
  if (method == "CONNECT") return IsHostAndPort(target, true);
  if (target == "*") return method == "OPTIONS";
  return target.starts_with('/') || isAbsolute;
}

// One Host field, with a valid value. HTTP/1.0 may do without it. The start line ends in CR LF or in LF.
bool HasSoundHost(std::string_view message, bool mayOmit) {
  int count = 0;
  bool isValid = true;
  for (detail::HeaderLines lines(text::Cut(message, "\n").after); const auto field = lines.Next();) {
    if (!text::EqualsNoCase(field->name, "Host")) continue;
    ++count;
    isValid = isValid && IsHostAndPort(field->value, false);
  }
  return count == 0 ? mayOmit : count == 1 && isValid;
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

bool qvHTTPRequest::NeedsLength() const {
  const bool carriesBody = Command == "POST" || Command == "PUT" || Command == "PATCH";
  return carriesBody && !FindHeader("Content-Length") && !FindHeader("Transfer-Encoding");
}

void qvHTTPRequest::PrepareHead() {
  if (text::IsBlank(FindHeader("Host").value_or(""))) Host(Authority());
  StartLine =
      text::Concat(Command, ePath.empty() ? " /" : " ", qvURI::AsString(true), versionMark, HTTPVersion);
}

// A target that begins with "/" is a path, also when it begins with "//": only an absolute URL names a host.
void qvHTTPRequest::ParseTarget(std::string_view target) {
  if (!target.starts_with('/')) {
    Parse(target);
    return;
  }
  qvURI::Reset();
  ParsePathOnwards(target, true);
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
  ParseTarget(target);
  if (!hasVersion || !detail::IsToken(method) || !IsTarget(target)) return false;
  if (!protocol.starts_with(versionMark.substr(1))) return false;
  const std::string_view version = protocol.substr(versionMark.size() - 1);
  if (!IsVersion(version)) return false;
  HTTPVersion = version;
  return IsTargetOf(Command, target, isAbsolute) && HasSoundHost(Message, HTTPVersion != "1.1");
}

}  // namespace quorvel
