#pragma once

#include <memory>

namespace quorvel {

template <class T>
class Class;

/// The root of everything that a `Value` can hold by reference. Derive from it virtually.
class Object : public std::enable_shared_from_this<Object> {
 public:
  virtual ~Object() = default;

 protected:
  Object() = default;
  Object(const Object&) = default;
  Object& operator=(const Object&) = default;

  /// Runs once, when `Class::New` has constructed the object and a `std::shared_ptr` owns it: the place to
  /// hand out pointers to it. An override calls its base's version first.
  virtual void Created() {}

 private:
  template <class T>
  friend class Class;
};

/// An owning pointer to `object`; null if no `std::shared_ptr` owns it (any more).
template <class T>
std::shared_ptr<T> SharedFrom(T* object) {
  auto owner = object->weak_from_this().lock();
  return owner ? std::shared_ptr<T>(std::move(owner), object) : nullptr;
}

}  // namespace quorvel
