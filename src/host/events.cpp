#include "quorvel/host/events.hpp"

#include <condition_variable>
#include <deque>
#include <mutex>

#include "host/waiting.hpp"
#include "platform/immortal.hpp"

namespace quorvel {
namespace {

// It has no bound: events come only to an application that asked for them, and none may be lost.
struct Queue {
  std::mutex mutex;
  std::condition_variable posted;
  std::deque<PostedEvent> events;
};

Queue& TheQueue() {
  static Immortal<Queue> queue;
  return *queue;
}

}  // namespace

void PostAppEvent(int event, Value param1, Value param2, std::shared_ptr<XbpPartHandler> target) {
  Queue& queue = TheQueue();
  const std::lock_guard lock(queue.mutex);
  queue.events.push_back({event, std::move(param1), std::move(param2), std::move(target)});
  queue.posted.notify_one();
}

std::optional<PostedEvent> AppEvent(Hundredths wait) {
  Queue& queue = TheQueue();
  std::unique_lock lock(queue.mutex);
  if (!detail::Await(queue.posted, lock, wait, [&] { return !queue.events.empty(); })) return std::nullopt;
  PostedEvent oldest = std::move(queue.events.front());
  queue.events.pop_front();
  return oldest;
}

}  // namespace quorvel
