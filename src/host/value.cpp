/*
 * Gives a variant value typed access, equality and a text form. The kind comes from the variant's
 * index, and the accessors rest on Get, which throws a RuntimeError if another kind is held; only
 * numbers convert, between integer and real. Var2Char and the stream operator share TextOf, which
 * hands arrays to ArrayText and is called back for their items.
 */
#include "quorvel/host/value.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <ostream>
#include <typeinfo>

#include "quorvel/host/error.hpp"
#include "quorvel/host/text.hpp"

#include "host/names.hpp"

namespace quorvel {
namespace {

std::string_view KindName(ValueKind kind) {
  constexpr std::array names{"NIL",    "a logical", "a number",  "a text",
                             "a date", "an array",  "an object", "a code block"};
  return names.at(static_cast<std::size_t>(kind));
}

std::string RealText(double number, int decimals) {
  std::array<char, 400> buffer{};  // the smallest double has 324 places
  const auto written = std::to_chars(buffer.begin(), buffer.end(), number, std::chars_format::fixed);
  std::string digits(buffer.begin(), written.ptr);
  const text::Halves halves = text::Cut(digits, ".");
  // Zeros are added but digits are never cut: 2.5 with 3 decimals becomes "2.500", while 0.125
  // with 2 stays as it is.
  const std::ptrdiff_t missing = decimals - std::ssize(halves.after);
  if (missing <= 0 || !std::isfinite(number)) return digits;
  if (!halves.found) digits += '.';
  return digits.append(missing, '0');
}

std::string ClassName(const Object& object) {
  const std::string name = detail::ReadableName(typeid(object).name());
  // Without a colon rfind gives npos, and npos + 1 wraps to 0, which keeps the whole name.
  return name.substr(name.rfind(':') + 1);
}

std::string TextOf(const Value& value, std::vector<const Array*>& enclosing);

std::string ArrayText(const Array& items, std::vector<const Array*>& enclosing) {
  // The list holds only the arrays being written now, so one that contains itself ends, as in "{1,
  // {...}}", while one that stands twice side by side is written out both times.
  if (std::ranges::find(enclosing, &items) != enclosing.end()) return "{...}";
  enclosing.push_back(&items);
  std::string result = "{";
  for (const Value& item : items) {
    if (&item != items.data()) result += ", ";
    result += TextOf(item, enclosing);
  }
  enclosing.pop_back();
  return result + '}';
}

std::string TextOf(const Value& value, std::vector<const Array*>& enclosing) {
  switch (value.ValType()) {
    case ValueKind::Nil: return "NIL";
    case ValueKind::Logical: return value.AsLogical() ? ".T." : ".F.";
    case ValueKind::Number:
      return value.isInteger() ? std::to_string(value.AsInteger())
                               : RealText(value.AsNumber(), value.Decimals());
    case ValueKind::Text: return value.AsText();
    case ValueKind::Date: return DToS(value.AsDate());
    case ValueKind::Array: return ArrayText(value.AsArray(), enclosing);
    case ValueKind::Object: return ClassName(*value.AsObject());
    case ValueKind::Block: break;
  }
  return "{||...}";
}

}  // namespace

ValueKind Value::ValType() const {
  using enum ValueKind;
  // One entry for each alternative of data_, in the same order; integers and reals are both
  // Number. The assertion checks the count alone, so a reordering of the variant must be repeated
  // here.
  constexpr std::array kinds{Nil, Logical, Number, Number, Text, Date, Array, Object, Block};
  static_assert(kinds.size() == std::variant_size_v<decltype(data_)>);
  return kinds[data_.index()];
}

template <class T>
const T& Value::Get(ValueKind wanted) const {
  if (const T* held = std::get_if<T>(&data_)) return *held;
  throw RuntimeError(BaseError(text::Concat("Expected ", KindName(wanted), ", found ", KindName(ValType()))));
}

bool Value::AsLogical() const { return Get<bool>(ValueKind::Logical); }

std::int64_t Value::AsInteger() const {
  using Limits = std::numeric_limits<std::int64_t>;
  if (isInteger()) return std::get<std::int64_t>(data_);
  const double number = AsNumber();
  // The largest integer, 2^63 - 1, has no exact double, so the bounds are 2^63 and its negative; a
  // cast beyond them would be undefined. NaN fails both tests and becomes 0, and -2.7 becomes -2.
  if (number >= 0x1p63) return Limits::max();
  if (number <= -0x1p63) return Limits::min();
  return std::isnan(number) ? 0 : static_cast<std::int64_t>(number);
}

double Value::AsNumber() const {
  return isInteger() ? static_cast<double>(std::get<std::int64_t>(data_))
                     : Get<Real>(ValueKind::Number).number;
}

int Value::Decimals() const { return isInteger() ? 0 : Get<Real>(ValueKind::Number).decimals; }

const std::string& Value::AsText() const { return Get<std::string>(ValueKind::Text); }

std::string& Value::AsText() { return const_cast<std::string&>(Get<std::string>(ValueKind::Text)); }

Date Value::AsDate() const { return Get<Date>(ValueKind::Date); }

// Hands out the shared array itself, even from a const value, so a change shows in each value that
// holds it.
Array& Value::AsArray() const { return *Get<std::shared_ptr<Array>>(ValueKind::Array); }

const CodeBlock& Value::AsBlock() const { return *Get<std::shared_ptr<const CodeBlock>>(ValueKind::Block); }

// A function that a public header declares only as a friend takes no visibility from the interface's pragma,
// so its definition says that it is exported.
[[gnu::visibility("default")]] bool operator==(const Value& left, const Value& right) {
  if (left.data_ == right.data_) return true;
  if (left.isArray() && right.isArray()) return left.AsArray() == right.AsArray();
  // Integer 1 equals real 1.0. The comparison as integers tells apart those that round to the same
  // double, such as 2^53 and 2^53 + 1.
  return left.isNumber() && right.isNumber() && left.AsNumber() == right.AsNumber() &&
         left.AsInteger() == right.AsInteger();
}

std::string Var2Char(const Value& value) {
  std::vector<const Array*> enclosing;
  return TextOf(value, enclosing);
}

std::ostream& operator<<(std::ostream& stream, const Value& value) { return stream << Var2Char(value); }

}  // namespace quorvel
