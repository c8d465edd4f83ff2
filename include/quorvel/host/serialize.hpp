#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "quorvel/host/value.hpp"

namespace quorvel {

/// How deep arrays and objects may nest in a serialised value.
inline constexpr int maxSerializedDepth = 64;
/// A restored value holds at most this many times the length of its serialised form, and a little more. It is
/// the share of a parsed document, so that with its bytes and an answer a request stays within 32 times its
/// size.
inline constexpr std::size_t maxRestoredGrowth = 24;

/// An object that `Var2Bin` can write.
class DataObject : public virtual Object {
 public:
  /// The name that the class has in `RegisterDataClass`.
  virtual std::string_view DataClassName() const = 0;
  /// All that it takes to make the object again.
  virtual Value Save() const = 0;
};

/// Makes an object from what its `Save` gave. A peer may have written `saved`: refuse it by returning null or
/// by throwing a `RuntimeError`, as the `Value::As...` functions do.
using DataRestorer = std::function<std::shared_ptr<Object>(const Value& saved)>;

/// Lets `Bin2Var` make objects of a class. It makes no others. Thread-safe.
void RegisterDataClass(std::string name, DataRestorer restore);

/// The value in a versioned form of printable ASCII without blanks. An array that the value holds in several
/// places is written in each. Raises a runtime error, and then returns "", for a value that holds itself,
/// nests too deep, or holds a code block or an object that is no `DataObject`; and for one that holds the
/// same arrays so often that the form would be longer than 8 times the memory that the value holds, each
/// array counted once.
std::string Var2Bin(const Value& value);

/// The value that `Var2Bin` wrote. Raises a runtime error, and then returns NIL, for any other bytes, and for
/// a value that would hold more than `maxRestoredGrowth` times their length, or than that times 16 KiB for a
/// shorter form: a long array of NILs or logicals, which take a byte each, is one. Safe for a peer's bytes:
/// time and memory are proportional to their length.
Value Bin2Var(std::string_view bytes);

namespace detail {

/// `Bin2Var` for a value that is one of many that share `bytesLeft` of memory: it takes what the value holds
/// from `bytesLeft`, and gives nothing, raising no error, for a value that would hold more than is left.
std::optional<Value> Bin2VarWithin(std::string_view bytes, std::size_t& bytesLeft);

}  // namespace detail

}  // namespace quorvel
