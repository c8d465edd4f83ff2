#pragma once

#include <concepts>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "quorvel/host/date.hpp"
#include "quorvel/host/object.hpp"

namespace quorvel {

class Value;

enum class ValueKind { Nil, Logical, Number, Text, Date, Array, Object, Block };

/// The items of an array value.
using Array = std::vector<Value>;

/// A piece of code as a value.
using CodeBlock = std::function<Value(std::span<const Value> arguments)>;

/// Any value: NIL, a logical, a number, a text (bytes), a date, an array, an object or a code block.
/// Copies share an array, an object or a code block. As thread-safe as a `std::string`.
class Value {
 public:
  Value() = default;
  Value(std::nullopt_t) {}
  Value(std::nullptr_t) {}
  template <std::same_as<bool> Logical>
  Value(Logical logical) : data_(logical) {}
  template <std::integral Integer>
    requires(!std::same_as<Integer, bool> && !std::same_as<Integer, char>)
  Value(Integer number) : data_(static_cast<std::int64_t>(number)) {}
  /// `decimals` is the least number of places in the number's text: `Value(2.5, 2)` reads "2.50".
  template <std::floating_point Floating>
  Value(Floating number, int decimals = 0) : data_(Real{static_cast<double>(number), decimals}) {}
  Value(std::string text) : data_(std::move(text)) {}
  Value(std::string_view text) : data_(std::string(text)) {}
  Value(const char* text) : data_(std::string(text)) {}
  Value(Date date) : data_(date) {}
  Value(Array items) : data_(std::make_shared<Array>(std::move(items))) {}
  /// A null pointer, an empty block and an empty optional each give NIL.
  template <std::derived_from<Object> T>
  Value(std::shared_ptr<T> object) {
    if (object) data_ = std::shared_ptr<Object>(std::move(object));
  }
  template <std::same_as<CodeBlock> Block>
  Value(Block block) {
    if (block) data_ = std::make_shared<const CodeBlock>(std::move(block));
  }
  template <class T>
  Value(std::optional<T> maybe) : Value(maybe ? Value(std::move(*maybe)) : Value()) {}

  ValueKind ValType() const;
  bool isNil() const { return Holds<std::monostate>(); }
  bool isLogical() const { return Holds<bool>(); }
  bool isNumber() const { return isInteger() || Holds<Real>(); }
  /// True for a number that is held as an exact 64-bit integer.
  bool isInteger() const { return Holds<std::int64_t>(); }
  bool isText() const { return Holds<std::string>(); }
  bool isDate() const { return Holds<Date>(); }
  bool isArray() const { return Holds<std::shared_ptr<Array>>(); }
  bool isObject() const { return Holds<std::shared_ptr<Object>>(); }
  bool isBlock() const { return Holds<std::shared_ptr<const CodeBlock>>(); }

  /// Each of these throws a `RuntimeError` for a value of another kind.
  bool AsLogical() const;
  /// Truncates towards zero, and stops at the ends of the 64-bit range.
  std::int64_t AsInteger() const;
  double AsNumber() const;
  int Decimals() const;
  const std::string& AsText() const;
  std::string& AsText();
  Date AsDate() const;
  Array& AsArray() const;
  const CodeBlock& AsBlock() const;

  /// The object, if the value is one of class `T`; otherwise null.
  template <class T = Object>
  std::shared_ptr<T> AsObject() const {
    const auto* object = std::get_if<std::shared_ptr<Object>>(&data_);
    return object ? std::dynamic_pointer_cast<T>(*object) : nullptr;
  }

  /// Numbers compare by value, arrays item by item, objects and code blocks by identity.
  friend bool operator==(const Value& left, const Value& right);

 private:
  struct Real {
    double number;
    int decimals;
    bool operator==(const Real& other) const { return number == other.number; }
  };

  template <class T>
  bool Holds() const {
    return std::holds_alternative<T>(data_);
  }
  template <class T>
  const T& Get(ValueKind wanted) const;

  std::variant<std::monostate, bool, std::int64_t, Real, std::string, Date, std::shared_ptr<Array>,
               std::shared_ptr<Object>, std::shared_ptr<const CodeBlock>>
      data_;
};

/// The text of any value, whatever the locale: "NIL", ".T." or ".F.", a number without exponent and with the
/// digits that restore it, the text itself, "YYYYMMDD", "{item, item}", an object's class name, "{||...}".
std::string Var2Char(const Value& value);

/// Writes `Var2Char(value)`.
std::ostream& operator<<(std::ostream& stream, const Value& value);

}  // namespace quorvel
