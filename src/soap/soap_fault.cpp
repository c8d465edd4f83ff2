#include "quorvel/soap/soap_fault.hpp"

#include "quorvel/host/text.hpp"
#include "quorvel/soap/xml_text.hpp"

#include "platform/guarded.hpp"
#include "platform/immortal.hpp"
#include "soap/markup.hpp"

namespace quorvel {
namespace {

Guarded<std::string>& Setting() {
  static Immortal<Guarded<std::string>> setting("urn:quorvel:soap");
  return *setting;
}

std::string Element(std::string_view name, std::string_view content) {
  return text::Concat("<", name, ">", __TAGENC(content), "</", name, ">");
}

}  // namespace

std::string DefaultSOAPNameSpace() { return Setting().Get(); }

void DefaultSOAPNameSpace(std::string_view uri) { Setting().Set(std::string(uri)); }

std::string __SOAPFAULT(std::optional<std::string_view> code, std::optional<std::string_view> string,
                        std::string_view actor, std::optional<std::string_view> errorCode,
                        std::string_view message) {
  using text::crlf;
  std::string fault = __XMLHEADER();
  fault +=
      text::Concat("<env:Envelope xmlns:env=\"", detail::soap11Envelope, "\"><env:Body><env:Fault>", crlf);
  fault += Element("faultcode", text::Concat("env:", code.value_or("Server")));
  fault += Element("faultstring", string.value_or("Server Error"));
  if (!text::IsBlank(actor)) fault += Element("faultactor", actor);
  fault += crlf;
  if (!text::IsBlank(message) || !text::IsBlank(errorCode.value_or(""))) {
    fault += text::Concat("<detail><e:faultdetails xmlns:e=", detail::Quoted(DefaultSOAPNameSpace()), ">",
                          Element("errorcode", errorCode.value_or("0")), crlf, Element("message", message),
                          crlf, "</e:faultdetails></detail>", crlf);
  }
  return fault + "</env:Fault></env:Body></env:Envelope>";
}

}  // namespace quorvel
