#pragma once

#include <memory>
#include <string>

#include "quorvel/foundation/body.hpp"
#include "quorvel/host/value.hpp"

namespace quorvel {

/// What the value of a part is.
struct PartKind {
  enum : int {
    None = 0,       ///< The part is empty.
    Text = 1,       ///< The part's bytes.
    File = 2,       ///< The name of a plain file, or the handle of an open one. It is sent from its start.
    Object = 3,     ///< A `Body`, whose `AsPart` gives the bytes.
    Block = 4,      ///< A code block that gets the part's id and gives the bytes.
    HostValue = 5,  ///< Anything that `Var2Bin` can write. Only this library reads it back.
  };
};

/// DIME's TYPE_T: what the media type of a part is. MIME parts have it too.
struct PartType {
  enum : int {
    Continuation = 0,  ///< On the wire only: a further chunk of a part.
    MediaType = 1,
    AbsoluteUri = 2,
    Unknown = 3,     ///< The part has no media type.
    None = 4,        ///< The part has neither a media type nor content.
    HostValue = 12,  ///< The bytes are those of `Var2Bin`.
  };
};

/// An entry of a payload's part list.
struct PayloadPart {
  std::string id;  ///< The content id, record id or form field name.
  Value value;
  int kind = PartKind::None;
  std::string mediaType;  ///< "" if unknown.
  int typeT = PartType::Unknown;
  std::string options;  ///< Further MIME header lines with CR LF between them, or DIME's OPTIONS.
  /// Stands in for `value` in the root part that `qvPayload::InsertRoot` made.
  std::weak_ptr<Body> document;
  bool isTemporary = false;  ///< The part was received into a temporary file, which `value` names.

  /// The object of an object part; null for any other part, and once its document has gone.
  std::shared_ptr<Body> AsBody() const {
    if (kind != PartKind::Object) return nullptr;
    return value.isNil() ? document.lock() : value.AsObject<Body>();
  }
};

}  // namespace quorvel
