#pragma once

#include <string>

namespace quorvel {

/// The status codes that the library itself sends or acts on.
struct HTTPStatus {
  enum : int {
    Continue = 100,
    SwitchingProtocols = 101,
    OK = 200,
    Created = 201,
    NoContent = 204,
    ResetContent = 205,
    NotModified = 304,
    BadRequest = 400,
    Unauthorized = 401,
    NotFound = 404,
    MethodNotAllowed = 405,
    ProxyAuthenticationRequired = 407,
    RequestTimeout = 408,
    RequestEntityTooLarge = 413,
    ExpectationFailed = 417,
    InternalServerError = 500,
    NotImplemented = 501,
    ServiceUnavailable = 503,
    HTTPVersionNotSupported = 505,
  };
};

/// True for 1xx: another response, or another protocol, follows.
constexpr bool IsInterimStatus(int code) { return code / 100 == 1; }
/// True for 2xx.
constexpr bool IsSuccessStatus(int code) { return code / 100 == 2; }

/// The reason phrase of a status code; for a code without one, its number and " Unknown". Thread-safe.
std::string StatusPhrase(int code);

}  // namespace quorvel
