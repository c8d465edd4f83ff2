#pragma once

#include <concepts>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "quorvel/host/class.hpp"
#include "quorvel/soap/xml_message.hpp"

namespace quorvel {

/// A plain XML document that can post itself. Each parameter is a top-level element, so a well-formed
/// document has one: usually a `qvComplexType`.
class qvXMLDocument : public XMLMessage {
 public:
  qvXMLDocument() = default;
  /// Takes the argument of `Parse`.
  explicit qvXMLDocument(MessageContent document);

  /// 0 writes attributes, whose prefixes the document does not declare; any other number, bare elements.
  int SerializationFormat = 1;

  /// A text that the parser gives up on leaves `VarList` and `XMLArray` empty.
  qvXMLDocument& Parse(MessageContent document) override;
  /// No document, such as a null pointer, changes nothing.
  qvXMLDocument& Parse(std::nullptr_t) { return *this; }
  template <std::derived_from<Body> T>
  qvXMLDocument& Parse(const std::shared_ptr<T>& document) {
    return document ? Parse(MessageContent(document)) : *this;
  }

  /// Posts this document, or the text `document`, which then becomes the cached one.
  ///
  /// The answer is a document if its status is 200, and its type is "text/xml" or it begins with an XML
  /// declaration. For any other there is no result, as for a failed request, which `ErrorSource` tells apart;
  /// one that `Parse` refuses for its size is a failed request, "Server: response too large".
  /// With a `file` for the body, or without `DeserializeResponse`, the result holds only the response.
  XMLAnswer<qvXMLDocument> Execute(const RequestURL& url = {}, std::optional<std::string_view> document = {},
                                   const VariableList& headers = {},
                                   std::optional<std::string_view> file = {});

 protected:
  std::optional<std::string> Compose() const override;

 private:
  bool ResolvesAttachments() const override { return false; }
};

inline Class<qvXMLDocument> QVXMLDOCUMENT() { return ClassOf<qvXMLDocument>(); }

}  // namespace quorvel
