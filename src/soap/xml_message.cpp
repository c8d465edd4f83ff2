#include "quorvel/soap/xml_message.hpp"

#include <utility>

#include "quorvel/foundation/attribute.hpp"
#include "quorvel/foundation/stream.hpp"
#include "quorvel/host/text.hpp"
#include "quorvel/platform/socket_errors.hpp"
#include "quorvel/soap/mapping.hpp"
#include "quorvel/soap/xml_parser.hpp"

#include "payload/mime_header.hpp"
#include "soap/element_reader.hpp"
#include "soap/xml_tree.hpp"

namespace quorvel {

XMLMessage& XMLMessage::Reset() {
  const auto lock = LockParameters();
  qvHTTPClient::Reset();
  VarList.clear();
  XMLArray = {};
  eDocument.clear();
  isEncoded = false;
  return *this;
}

// Writing

std::string XMLMessage::AsString() {
  if (!isEncoded) {
    auto composed = Compose();
    if (!composed) return {};
    SetText(std::move(*composed));
  }
  return eDocument;
}

void XMLMessage::SetText(std::string text) {
  eDocument = std::move(text);
  isEncoded = true;
}

bool XMLMessage::AppendParameters(std::string& text, bool typeAttrib) const {
  for (const Parameter& entry : VarList) {
    const std::string element = __SETSOAPPARAM(entry, typeAttrib);
    if (element.empty()) return false;
    text.append(element).append(text::crlf);
  }
  return true;
}

std::shared_ptr<qvPayload> XMLMessage::GetPayload() {
  const auto lock = LockParameters();
  if (!Payload->isEmpty() && Payload->Format != PayloadFormat::FormData && !Payload->isRoot(*this)) {
    const auto owned = SharedFrom<Body>(this);
    const RootType type = TypeOfRoot();
    Payload->InsertRoot(owned ? owned : std::shared_ptr<Body>(lifetime_, this), type.mediaType, type.typeT);
  }
  return Payload;
}

XMLMessage::RootType XMLMessage::TypeOfRoot() const {
  return {detail::IsXop(Payload->Format) ? text::Concat("application/xop+xml; type=\"", MimeType, "\"")
                                         : MimeType};
}

std::shared_ptr<qvHTTPResponse> XMLMessage::Post(const RequestURL& url, const VariableList& headers,
                                                 std::optional<std::string_view> file) {
  std::string text = AsString();
  if (!isEncoded) {
    HTTPResponse = nullptr;
    SetError("Client: send error", 0, "a parameter has no XML form, so the message was not sent");
    return nullptr;
  }
  GetPayload();
  return Execute(url, "POST", std::move(text), headers, file);
}

bool XMLMessage::isRefusedAnswer(const XMLMessage& answer) {
  if (!answer.isOversized()) return false;
  SetError("Server: response too large", WSAEMSGSIZE,
           "the answer would hold more than its size allows once parsed, so it was not read");
  return true;
}

// Reading

bool XMLMessage::Load(MessageContent document) {
  auto payload = document.As<qvPayload>();
  if (document.isObject() && !payload) return false;

  if (payload) Payload = std::move(payload);
  SetText(document.isText() ? document.TakeText() : TakeRootPart());
  cameWithAttachments_ = document.isObject() && !Payload->isEmpty();
  // The tree alone has a bound, which references meet; the tree and the parameters share one that grows
  // with the values of the document, so that structures, which cost the most, pass however small their
  // fields.
  const std::size_t maxBytes = detail::XMLMemoryBound(eDocument.size());
  const detail::ParsedXML parsed = detail::ParseXML(eDocument, maxBytes);
  XMLArray = parsed.tree;
  isOversized_ = parsed.isOversized;
  isTooDeep_ = parsed.isTooDeep;
  bytesLeft_ = maxBytes + detail::ValueAllowance(parsed) - parsed.bytes;
  return true;
}

bool XMLMessage::isRootType(std::string_view mediaType) const {
  return text::ContainsNoCase(mediaType, "xml");
}

std::string XMLMessage::TakeRootPart() {
  if (Payload->isEmpty()) return {};
  const PayloadPart& root = Payload->List.front();
  if (!isRootType(root.mediaType) || (root.kind != PartKind::Text && root.kind != PartKind::File)) return {};

  std::string document;
  Value content = Payload->GetPayload(1);
  if (const auto file = content.AsObject<qvStream>()) {
    document = file->AsString();
    file->Erase();
  } else if (content.isText()) {
    document = std::move(content.AsText());
  }
  if (root.typeT == PartType::MediaType) MimeType = root.mediaType;
  Payload->List.erase(Payload->List.begin());
  return document;
}

bool XMLMessage::ReadContent(std::span<const XMLNode> nodes) {
  // The format of form data would mark the sender's text as markup, to be written back unescaped.
  const int format = Payload->Format == PayloadFormat::FormData ? PayloadFormat::Mixed : Payload->Format;
  auto parameters = cameWithAttachments_ ? detail::ReadParameters(nodes, format, Payload, bytesLeft_)
                                         : detail::ReadParameters(nodes, std::nullopt, nullptr, bytesLeft_);
  isOversized_ = !parameters;
  VarList = parameters ? std::move(*parameters) : ParameterList();
  if (!parameters) return false;

  if (eDocument.starts_with("<?")) {
    CharacterEncoding = QVXMLGETATTRIBUTE(text::Cut(eDocument, "?>").before, "encoding");
  }
  if (text::IsBlank(CharacterEncoding)) CharacterEncoding = QVXMLGETATTRIBUTE(MimeType, "charset");
  return true;
}

}  // namespace quorvel
