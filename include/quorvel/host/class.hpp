#pragma once

#include <concepts>
#include <memory>
#include <utility>

#include "quorvel/host/object.hpp"

namespace quorvel {

/// The class object of `T`, as `ClassOf<T>()` and the class functions (`QVSOCKET()` and so on) return it.
template <class T>
class Class {
 public:
  /// Makes an instance from the arguments of one of its constructors.
  template <class... Arguments>
    requires std::constructible_from<T, Arguments...>
  std::shared_ptr<T> New(Arguments&&... arguments) const {
    // GCC 12 merges this code for classes of different sizes, and then warns of the larger one's bounds.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
    auto object = std::make_shared<T>(std::forward<Arguments>(arguments)...);
#pragma GCC diagnostic pop
    static_cast<Object&>(*object).Created();
    return object;
  }

 private:
  Class() {
    if constexpr (requires { T::initClass(); }) T::initClass();
  }

  template <class U>
  friend Class<U> ClassOf();
};

/// The class object of `T`. The first call runs `T::initClass()`, be it `T`'s own or inherited. Thread-safe.
template <class T>
Class<T> ClassOf() {
  static const Class<T> instance;
  return instance;
}

/// Holds the class object of `Base` or of any class derived from it that takes the same `Arguments`:
/// `server->WorkerClass = ClassOf<MyWorker>();`
template <class Base, class... Arguments>
class AnyClass {
 public:
  template <std::derived_from<Base> T>
  AnyClass(Class<T> /*type*/) : make_(&Make<T>) {}

  std::shared_ptr<Base> New(Arguments... arguments) const {
    return make_(std::forward<Arguments>(arguments)...);
  }

 private:
  template <class T>
  static std::shared_ptr<Base> Make(Arguments... arguments) {
    return ClassOf<T>().New(std::forward<Arguments>(arguments)...);
  }

  std::shared_ptr<Base> (*make_)(Arguments...);
};

}  // namespace quorvel
