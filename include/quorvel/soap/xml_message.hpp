#pragma once

#include <concepts>
#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "quorvel/client/http_client.hpp"
#include "quorvel/foundation/body.hpp"
#include "quorvel/http/content.hpp"
#include "quorvel/soap/xml_node.hpp"
#include "quorvel/soap/xml_parameters.hpp"

namespace quorvel {

/// What posting a document gives: the answer as a document, or the HTTP response if that was asked for in its
/// place, or neither. As with a `std::optional` of the document, it is true if there is one, and `->` and `*`
/// reach it; without one they throw `std::bad_optional_access`.
template <class Document>
struct XMLAnswer {
  std::shared_ptr<Document> document;
  std::shared_ptr<qvHTTPResponse> response;

  explicit operator bool() const { return document != nullptr; }
  Document* operator->() const { return &**this; }
  Document& operator*() const {
    if (!document) throw std::bad_optional_access();
    return *document;
  }
};

/// What `qvXMLDocument` and `qvSOAPEnvelope` share: parameters that are written as XML and read from it,
/// attachments in `Payload`, and being the content of an HTTP message.
///
/// The text is cached. `SetVar`, `AddVar`, `AddPayload` and `Reset` drop it; any other change, be it to a
/// data member or inside a value, shows only after one of those.
///
/// `Reset`, `GetPayload` and the methods of `XMLParameters` hold the object's lock. The rest is for one
/// thread at a time.
class XMLMessage : public qvHTTPClient, public XMLParameters, public Body {
 public:
  XMLNodeArray XMLArray;            ///< The tree of the text that was parsed.
  std::string CharacterEncoding;    ///< Named in the XML declaration; "" for none. Nothing is converted.
  bool DeserializeResponse = true;  ///< False makes `Execute` give the HTTP response as it is.

  /// Also removes the parameters, the tree and the text.
  XMLMessage& Reset() override;

  /// Reads a text, or a payload, which becomes `Payload`. The first part of that is the document if its media
  /// type says so: it leaves the list, and if it is a file, that is deleted. Other objects are ignored.
  ///
  /// A document is refused if its tree would pass the bound of `QVXML2ARRAY`, which references meet, or if
  /// its tree and parameters would hold more than `maxXMLExpansion` times the size of its text and 1 KiB for
  /// each of its values, which a run of empty elements meets. A value is an element without child elements,
  /// as written: not an empty one (no text, no attributes) right after an empty sibling, and not a reference
  /// to another element. Where references make copies, the copies of a value share its 1 KiB: the whole goes
  /// down in the proportion of what the tree holds to what it would hold with each reference written out.
  /// What toolkits write passes at any size. The message is then as for one that is not
  /// well-formed, and `isOversized` is true.
  virtual XMLMessage& Parse(MessageContent document) = 0;
  /// No document, such as a null pointer, changes nothing.
  XMLMessage& Parse(std::nullptr_t) { return *this; }
  template <std::derived_from<Body> T>
  XMLMessage& Parse(const std::shared_ptr<T>& document) {
    return document ? Parse(MessageContent(document)) : *this;
  }

  /// True if the last `Parse` refused its document for its size.
  bool isOversized() const { return isOversized_; }
  /// True if the last `Parse` gave up its document as its elements, with the references that they hold
  /// followed, nest deeper than `maxXMLDepth`.
  bool isTooDeep() const { return isTooDeep_; }

  /// The text that was parsed, or else the one that the parameters give. Raises what `__SETSOAPPARAM` raises,
  /// and then returns "".
  std::string AsString() override;

  /// `Payload`, with this document put in as its root part if there are attachments.
  std::shared_ptr<qvPayload> GetPayload() override;

  std::string MediaType() const override { return MimeType; }
  std::shared_ptr<qvPayload> PayloadToSend() override { return Payload->isEmpty() ? nullptr : GetPayload(); }
  Value Field(std::string_view name) override { return GetVar(name); }

 protected:
  /// How the root part of a payload is announced.
  struct RootType {
    std::string mediaType;
    int typeT = PartType::MediaType;
  };

  XMLMessage() { MimeType = "text/xml"; }

  /// The whole text, from the data members; nothing if a parameter cannot be written.
  virtual std::optional<std::string> Compose() const = 0;
  /// The element of each parameter on a line of its own, appended to `text`; false if one cannot be written.
  bool AppendParameters(std::string& text, bool typeAttrib) const;
  virtual RootType TypeOfRoot() const;
  /// True if a part of this media type can be the document.
  virtual bool isRootType(std::string_view mediaType) const;

  /// Makes `text` the cached text.
  void SetText(std::string text);
  /// Takes the text and `XMLArray` from the argument of `Parse`. False if that is neither text nor payload.
  bool Load(MessageContent document);
  /// Takes `CharacterEncoding` from what was loaded, and `VarList` from some of its nodes. False, with an
  /// empty `VarList`, if those would hold more than is left of what the document may hold.
  bool ReadContent(std::span<const XMLNode> nodes);

  /// True, with the error of a failed call set, if `answer` was refused for its size.
  bool isRefusedAnswer(const XMLMessage& answer);

  /// Posts the document with its attachments. Null if no response came.
  std::shared_ptr<qvHTTPResponse> Post(const RequestURL& url, const VariableList& headers,
                                       std::optional<std::string_view> file);

  std::string eDocument;   ///< The text that was last written or read.
  bool isEncoded = false;  ///< True while that is the cached text.

 private:
  std::shared_ptr<qvPayload> Attachments() const override { return Payload; }
  void ParametersChanged() override { isEncoded = false; }

  std::string TakeRootPart();

  bool cameWithAttachments_ = false;
  bool isOversized_ = false;
  bool isTooDeep_ = false;
  std::size_t bytesLeft_ = 0;  // what the parameters may still hold, once the tree is read
  // What the root part watches when no `std::shared_ptr` owns the document.
  std::shared_ptr<const bool> lifetime_ = std::make_shared<bool>();
};

}  // namespace quorvel
