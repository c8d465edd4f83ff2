#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "quorvel/host/clock.hpp"
#include "quorvel/host/value.hpp"

// The application's event queue, through which the library's threads reach a user interface. Thread-safe.

namespace quorvel {

/// The number from which the library counts its application events.
inline constexpr int userEventBase = 134217728;

/// The base class of objects that events can be posted to.
class XbpPartHandler : public virtual Object {};

/// An event in the queue.
struct PostedEvent {
  int event = 0;
  Value param1;
  Value param2;
  std::shared_ptr<XbpPartHandler> target;
};

/// Appends an event to the queue.
void PostAppEvent(int event, Value param1, Value param2, std::shared_ptr<XbpPartHandler> target);

/// Takes the oldest event, waiting up to `wait` for one, without limit for 0.
std::optional<PostedEvent> AppEvent(Hundredths wait = 0);

}  // namespace quorvel
