#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "quorvel/host/value.hpp"

namespace quorvel {

class qvPayload;

/// An object that can be the content of a message or a part of a payload: a stream, a form, a payload, a
/// document, or a class of the application.
class Body : public virtual Object {
 public:
  /// The whole content.
  virtual std::string AsString() = 0;

  /// The media type of that content.
  virtual std::string MediaType() const = 0;

  /// The content as the part `id` of a payload.
  virtual std::string AsPart(std::string_view /*id*/) { return AsString(); }

  /// The payload to send in place of `AsString()`, if the content is one or has attachments.
  virtual std::shared_ptr<qvPayload> PayloadToSend() { return nullptr; }

  /// The field, part or parameter of that name, for content that has such; otherwise NIL.
  virtual Value Field(std::string_view /*name*/) { return {}; }
};

}  // namespace quorvel
