#include "client/diagnostics.hpp"

#include "quorvel/foundation/files.hpp"
#include "quorvel/http/status.hpp"

namespace quorvel::detail {
namespace {

void Save(std::string_view fileName, qvHTTPMessage& message) {
  QVSAVETOFILE(message.AsString(), fileName, /*append=*/false, defaultRotationSize, FileAttribute::OwnerOnly);
}

}  // namespace

std::string StatusOf(const qvHTTPResponse& response) {
  const std::string code = std::to_string(response.StatusCode);
  const std::string text(text::Trim(response.StatusText.value_or("")));
  if (!text.empty()) return code + " " + text;
  const std::string phrase = StatusPhrase(response.StatusCode);
  return phrase.starts_with(code) ? phrase : code + " " + phrase;
}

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
