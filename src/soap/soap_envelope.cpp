/*
 * Composes SOAP envelopes, parses them and exchanges them with a server. `Compose` builds the
 * document from the action, namespace, header and parameters, and `Parse` fills the same members
 * from a document, so a message that was read can be written again. `Execute` settles the
 * operation, posts the message and has `ReadAnswer` parse the reply into a new envelope. Failures
 * on the way also come back as an envelope, one that holds a fault, so callers have one kind of
 * result to examine.
 */
#include "quorvel/soap/soap_envelope.hpp"

#include <algorithm>
#include <utility>

#include "quorvel/host/text.hpp"
#include "quorvel/soap/xml_text.hpp"

#include "soap/markup.hpp"

namespace quorvel {
namespace {

using detail::soap11Envelope;
using text::crlf;

constexpr std::string_view soap12Envelope = "http://www.w3.org/2003/05/soap-envelope";
constexpr std::string_view soap11Encoding = "http://schemas.xmlsoap.org/soap/encoding/";
constexpr std::string_view xmlSchema = "http://www.w3.org/2001/XMLSchema";
constexpr std::string_view xmlSchemaInstance = "http://www.w3.org/2001/XMLSchema-instance";

std::string Attribute(std::string_view name, std::string_view value) {
  return text::Concat(name, "=", detail::Quoted(value));
}

// True for one whole attribute value with its quotes.
bool IsQuoted(std::string_view value) {
  if (!value.starts_with('"') && !value.starts_with('\'')) return false;
  // The quote that opens the value must occur next at its very end. `"a"` passes; `"a" b="c"`
  // fails, as its second quote comes too early, and so does a lone quote, for which nothing is
  // found.
  return value.find(value[0], 1) == value.size() - 1 && !text::Contains(value, "<");
}

// The first element inside the envelope's own child of that name.
const XMLNode* FirstElementIn(const XMLNode& envelope, std::string_view section) {
  const auto sections = envelope.Children();
  const auto found =
      std::ranges::find_if(sections, [&](const XMLNode& node) { return node.isNamed(section); });
  // Null if the section is missing or has no child elements. The pointer leads into the envelope's
  // own nodes and lives no longer than they do.
  return found == sections.end() || found->Children().empty() ? nullptr : found->Children().data();
}

std::shared_ptr<qvSOAPEnvelope> ReadAnswer(const qvHTTPResponse& response) {
  auto answer = QVSOAPENVELOPE().New();
  const auto type = response.ContentType();
  if (type) answer->MimeType = *type;
  // A payload is accepted whatever its type, a text only if its content type may hold an envelope.
  // Anything else, such as a plain error page, is replaced by a fault and parsed like a real
  // answer.
  const bool isEnvelope = response.Content.As<qvPayload>() || (type && detail::MayHoldEnvelope(*type));
  answer->Parse(isEnvelope ? response.Content : __SOAPFAULT({}, "Server: invalid response"));
  return answer;
}

}  // namespace

qvSOAPEnvelope::qvSOAPEnvelope(MessageContent document) { qvSOAPEnvelope::Parse(std::move(document)); }

qvSOAPEnvelope& qvSOAPEnvelope::Reset() {
  const auto lock = LockParameters();
  XMLMessage::Reset();
  XmlNSList.clear();
  ActionNode = nullptr;
  HeaderNode = nullptr;
  Header.reset();
  Action.clear();
  NameSpace = DefaultSOAPNameSpace();
  return SetStyle();
}

const std::string& qvSOAPEnvelope::Version(std::string_view version) {
  // Any other text changes nothing, so a call with one merely asks for the current version. The
  // media type changes together with the version.
  if (version == "1.1" || version == "1.2") {
    MimeType = version == "1.1" ? "text/xml" : "application/soap+xml";
    SOAPVersion = version;
  }
  return SOAPVersion;
}

qvSOAPEnvelope& qvSOAPEnvelope::SetStyle(int style, std::optional<int> encoding) {
  const bool isDocument = style == SOAPStyle::Document;
  MessageStyle = isDocument ? SOAPStyle::Document : SOAPStyle::Rpc;
  // Unless an encoding is given, the style decides: `Rpc` writes type attributes and `Document`
  // does not. A style that is neither counts as `Rpc`.
  SetTypeAttrib = encoding ? *encoding == SOAPEncoding::Encoded : !isDocument;
  return *this;
}

qvSOAPEnvelope& qvSOAPEnvelope::AddNameSpace(std::string_view declaration) {
  XmlNSList.emplace_back(declaration);
  return *this;
}

std::string qvSOAPEnvelope::SetFault(std::optional<std::string_view> code,
                                     std::optional<std::string_view> string, std::string_view actor,
                                     std::optional<std::string_view> errorCode, std::string_view message) {
  std::string fault = __SOAPFAULT(code, string, actor, errorCode, message);  // the texts may be our members
  Reset();
  Action = "Fault";
  SetText(fault);
  return fault;
}

// Writing

std::string qvSOAPEnvelope::EnvelopeTag() const {
  // Ends in a blank, as does each declaration below, so that the next attribute can follow
  // directly.
  std::string tag = text::Concat(
      "<env:Envelope ", Attribute("xmlns:xsi", xmlSchemaInstance), " ", Attribute("xmlns:xsd", xmlSchema),
      " ", Attribute("xmlns:env", SOAPVersion == "1.1" ? soap11Envelope : soap12Envelope), " ");
  // An entry is the part after `xmlns:`, such as `x="urn:y"`, with its own quotes.
  for (const std::string& declaration : XmlNSList) {
    detail::AppendAttributes(tag, "xmlns:" + declaration + ' ');
  }
  if (SetTypeAttrib) {
    // The type attributes of the parameters use the prefixes `enc` and `xs`, which are therefore
    // declared under the same condition.
    tag += text::Concat(Attribute("xmlns:enc", soap11Encoding), " ", Attribute("xmlns:xs", xmlSchema), " ",
                        Attribute("env:encodingStyle", soap11Encoding));
  }
  return tag + '>';
}

std::optional<std::string> qvSOAPEnvelope::Compose() const {
  std::string document = text::Concat(__XMLHEADER(CharacterEncoding), EnvelopeTag(), crlf);
  if (Header) document += text::Concat("<env:Header>", *Header, "</env:Header>", crlf);

  // In `Rpc` style an action `a:b` is written as `m:a_b`, and an empty one as `m:_`. In `Document`
  // style they are `a:b` and `_`.
  const bool isPrefixed = MessageStyle != SOAPStyle::Document;
  // Under the prefix "m", a colon of the action's own would be a second one in the name.
  const std::string operation =
      isPrefixed ? detail::SafeName("m:" + detail::SafeName(Action)) : detail::SafeName(Action);
  // A namespace that already has its quotes is used as it stands; quoting it again would make them
  // part of the value.
  const std::string_view uri = text::Trim(NameSpace);
  // An operation without parameters is empty: a schema that allows it no content refuses even a line end.
  document +=
      text::Concat("<env:Body><", operation, isPrefixed ? " xmlns:m=" : " xmlns=",
                   IsQuoted(uri) ? std::string(uri) : detail::Quoted(uri), ">", VarList.empty() ? "" : crlf);
  // One parameter that cannot be written gives up the whole document.
  if (!AppendParameters(document, SetTypeAttrib)) return std::nullopt;
  document += text::Concat("</", operation, "></env:Body></env:Envelope>");
  return document;
}

XMLMessage::RootType qvSOAPEnvelope::TypeOfRoot() const {
  // For this combination the root part is typed by the envelope's namespace, as an absolute URI,
  // instead of by its media type.
  if (Payload->Format == PayloadFormat::Dime && MimeType == "text/xml") {
    return {std::string(soap11Envelope), PartType::AbsoluteUri};
  }
  return XMLMessage::TypeOfRoot();
}

// Reading

bool qvSOAPEnvelope::isRootType(std::string_view mediaType) const {
  return text::ContainsNoCase(mediaType, "soap") || XMLMessage::isRootType(mediaType);
}

qvSOAPEnvelope& qvSOAPEnvelope::Parse(MessageContent document) {
  // Fetched before `document` is moved from, since it may be needed for the clean-up below.
  const auto payload = document.As<qvPayload>();
  if (!Load(std::move(document))) return *this;

  const XMLNodePtr envelope = QVXMLGETNODE(XMLArray, "Envelope");
  const XMLNode* operation = envelope ? FirstElementIn(*envelope, "Body") : nullptr;
  // Covers a missing envelope, a missing or empty body and content that cannot be read. All of
  // them leave an empty message rather than a partly filled one.
  if (!operation || !ReadContent(operation->Children())) {
    if (payload) payload->EraseReceived();  // once the list is empty, nobody else could
    // NOLINTNEXTLINE(clang-analyzer-optin.cplusplus.VirtualCall): from the constructor, ours is the right one
    return Reset();
  }

  ActionNode = XMLArray.Share(operation);
  HeaderNode = XMLArray.Share(FirstElementIn(*envelope, "Header"));
  ReadOperation(*operation);
  // Compares the namespace without its scheme and in any case. Only 1.2 is set here; without a
  // match the version and media type stay as they were.
  if (text::ContainsNoCase(envelope->attrib, text::Cut(soap12Envelope, "://").after)) Version("1.2");
  return *this;
}

void qvSOAPEnvelope::ReadOperation(const XMLNode& operation) {
  // `<m:Add xmlns:m="urn:x">` gives the action `Add` and the namespace `urn:x`. A name without a
  // prefix means `Document` style and takes the default namespace; a prefixed one leaves the style
  // alone. The declaration is looked up on the operation element itself.
  Action = detail::WithoutPrefix(operation.name);
  const text::Halves name = text::Cut(operation.name, ":");
  if (!name.found) MessageStyle = SOAPStyle::Document;
  NameSpace = QVXMLGETATTRIBUTE(operation, name.found ? text::Concat("xmlns:", name.before) : "xmlns");
}

// Calling

XMLAnswer<qvSOAPEnvelope> qvSOAPEnvelope::Execute(const RequestURL& url,
                                                  std::optional<std::string_view> action,
                                                  std::optional<std::string_view> soapAction,
                                                  std::optional<std::string_view> document,
                                                  std::optional<std::string_view> file) {
  const std::string operation(action.value_or(Action));
  const std::string intent(soapAction.value_or(operation));
  // A document given by the caller takes precedence, so a blank operation is an error only without
  // one. That error is returned before anything is sent.
  if (document) {
    SetText(std::string(*document));
  } else if (text::IsBlank(operation)) {
    return {QVSOAPENVELOPE().New(__SOAPFAULT("Client", "Client: no method specified"))};
  } else if (operation != Action) {
    Action = operation;
    isEncoded = false;
  }

  VariableList headers;
  // The header is left out only if the intent is blank and the media type names `soap`, as that of
  // version 1.2 does. Under `text/xml` it is sent even when empty.
  if (!text::IsBlank(intent) || !text::ContainsNoCase(MimeType, "soap")) {
    headers.push_back({"SOAPAction", intent});
  }
  const auto response = Post(url, headers, file);
  // Here the caller gets the response itself, and no envelope is parsed from it.
  if (file || !DeserializeResponse) return {.response = HTTPResponse};
  auto answer = response ? ReadAnswer(*response) : nullptr;
  // No response and a refused answer end alike, in a fault made from this message's error state.
  if (!answer || isRefusedAnswer(*answer)) return {QVSOAPENVELOPE().New(TransportFault())};
  return {std::move(answer)};
}

std::string qvSOAPEnvelope::TransportFault() const {
  // The sender is blamed only if the error source mentions `Client`; any other failure counts as
  // the server's.
  return __SOAPFAULT(text::Contains(ErrorSource, "Client") ? "Client" : "Server", ErrorSource, {},
                     std::to_string(ErrorCode), ErrorMessage());
}

}  // namespace quorvel
