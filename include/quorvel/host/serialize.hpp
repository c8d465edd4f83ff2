#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "quorvel/host/value.hpp"

namespace quorvel {

/// How deep arrays and objects may nest in a serialised value.
inline constexpr int maxSerializedDepth = 64;
/// The bound for a value from outside: one that the library reads from a peer holds at most this many times
/// the length of its serialised form, and a little more. It is the share of a parsed document, so that with
/// its bytes and an answer a request stays within 32 times its size.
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

/// The value that `Var2Bin` wrote, whatever its size. Raises a runtime error, and then returns NIL, for any
/// other bytes. Time and memory are proportional to their length.
Value Bin2Var(std::string_view bytes);

/// `Bin2Var` for bytes from outside, such as a peer's: it also raises a runtime error, and then returns NIL,
/// for a value that would hold more than `maxGrowth` times their length, or than that times 16 KiB for a
/// shorter form. `maxRestoredGrowth` is the bound that the library's own readers of a peer's values use.
Value Bin2Var(std::string_view bytes, std::size_t maxGrowth);

}  // namespace quorvel
