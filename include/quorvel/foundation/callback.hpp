#pragma once

#include <concepts>
#include <functional>
#include <memory>
#include <utility>

#include "quorvel/host/events.hpp"
#include "quorvel/host/value.hpp"

namespace quorvel {

/// Where a socket or a client reports its events: a function, an object of the user interface, or nowhere.
class CallbackTarget {
 public:
  CallbackTarget() = default;
  CallbackTarget(std::nullptr_t) {}

  /// `function` runs inside the operation that it reports, on that operation's thread.
  template <std::invocable<int, const Value&> Function>
  CallbackTarget(Function function) : function_(std::move(function)) {}

  /// `handler` is not kept alive. It gets application events, with the event and its value as parameters.
  template <std::derived_from<XbpPartHandler> Handler>
  CallbackTarget(const std::shared_ptr<Handler>& handler) : handler_(handler) {}

  explicit operator bool() const { return function_ || !handler_.expired(); }

  /// Reports `event`; to an object of the user interface, as the application event `appEvent`.
  void Fire(int appEvent, int event, const Value& value) const {
    if (function_) {
      function_(event, value);
    } else if (auto handler = handler_.lock()) {
      PostAppEvent(appEvent, event, value, std::move(handler));
    }
  }

 private:
  std::function<void(int event, const Value& value)> function_;
  std::weak_ptr<XbpPartHandler> handler_;
};

}  // namespace quorvel
