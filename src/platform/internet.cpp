#include "platform/internet.hpp"

#include <algorithm>

#include "platform/internet_handles.hpp"

namespace quorvel::platform {
namespace {

constexpr int maxPort = 65535;

bool IsOneWord(std::string_view text) {
  return std::ranges::all_of(text, [](unsigned char byte) { return byte > ' '; });
}

bool IsHostName(std::string_view name) {
  constexpr std::string_view delimiters = "/?#@\\";
  return !name.empty() && IsOneWord(name) && name.find_first_of(delimiters) == std::string_view::npos;
}

// `object` as a request line can carry it. Escapes that it already has are kept.
std::string RequestTarget(std::string_view object) {
  constexpr std::string_view digits = "0123456789ABCDEF";
  std::string target = object.starts_with('/') ? "" : "/";
  for (const unsigned char byte : object) {
    if (byte > ' ' && byte < 0x7F && byte != '#') {
      target += static_cast<char>(byte);
    } else {
      target += {'%', digits[byte >> 4], digits[byte & 0xF]};
    }
  }
  return target;
}

std::string BypassList(std::string_view bypass) {
  constexpr std::string_view local = "<local>";
  std::string list(bypass);
  std::ranges::replace(list, ';', ',');
  std::ranges::replace(list, ' ', ',');
  if (const std::size_t at = list.find(local); at != std::string::npos) {
    list.replace(at, local.size(), "localhost,127.0.0.1");
  }
  // A domain stands for its hosts as it is.
  for (std::size_t at = 0; (at = list.find("*.", at)) != std::string::npos;) list.erase(at, 1);
  return list;
}

std::string OwnHeaders(std::string_view agent, std::string_view referrer, std::uint32_t flags) {
  std::string lines;
  const auto add = [&lines](std::string_view name, std::string_view value) {
    if (!value.empty()) lines.append(name).append(": ").append(OneLine(value)).append("\r\n");
  };
  add("User-Agent", agent);
  add("Referer", referrer);
  if (flags & InternetFlag::KeepConnection) add("Connection", "Keep-Alive");
  if (flags & InternetFlag::Reload) add("Cache-Control", "no-cache");
  if (flags & InternetFlag::PragmaNoCache) add("Pragma", "no-cache");
  return lines;
}

}  // namespace

std::string OneLine(std::string_view text) {
  std::string line(text);
  std::ranges::replace_if(line, [](char c) { return c == '\r' || c == '\n' || c == '\0'; }, ' ');
  return line;
}

ServiceHandle InternetStart(std::span<void* const> functions, WatchHandshakes watch) {
  auto service = std::make_shared<const Curl>(functions, watch);
  return service->Started() ? service : Fail<ServiceHandle>(InternetError::NotInitialized);
}

std::string InternetVersion(const Curl& service) {
  const unsigned number = service.versionInfo(CURLVERSION_NOW)->version_num;
  return std::to_string(number >> 16) + '.' + std::to_string(number >> 8 & 0xFF);
}

int InternetAttemptConnect(const ServiceHandle& service) {
  SetLastError(service ? 0 : InternetError::NotInitialized);
  return LastError();
}

SessionHandle InternetOpenA(const ServiceHandle& service, std::string_view agent, int access,
                            std::string_view proxy, std::string_view bypass) {
  if (!service) return Fail<SessionHandle>(InternetError::NotInitialized);
  if (access == InternetAccess::NamedProxy && proxy.empty()) {
    return Fail<SessionHandle>(InternetError::InvalidParameter);
  }

  auto session = std::make_shared<InternetSession>(service);
  session->agent = agent;
  if (access == InternetAccess::Direct) session->proxy = "";
  if (access == InternetAccess::NamedProxy) {
    session->proxy = proxy;
    session->proxyBypass = BypassList(bypass);
  }
  return session;
}

ConnectionHandle InternetConnectA(const SessionHandle& session, std::string_view server, int port,
                                  std::string_view user, std::string_view password, int service) {
  if (!session) return Fail<ConnectionHandle>(InternetError::InvalidHandle);
  if (service != InternetService::Http) return Fail<ConnectionHandle>(InternetError::InvalidParameter);
  if (!IsHostName(server) || port < 0 || port > maxPort) {
    return Fail<ConnectionHandle>(InternetError::InvalidUrl);
  }

  auto connection = std::make_shared<InternetConnection>();
  connection->session = session;
  connection->authority = std::string(server) + (port != 0 ? ':' + std::to_string(port) : "");
  connection->login = {std::string(user), std::string(password)};
  return connection;
}

RequestHandle HttpOpenRequestA(const ConnectionHandle& connection, std::string_view verb,
                               std::string_view object, std::string_view version, std::string_view referrer,
                               std::uint32_t flags) {
  if (!connection) return Fail<RequestHandle>(InternetError::InvalidHandle);
  if (!IsOneWord(verb)) return Fail<RequestHandle>(InternetError::InvalidParameter);

  auto request = std::make_shared<InternetRequest>();
  request->connection = connection;
  request->verb = verb.empty() ? "GET" : verb;
  request->http10 = version == "HTTP/1.0";
  request->ownHeaders = OwnHeaders(connection->session->agent, referrer, flags);
  request->url = (flags & InternetFlag::Secure ? "https://" : "http://") + connection->authority;
  request->url += RequestTarget(object);
  request->origin = request->firstOrigin = connection->session->pool.Library().OriginOf(request->url);
  return request->origin.empty() ? Fail<RequestHandle>(InternetError::InvalidUrl) : request;
}

std::string_view InternetErrorText(std::int64_t code) {
  switch (code) {
    case InternetError::InvalidHandle: return "The handle is not open";
    case InternetError::WriteFault: return "The file cannot be written";
    case InternetError::ReadFault: return "The content cannot be read";
    case InternetError::CannotCreateFile: return "The file cannot be created";
    case InternetError::InvalidParameter: return "An argument is not valid";
    case InternetError::Timeout: return "The time-out has passed";
    case InternetError::Internal: return "The internet service has failed";
    case InternetError::InvalidUrl: return "The URL is not valid";
    case InternetError::NameNotResolved: return "The server's name is not known";
    case InternetError::NotInitialized: return "The internet service is not available";
    case InternetError::InvalidOption: return "There is no such option";
    case InternetError::IncorrectPassword: return "The password is wrong";
    case InternetError::IncorrectHandleState: return "The request has no response";
    case InternetError::CannotConnect: return "No connection to the server can be made";
    case InternetError::ConnectionAborted: return "The connection ended too early";
    case InternetError::ConnectionReset: return "The connection was reset";
    case InternetError::ForceRetry: return "The request must be sent again";
    case InternetError::CertificateDateInvalid: return "The server's certificate is out of date";
    case InternetError::CertificateNameInvalid: return "The server's certificate is for another name";
    case InternetError::HttpToHttpsOnRedirect: return "A redirect leads from HTTP to HTTPS";
    case InternetError::HttpsToHttpOnRedirect: return "A redirect leads from HTTPS to HTTP";
    case InternetError::PostIsNonSecure: return "The data would be posted in the clear";
    case InternetError::ClientCertificateNeeded: return "The server asks for a client certificate";
    case InternetError::InvalidCA: return "The issuer of the server's certificate is not trusted";
    case InternetError::HeaderNotFound: return "The response has no such header";
    case InternetError::InvalidServerResponse: return "The server's answer is no valid response";
    case InternetError::RedirectFailed: return "A redirect cannot be followed";
    case InternetError::SecureChannel: return "No secure connection can be made";
    case InternetError::InvalidCertificate: return "The server's certificate is not valid";
    default: return {};
  }
}

}  // namespace quorvel::platform
