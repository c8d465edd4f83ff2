#pragma once

#include <concepts>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "quorvel/foundation/body.hpp"

namespace quorvel {

/// The body of a message: a text, or an object such as a form, a stream, a payload or a document. Copies
/// share the object. A null pointer is the empty text.
class MessageContent {
 public:
  MessageContent() = default;
  MessageContent(std::nullptr_t) {}
  MessageContent(std::string bytes) : text_(std::move(bytes)) {}
  MessageContent(std::string_view bytes) : text_(bytes) {}
  MessageContent(const char* bytes) : text_(bytes) {}
  template <std::derived_from<Body> T>
  MessageContent(std::shared_ptr<T> object) : object_(std::move(object)) {}

  MessageContent(const MessageContent&) = default;
  MessageContent(MessageContent&&) = default;
  ~MessageContent() = default;
  /// Gives back the memory of the previous text, as a plain `std::string` would not.
  MessageContent& operator=(MessageContent other) noexcept {
    text_.swap(other.text_);
    object_.swap(other.object_);
    return *this;
  }

  bool isText() const { return !object_; }
  bool isObject() const { return !isText(); }
  /// True for the empty text, and never for an object.
  bool isEmpty() const { return isText() && text_.empty(); }

  /// The text; "" for an object.
  const std::string& Text() const { return text_; }
  /// Moves the text out, and leaves it empty.
  std::string TakeText() { return std::exchange(text_, {}); }

  /// The object, if there is one of class `T`; otherwise null.
  template <class T = Body>
  std::shared_ptr<T> As() const {
    return std::dynamic_pointer_cast<T>(object_);
  }

  /// The text, or the whole content of the object.
  std::string AsString() const { return object_ ? object_->AsString() : text_; }

  /// Texts compare by their bytes, objects by identity.
  bool operator==(const MessageContent&) const = default;

 private:
  std::string text_;
  std::shared_ptr<Body> object_;
};

}  // namespace quorvel
