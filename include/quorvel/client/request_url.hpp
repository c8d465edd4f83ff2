#pragma once

#include <concepts>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "quorvel/http/uri.hpp"

namespace quorvel {

/// Where a request goes: an escaped text, a `qvURI`, or nothing, which means the URL of the previous request.
class RequestURL {
 public:
  RequestURL() = default;
  RequestURL(std::nullopt_t) {}
  RequestURL(std::nullptr_t) {}
  RequestURL(std::string url) : text_(std::move(url)) {}
  RequestURL(std::string_view url) : text_(url) {}
  RequestURL(const char* url) {
    if (url) text_ = url;
  }
  /// Takes the URI as it is now.
  RequestURL(qvURI& uri) : text_(uri.AsString()) {}
  template <std::derived_from<qvURI> URI>
  RequestURL(const std::shared_ptr<URI>& uri) {
    if (uri) text_ = uri->qvURI::AsString();
  }

  explicit operator bool() const { return text_.has_value(); }
  /// "" for nothing.
  std::string_view Text() const { return text_ ? std::string_view(*text_) : std::string_view(); }

  bool operator==(const RequestURL&) const = default;

 private:
  std::optional<std::string> text_;
};

}  // namespace quorvel
