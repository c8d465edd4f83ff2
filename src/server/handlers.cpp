#include "quorvel/server/handlers.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "quorvel/host/functions.hpp"
#include "quorvel/http/status.hpp"
#include "quorvel/server/http_thread.hpp"
#include "quorvel/soap/soap_envelope.hpp"
#include "quorvel/soap/xml_parser.hpp"

#include "server/call_arguments.hpp"
#include "server/upload.hpp"

namespace quorvel {
namespace {

// The name under which the worker may reach a function.
std::optional<std::string> FindFunction(std::string name, const qvHTTPThread& worker) {
  if (IsFunction(name)) return name;
  name.insert(0, "S");
  if (worker.isSecure() && IsFunction(name)) return name;
  return std::nullopt;
}

// The call that a path spells, whether or not there is such a function. The slashes before the name are
// none of it.
std::optional<WebCall> ParseCall(std::string_view prefix, std::string_view path) {
  if (path.empty()) return std::nullopt;
  WebCall call{text::Concat(prefix, path.substr(std::min(path.find_first_not_of('/'), path.size())))};
  std::ranges::replace(call.name, '/', '_');

  if (const auto [name, rest, hasArguments] = text::Cut(call.name, "("); hasArguments) {
    if (!rest.ends_with(')')) return std::nullopt;
    auto arguments = detail::ParseArguments(rest.substr(0, rest.size() - 1));
    if (!arguments) return std::nullopt;
    call.arguments = std::move(*arguments);
    call.name.resize(name.size());
  }
  if (call.name.size() > maxHandlerNameLength) return std::nullopt;
  return call;
}

std::optional<WebCall> FindCall(std::string_view prefix, const qvHTTPThread& worker) {
  auto call = ParseCall(prefix, worker.HTTPRequest.Path());
  auto name = call ? FindFunction(std::move(call->name), worker) : std::nullopt;
  if (!name) return std::nullopt;
  return WebCall{std::move(*name), std::move(call->arguments)};
}

void CallOrNotFound(const std::optional<WebCall>& call, qvHTTPThread& worker) {
  if (call && CallFunction(call->name, call->arguments)) return;
  detail::EraseUpload(worker.HTTPRequest);
  worker.NotFound();
}

// True for a fault that blames the sender of the call: a code of Client in SOAP 1.1 or Sender in SOAP 1.2,
// with or without a prefix or a subcode after a ".".
bool BlamesSender(qvSOAPEnvelope& fault) {
  const XMLNodeArray tree = QVXML2ARRAY(fault.AsString());
  XMLNodePtr code = QVXMLGETNODE(tree, "faultcode");
  if (!code) {
    const XMLNodePtr soap12Code = QVXMLGETNODE(tree, "Code");
    code = soap12Code ? tree.Share(QVXMLGETNODE(*soap12Code, "Value")) : nullptr;
  }
  if (!code) return false;
  const std::string_view value = text::Trim(code->text, " \t\r\n");
  const std::string_view local = text::Cut(value.substr(value.find(':') + 1), ".").before;
  return local == "Client" || local == "Sender";
}

// A fault goes out as HTTP says a failed call does: 500, or in SOAP 1.2 400 for a fault of the sender.
// A status that the function chose stays.
void SetFaultStatus(qvHTTPThread& worker, int statusBefore, const qvSOAPEnvelope* request) {
  qvHTTPResponse& answer = worker.HTTPResponse;
  const auto envelope = answer.Content.As<qvSOAPEnvelope>();
  if (answer.StatusCode != statusBefore || !envelope || envelope->Action != "Fault") return;
  const bool isSoap12 = envelope->SOAPVersion == "1.2" ||
                        (request && (request->SOAPVersion == "1.2" ||
                                     text::ContainsNoCase(request->MimeType, "application/soap+xml")));
  answer.StatusCode =
      isSoap12 && BlamesSender(*envelope) ? HTTPStatus::BadRequest : HTTPStatus::InternalServerError;
}

}  // namespace

bool ISSAFE(std::string_view arguments) { return detail::ParseArguments(arguments).has_value(); }

std::optional<WebCall> WEBFUNCTION(const qvHTTPThread& worker) {
  return FindCall(worker.isWebSocket ? "WS_" : "WEB_", worker);
}

void HTTPHANDLER(qvHTTPThread& worker) { CallOrNotFound(WEBFUNCTION(worker), worker); }

void WEBSOCKETHANDLER(qvHTTPThread& worker) {
  worker.HTTPResponse.CompressLevel = std::min(worker.HTTPResponse.CompressLevel, 1);
  CallOrNotFound(worker.HTTPRequest.Path().size() > 1 ? FindCall("WEB_", worker) : std::nullopt, worker);
}

void SOAPHANDLER(qvHTTPThread& worker) {
  const auto request = worker.HTTPRequest.Content.As<qvSOAPEnvelope>();
  const auto response = QVSOAPENVELOPE().New();
  worker.HTTPResponse.Content = response;
  const int statusBefore = worker.HTTPResponse.StatusCode;
  const auto refuse = [&](std::string_view code, std::string_view reason) {
    detail::EraseUpload(worker.HTTPRequest);
    response->SetFault(code, reason);
  };

  if (!request) {
    refuse("Client", "Client: invalid SOAP request");
  } else if (request->isTooDeep()) {
    refuse("Client", "Client: SOAP request nested too deep");
  } else {
    response->Action = request->Action + "Response";
    const std::string name = "SOAP_" + request->Action;
    if (name.size() > maxHandlerNameLength || text::Contains(name, "(")) {
      refuse("Client", "Client: Invalid SOAP request");
    } else if (const auto function = FindFunction(name, worker);
               !function || !CallFunction(*function, std::array<Value, 2>{request, response})) {
      refuse("Server", "Server: Requested SOAP function not found");
    }
  }
  SetFaultStatus(worker, statusBefore, request.get());
}

}  // namespace quorvel
