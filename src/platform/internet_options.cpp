/*
 * Reads and writes the options of a request, some of which lie in the request itself and others in
 * its connection. `NumberOption` and `TextOption` find the field behind an option, so that reading
 * and writing share one mapping; options that need more than a plain store are handled after them.
 * A login or certificate choice set through one request is thus seen by its sisters, which read
 * the connection whenever they are sent.
 */
#include <algorithm>

#include "platform/internet_handles.hpp"

namespace quorvel::platform {
namespace {

// Where an option that is a plain number is kept; null for any other.
std::int64_t* NumberOption(InternetRequest& request, int option) {
  switch (option) {
    case InternetOption::ConnectTimeout: return &request.timeouts.connect;
    case InternetOption::ConnectRetries: return &request.connectAttempts;
    case InternetOption::SendTimeout: return &request.timeouts.send;
    case InternetOption::ReceiveTimeout: return &request.timeouts.receive;
    default: return nullptr;
  }
}

// The same for a plain text.
std::string* TextOption(InternetConnection& connection, int option) {
  switch (option) {
    case InternetOption::UserName: return &connection.login.user;
    case InternetOption::Password: return &connection.login.password;
    case InternetOption::ProxyUserName: return &connection.proxyLogin.user;
    case InternetOption::ProxyPassword: return &connection.proxyLogin.password;
    default: return nullptr;
  }
}

bool SetOption(InternetRequest& request, int option, std::int64_t number) {
  // A negative number is stored as 0.
  if (std::int64_t* place = NumberOption(request, option)) {
    *place = std::max<std::int64_t>(number, 0);
    // A transfer under way is told as well, so that the new time-outs do not have to wait for the
    // next send.
    if (request.transfer) request.transfer->SetTimeouts(request.timeouts);
  } else if (option == InternetOption::SecurityFlags) {
    // Replaces the request's flags as a whole. Those from `HttpExcuseServer` lie in the connection
    // and stay.
    request.securityFlags = static_cast<std::uint32_t>(number);
  } else if (option == InternetOption::SelectClientCertificate && number == 0) {
    // The number 0 is the one choice taken here: no certificate at all, so a file named earlier is
    // forgotten.
    request.connection->certificateFile.clear();
    request.connection->anonymous = true;
  } else {
    return Fail(InternetError::InvalidOption);
  }
  return true;
}

bool SetOption(const InternetRequest& request, int option, const std::string& text) {
  if (std::string* place = TextOption(*request.connection, option)) {
    *place = text;
  } else if (option == InternetOption::ClientCertificate) {
    request.connection->certificateFile = text;
    // A text, even an empty one, ends the anonymity chosen with `SelectClientCertificate`.
    request.connection->anonymous = false;
  } else {
    return Fail(InternetError::InvalidOption);
  }
  return true;
}

}  // namespace

std::optional<OptionValue> InternetQueryOptionA(const RequestHandle& request, int option) {
  using Result = std::optional<OptionValue>;
  if (!request) return Fail<Result>(InternetError::InvalidHandle);
  if (const std::int64_t* number = NumberOption(*request, option)) return *number;
  if (const std::string* text = TextOption(*request->connection, option)) return *text;

  const ConnectionPool& pool = request->connection->session->pool;
  switch (option) {
    // Without the flags that the connection holds for excused servers.
    case InternetOption::SecurityFlags: return std::int64_t{request->securityFlags};
    case InternetOption::Version: return InternetVersion(pool.Library());
    case InternetOption::SecurityCertificate:
      // Looked up by the origin reached, so after a redirect this is the certificate of the later
      // server.
      if (const auto text = pool.ServerCertificate(request->origin); !text.empty()) return std::string(text);
      return Fail<Result>(InternetError::IncorrectHandleState);
    default: return Fail<Result>(InternetError::InvalidOption);
  }
}

bool InternetSetOptionA(const RequestHandle& request, int option, const OptionValue& value) {
  if (!request) return Fail(InternetError::InvalidHandle);
  // The type held picks the overload, so a number for `UserName` ends in the one for numbers and
  // fails with `InvalidOption`.
  return std::visit([&](const auto& content) { return SetOption(*request, option, content); }, value);
}

}  // namespace quorvel::platform
