#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "platform/internet.hpp"
#include "platform/last_error.hpp"
#include "platform/transfer.hpp"

// What the handles of the internet service hold.

namespace quorvel::platform {

struct InternetSession {
  explicit InternetSession(ServiceHandle service) : pool(std::move(service)) {}

  ConnectionPool pool;
  std::string agent;
  std::optional<std::string> proxy;
  std::string proxyBypass;
};

struct InternetConnection {
  SessionHandle session;
  std::string authority;
  Login login;
  Login proxyLogin;
  std::string certificateFile;
  bool anonymous = false;
  std::map<std::string, std::uint32_t> excused;  ///< `SecurityFlag`s, by origin.
};

struct InternetRequest {
  ConnectionHandle connection;
  std::string verb;
  bool http10 = false;
  std::string ownHeaders;  ///< Lines that the caller's may replace.
  Timeouts timeouts;
  std::int64_t connectAttempts = 1;
  std::uint32_t securityFlags = 0;

  std::string firstOrigin;
  // Where redirects have led so far. Sending again starts from there, so that no server acts twice.
  std::string url;
  std::string origin;
  int redirects = 0;
  bool bodyDropped = false;

  std::optional<Transfer> transfer;
};

/// `text` with blanks for whatever would end a header line.
std::string OneLine(std::string_view text);

/// Leaves `error` in `LastError()`, and gives the failure result.
template <class Result = bool>
Result Fail(int error) {
  SetLastError(error);
  return {};
}

}  // namespace quorvel::platform
