#include "quorvel/soap/xml_document.hpp"

#include <utility>

#include "quorvel/host/text.hpp"
#include "quorvel/http/status.hpp"
#include "quorvel/soap/xml_text.hpp"

namespace quorvel {
namespace {

bool IsXMLAnswer(const qvHTTPResponse& response) {
  constexpr std::size_t declarationWindow = 128;
  const auto type = response.ContentType();
  if (response.StatusCode != HTTPStatus::OK || !type) return false;
  const std::string_view start = std::string_view(response.Content.Text()).substr(0, declarationWindow);
  return text::ContainsNoCase(*type, "text/xml") || text::StartsWithNoCase(text::LTrim(start), "<?xml ");
}

}  // namespace

qvXMLDocument::qvXMLDocument(MessageContent document) { qvXMLDocument::Parse(std::move(document)); }

qvXMLDocument& qvXMLDocument::Parse(MessageContent document) {
  // A tree that was refused for its size leaves nothing to read, and the document oversized.
  if (Load(std::move(document)) && !isOversized() && !ReadContent(XMLArray)) XMLArray = {};
  return *this;
}

std::optional<std::string> qvXMLDocument::Compose() const {
  std::string document = __XMLHEADER(CharacterEncoding);
  if (!AppendParameters(document, SerializationFormat == 0)) return std::nullopt;
  return document;
}

XMLAnswer<qvXMLDocument> qvXMLDocument::Execute(const RequestURL& url,
                                                std::optional<std::string_view> document,
                                                const VariableList& headers,
                                                std::optional<std::string_view> file) {
  if (document) SetText(std::string(*document));
  const auto response = Post(url, headers, file);
  if (file || !DeserializeResponse) return {.response = response};
  if (!response || !IsXMLAnswer(*response)) return {};

  const auto answer = QVXMLDOCUMENT().New();
  answer->MimeType = response->ContentType().value_or("");
  answer->Parse(response->Content);
  if (isRefusedAnswer(*answer)) return {};
  return {answer};
}

}  // namespace quorvel
