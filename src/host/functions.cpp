#include "quorvel/host/functions.hpp"

#include <memory>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>

#include "quorvel/host/text.hpp"

#include "host/function_table.hpp"
#include "platform/immortal.hpp"

namespace quorvel {
namespace {

using Entry = std::shared_ptr<const NamedFunction>;

struct Functions {
  std::shared_mutex mutex;
  detail::FunctionTable byName;
};

Functions& TheFunctions() {
  static Immortal<Functions> functions;
  return *functions;
}

Entry Find(std::string_view name) {
  const std::string key = text::Upper(name);
  Functions& functions = TheFunctions();
  const std::shared_lock lock(functions.mutex);
  const auto found = functions.byName.find(key);
  return found == functions.byName.end() ? nullptr : found->second;
}

// The function that is replaced goes after the lock is released, since its destructor may do anything.
void Store(std::string_view name, Entry entry) {
  const std::lock_guard lock(TheFunctions().mutex);
  TheFunctions().byName[text::Upper(name)].swap(entry);
}

}  // namespace

void detail::Register(std::string_view name, NamedFunction function) {
  Store(name, std::make_shared<const NamedFunction>(std::move(function)));
}

std::shared_ptr<const NamedFunction> detail::FindFunction(std::string_view name) { return Find(name); }

detail::FunctionTable detail::CopyFunctions() {
  const std::shared_lock lock(TheFunctions().mutex);
  return TheFunctions().byName;
}

// The functions that are replaced go after the lock is released, as in `Store`.
void detail::ReplaceFunctions(FunctionTable table) {
  const std::lock_guard lock(TheFunctions().mutex);
  TheFunctions().byName.swap(table);
}

void UnregisterFunction(std::string_view name) { Store(name, nullptr); }

bool IsFunction(std::string_view name) { return Find(name) != nullptr; }

bool CallFunction(std::string_view name, std::span<const Value> arguments) {
  const Entry function = Find(name);
  if (function) (*function)(arguments);
  return function != nullptr;
}

}  // namespace quorvel
