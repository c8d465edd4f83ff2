#pragma once

#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "quorvel/host/error.hpp"
#include "quorvel/host/value.hpp"

// Functions that the library finds by name, such as the handlers of an HTTP server. Names are compared
// without regard to case, and nothing that is not registered can be called. Everything here is thread-safe.

namespace quorvel {

/// A registered function, as it is called.
using NamedFunction = std::function<void(std::span<const Value> arguments)>;

namespace detail {

void Register(std::string_view name, NamedFunction function);

template <class T>
inline constexpr bool isOptional = false;
template <class T>
inline constexpr bool isOptional<std::optional<T>> = true;

template <class T>
decltype(auto) FromValue(const Value& value) {
  if constexpr (std::is_same_v<T, Value>) {
    return value;
  } else if constexpr (isOptional<T>) {
    return value.isNil() ? T() : T(FromValue<typename T::value_type>(value));
  } else if constexpr (std::is_same_v<T, bool>) {
    return value.AsLogical();
  } else if constexpr (std::is_integral_v<T>) {
    if (!std::in_range<T>(value.AsInteger())) throw RuntimeError(BaseError("Argument is out of range"));
    return static_cast<T>(value.AsInteger());
  } else if constexpr (std::is_floating_point_v<T>) {
    return static_cast<T>(value.AsNumber());
  } else if constexpr (std::is_base_of_v<Object, T>) {
    T* object = value.AsObject<T>().get();
    if (!object) throw RuntimeError(BaseError("Argument is no object of the expected class"));
    return *object;
  } else {
    return value.AsText();
  }
}

template <class Result, class... Parameters>
NamedFunction Adapt(std::function<Result(Parameters...)> function) {
  return [function = std::move(function)](std::span<const Value> arguments) {
    [&]<std::size_t... index>(std::index_sequence<index...>) {
      [[maybe_unused]] const Value nil;
      function(
          FromValue<std::remove_cvref_t<Parameters>>(index < arguments.size() ? arguments[index] : nil)...);
    }(std::index_sequence_for<Parameters...>());
  };
}

}  // namespace detail

/// Registers `function`, in place of any earlier one of that name. It takes either one
/// `std::span<const Value>`, or parameters of the types `Value`, `bool`, a number, a string, a reference to
/// an object or a `std::optional` of a plain type. A missing argument is NIL, a surplus one is dropped, and
/// one that does not fit its parameter is a runtime error. The result is ignored.
template <class Function>
void RegisterFunction(std::string_view name, Function function) {
  if constexpr (std::is_invocable_v<Function&, std::span<const Value>>) {
    detail::Register(name, std::move(function));
  } else {
    detail::Register(name, detail::Adapt(std::function(std::move(function))));
  }
}

/// Takes a function away. Calls in progress run to their end.
void UnregisterFunction(std::string_view name);

bool IsFunction(std::string_view name);

/// Calls a function on the calling thread. False if there is none of that name.
bool CallFunction(std::string_view name, std::span<const Value> arguments = {});

}  // namespace quorvel
