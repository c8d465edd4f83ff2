#pragma once

#include <concepts>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quorvel/host/class.hpp"
#include "quorvel/soap/soap_fault.hpp"
#include "quorvel/soap/xml_message.hpp"

namespace quorvel {

/// How the element of the operation names its namespace.
struct SOAPStyle {
  enum : int {
    Rpc = 0,       ///< With the prefix "m", so that the parameters are in none.
    Document = 1,  ///< As the default namespace, which the parameters share.
  };
};

/// Whether a message states the types of its values.
struct SOAPEncoding {
  enum : int {
    Encoded = 0,  ///< Parameters carry their attributes, by default their types.
    Literal = 1,  ///< Parameters are bare elements.
  };
};

/// A SOAP 1.1 or 1.2 message: an operation with its parameters and attachments. It is the request and the
/// answer on both sides of a call.
///
///     auto call = QVSOAPENVELOPE().New();
///     call->SetVar("symbol", "ACME");
///     auto answer = call->Execute("http://127.0.0.1:8080/", "GetQuote");
///     std::cout << answer->GetVar(answer->Action == "Fault" ? "faultstring" : "price");
class qvSOAPEnvelope : public XMLMessage {
 public:
  qvSOAPEnvelope() = default;
  /// Takes the argument of `Parse`.
  explicit qvSOAPEnvelope(MessageContent document);

  std::string Action;  ///< The name of the operation, without a prefix; "Fault" for a fault.
  /// The namespace of the operation, with or without quotes around it. A parsed one is undecoded.
  std::string NameSpace = DefaultSOAPNameSpace();
  std::optional<std::string> Header;  ///< Markup for the inside of the SOAP header. It is not escaped.
  int MessageStyle = SOAPStyle::Rpc;
  bool SetTypeAttrib = true;        ///< Whether parameters are written with attributes.
  std::string SOAPVersion = "1.1";  ///< Set it through `Version`.
  XMLNodePtr ActionNode;            ///< The element of the operation that was parsed; else null.
  XMLNodePtr HeaderNode;            ///< The first element inside the header that was parsed; else null.

  /// Also forgets the operation, the header, the namespaces and the style. The version stays.
  qvSOAPEnvelope& Reset() override;

  /// "1.1" or "1.2" also sets `MimeType`; any other changes nothing. Returns the version in force.
  const std::string& Version() const { return SOAPVersion; }
  const std::string& Version(std::string_view version);

  /// Sets `MessageStyle` and `SetTypeAttrib`. The encoding is literal for the document style unless given.
  qvSOAPEnvelope& SetStyle(int style = SOAPStyle::Rpc, std::optional<int> encoding = {});

  /// Declares a further prefix on the envelope: `AddNameSpace("t=\"urn:types\"")`.
  qvSOAPEnvelope& AddNameSpace(std::string_view declaration);

  /// Does a `Reset` and becomes the document that `__SOAPFAULT` writes, which it returns.
  std::string SetFault(std::optional<std::string_view> code = {}, std::optional<std::string_view> string = {},
                       std::string_view actor = {}, std::optional<std::string_view> errorCode = {},
                       std::string_view message = {});

  /// The children of the operation become the parameters. Without an envelope whose Body holds an element, it
  /// does a `Reset`, and deletes the temporary files that the payload received.
  qvSOAPEnvelope& Parse(MessageContent document) override;
  /// No document, such as a null pointer, changes nothing.
  qvSOAPEnvelope& Parse(std::nullptr_t) { return *this; }
  template <std::derived_from<Body> T>
  qvSOAPEnvelope& Parse(const std::shared_ptr<T>& document) {
    return document ? Parse(MessageContent(document)) : *this;
  }

  /// Calls the operation `action`, by default `Action`; or posts the text `document`, which then becomes the
  /// cached one. `soapAction` is the value of the SOAPAction header, by default `action`; SOAP 1.2 sends no
  /// empty one.
  ///
  /// The result is an envelope whatever the HTTP status, and a fault if the call failed on this side, with
  /// `ErrorSource`, `ErrorCode` and `ErrorMessage` in it; an answer that `Parse` refuses for its size is such
  /// a failure, "Server: response too large" with `WSAEMSGSIZE`. But with a `file` for the body, or without
  /// `DeserializeResponse`, it holds only the response, if one came.
  /// `answer->Payload->Erase()` deletes the temporary files of the answer's attachments.
  XMLAnswer<qvSOAPEnvelope> Execute(const RequestURL& url = {}, std::optional<std::string_view> action = {},
                                    std::optional<std::string_view> soapAction = {},
                                    std::optional<std::string_view> document = {},
                                    std::optional<std::string_view> file = {});

 protected:
  std::optional<std::string> Compose() const override;
  RootType TypeOfRoot() const override;
  bool isRootType(std::string_view mediaType) const override;

  std::vector<std::string> XmlNSList;  ///< What `AddNameSpace` was given.

 private:
  std::string EnvelopeTag() const;
  void ReadOperation(const XMLNode& operation);
  std::string TransportFault() const;
};

inline Class<qvSOAPEnvelope> QVSOAPENVELOPE() { return ClassOf<qvSOAPEnvelope>(); }

}  // namespace quorvel
