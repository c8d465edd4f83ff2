#include "client/diagnostics.hpp"

#include "quorvel/foundation/files.hpp"

namespace quorvel::detail {
namespace {

void Save(std::string_view fileName, qvHTTPMessage& message) {
  QVSAVETOFILE(message.AsString(), fileName, /*append=*/false, defaultRotationSize, FileAttribute::OwnerOnly);
}

}  // namespace

void SaveResponse(const qvHTTPResponse& response) {
  // Writing a message adds and removes headers, which the caller's response must not show.
  qvHTTPResponse copy;
  copy.HTTPVersion = response.HTTPVersion;
  copy.StatusCode = response.StatusCode;
  copy.StatusText = response.StatusText;
  copy.Header = response.Header;
  copy.Cookies = response.Cookies;
  copy.Content = response.Content;
  Save("response.txt", copy);
}

void SaveRequest(qvHTTPRequest& request) {
  for (const std::string_view name : {"Authorization", "Proxy-Authorization"}) {
    if (request.FindHeader(name)) request.SetHeader(name, "********");
  }
  Save("request.txt", request);
}

}  // namespace quorvel::detail
