#pragma once

#include <string>

#include "quorvel/client/http_client.hpp"

namespace quorvel::test {

/// Runs a request. Gives the body of the response, or else the step that failed.
inline std::string Fetch(qvHTTPClient& client, const RequestURL& url = {}, std::string_view verb = {},
                         MessageContent content = {}, const VariableList& headers = {}) {
  const auto response = client.Execute(url, verb, std::move(content), headers);
  return response ? response->GetContentAsString() : client.ErrorSource;
}

/// Names the cases of a suite whose parameter is an `HTTPTransport`.
inline constexpr auto transportName = [](const auto& info) {
  return std::string(info.param == HTTPTransport::Socket ? "Socket" : "WinInet");
};

}  // namespace quorvel::test
