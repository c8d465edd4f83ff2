// The form: the signature, then one value.
//
//   U  T  F               NIL, true, false
//   I-12;  R2.5;2;        an integer; a double and its decimals
//   D20240131;  D;        a date; the empty date
//   Stext;                bytes, with %XX for each that is not plain
//   [...]                 an array, around its items
//   Oname;value           an object: its class, and what it saved
//
// It states no lengths, so a reader has nothing to reserve memory on.

#include "quorvel/host/serialize.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <deque>
#include <limits>
#include <map>
#include <optional>
#include <unordered_set>
#include <utility>
#include <vector>

#include "quorvel/host/error.hpp"
#include "quorvel/host/text.hpp"

#include "host/heap_cost.hpp"
#include "host/serialize_within.hpp"
#include "platform/guarded.hpp"
#include "platform/immortal.hpp"

namespace quorvel {
namespace {

constexpr std::string_view signature = "QV1:";
constexpr int maxDecimals = 99;
// A value that holds no array twice takes at most three times its memory: a text whose every byte is escaped.
constexpr std::size_t maxWrittenGrowth = 8;
constexpr std::size_t writtenAllowance = 256;

using Restorers = std::map<std::string, DataRestorer>;

Guarded<Restorers>& DataClasses() {
  static Immortal<Guarded<Restorers>> restorers;
  return *restorers;
}

DataRestorer FindRestorer(const std::string& name) {
  return DataClasses().With([&](const Restorers& restorers) {
    const auto found = restorers.find(name);
    return found == restorers.end() ? nullptr : found->second;
  });
}

[[noreturn]] void Refuse(std::string reason) { throw RuntimeError(BaseError(std::move(reason))); }

bool IsPlain(char c) { return c > ' ' && c <= '~' && c != '%' && c != ';'; }

using detail::AllocationCost;
using detail::BoundOfSize;
using detail::SharedArrayCost;
using detail::SharedCost;
using detail::TextCost;

// The least that a restored object takes: the smallest data object, made in the same way.
constexpr std::size_t sharedObjectSize = sizeof(DataObject);

// An array with its item slots and their texts, but not the arrays that it holds.
std::size_t ArrayCost(const Array& items) {
  std::size_t cost = SharedArrayCost(items.capacity());
  for (const Value& item : items) cost += TextCost(item);
  return cost;
}

// Writes a shared array again wherever it is held, but no more than `maxWrittenGrowth` times the memory that
// the value holds: each array and object counts once, when it is first written, so a value that holds the
// same array over and over runs into the bound long before its form would fill the memory.
class Writer {
 public:
  std::string WriteAll(const Value& value) && {
    held_ = sizeof(Value) + TextCost(value);
    Write(value, 0);
    return std::move(out_);
  }

 private:
  // A value that holds itself runs into the limit on depth.
  void Write(const Value& value, int depth) {
    if (depth > maxSerializedDepth) Refuse("Value holds itself or is nested too deep");
    switch (value.ValType()) {
      case ValueKind::Nil: out_ += 'U'; break;
      case ValueKind::Logical: out_ += value.AsLogical() ? 'T' : 'F'; break;
      case ValueKind::Number: WriteNumber(value); break;
      case ValueKind::Text: WriteField('S', value.AsText()); break;
      case ValueKind::Date: WriteField('D', text::Trim(DToS(value.AsDate()))); break;
      case ValueKind::Array: WriteArray(value.AsArray(), depth); break;
      case ValueKind::Object: WriteObject(value, depth); break;
      case ValueKind::Block: Refuse("A code block cannot be serialised");
    }
    if (out_.size() > maxWrittenGrowth * held_ + writtenAllowance) {
      Refuse("Value holds the same array too many times to be serialised");
    }
  }

  // True the first time; what is written again adds nothing to the memory held.
  bool Visit(const void* shared, std::size_t cost) {
    const bool isFirst = repeating_ == 0 && seen_.insert(shared).second;
    if (isFirst) held_ += cost;
    return isFirst;
  }

  void WriteNumber(const Value& value) {
    if (value.isInteger()) {
      WriteField('I', std::to_string(value.AsInteger()));
      return;
    }
    std::array<char, 32> digits{};
    WriteField('R', {digits.data(), std::to_chars(digits.begin(), digits.end(), value.AsNumber()).ptr});
    out_ += std::to_string(std::clamp(value.Decimals(), 0, maxDecimals)) + ';';
  }

  void WriteArray(const Array& items, int depth) {
    const bool isFirst = Visit(&items, ArrayCost(items));
    repeating_ += isFirst ? 0 : 1;
    out_ += '[';
    for (const Value& item : items) Write(item, depth + 1);
    out_ += ']';
    repeating_ -= isFirst ? 0 : 1;
  }

  // What an object saved is kept until the end, so that no array that it holds shares an address with a
  // later one.
  void WriteObject(const Value& value, int depth) {
    const auto object = value.AsObject<DataObject>();
    if (!object) Refuse("An object of class " + Var2Char(value) + " cannot be serialised");
    WriteField('O', object->DataClassName());
    const Value& saved = saved_.emplace_back(object->Save());
    const bool isFirst = Visit(object.get(), sizeof(Value) + TextCost(saved));
    repeating_ += isFirst ? 0 : 1;
    Write(saved, depth + 1);
    repeating_ -= isFirst ? 0 : 1;
  }

  void WriteField(char tag, std::string_view bytes) {
    constexpr std::string_view hex = "0123456789ABCDEF";
    out_ += tag;
    for (const char c : bytes) {
      const auto byte = static_cast<unsigned char>(c);
      if (IsPlain(c)) {
        out_ += c;
      } else {
        out_ += {'%', hex[byte >> 4], hex[byte & 15]};
      }
    }
    out_ += ';';
  }

  std::string out_{signature};
  std::size_t held_ = 0;
  std::unordered_set<const void*> seen_;
  int repeating_ = 0;  // inside an array or object that has been written before
  std::deque<Value> saved_;
};

// How many fields, each ended by ";", follow a kind's letter.
int FieldCount(char tag) {
  if (tag == 'R') return 2;
  return std::string_view("ISDO").find(tag) == std::string_view::npos ? 0 : 1;
}

// Where the fields that begin at `at` end; npos if they do not.
std::size_t SkipFields(std::string_view bytes, std::size_t at, int count) {
  for (; count > 0 && at != std::string_view::npos; --count) {
    at = bytes.find(';', at);
    if (at != std::string_view::npos) ++at;
  }
  return at;
}

// The number of items of each array, in the order in which the arrays begin: the reader makes each array at
// its final size, so that what it holds is what it costs. It reads as the reader does, and leaves the
// reader to find what is wrong.
std::vector<std::size_t> CountItems(std::string_view bytes) {
  std::vector<std::size_t> counts;
  std::vector<std::size_t> open;
  bool isSavedValue = false;  // the value after an object's class belongs to the object
  for (std::size_t at = 0; at < bytes.size();) {
    const char tag = bytes[at++];
    if (tag == ']' && open.empty()) break;
    if (tag == ']') {
      open.pop_back();
      continue;
    }
    if (!open.empty() && !isSavedValue) ++counts[open.back()];
    isSavedValue = tag == 'O';
    at = SkipFields(bytes, at, FieldCount(tag));
    if (tag == '[' && open.size() <= maxSerializedDepth) {
      open.push_back(counts.size());
      counts.push_back(0);
    } else if (tag == '[' || at == std::string_view::npos) {
      break;
    }
  }
  return counts;
}

// Thrown when a value would pass the memory that the caller has left, not its own bound.
struct CallerExhausted {};

class Reader {
 public:
  // Refuses a value that would hold more than `budget` bytes; past a caller's share it throws
  // `CallerExhausted` instead.
  explicit Reader(std::string_view bytes, std::size_t budget = std::numeric_limits<std::size_t>::max(),
                  bool isCallerBound = false)
      : rest_(bytes), budget_(budget), isCallerBound_(isCallerBound) {}

  std::size_t Held() const { return held_; }

  Value ReadAll() {
    Expect(Take(signature.size()) == signature);
    counts_ = CountItems(rest_);
    Charge(AllocationCost(counts_.capacity() * sizeof(std::size_t)) + sizeof(Value));
    Value value = Read(0);
    Expect(rest_.empty());
    return value;
  }

 private:
  static void Expect(bool sound) {
    if (!sound) Refuse("Serialised value is damaged");
  }

  void Charge(std::size_t bytes) {
    held_ += bytes;
    if (held_ <= budget_) return;
    if (isCallerBound_) throw CallerExhausted();
    Refuse("Serialised value would take too much memory");
  }

  std::string_view Take(std::size_t count) {
    Expect(count <= rest_.size());
    return text::Take(rest_, count);
  }

  Value Read(int depth) {
    if (depth > maxSerializedDepth) Refuse("Serialised value is nested too deep");
    switch (Take(1).front()) {
      case 'U': return {};
      case 'T': return true;
      case 'F': return false;
      case 'I': return ReadNumber<std::int64_t>();
      case 'R': return ReadReal();
      case 'S': return ReadText();
      case 'D': return ReadDate();
      case '[': return ReadArray(depth);
      case 'O': return ReadObject(depth);
      default: Refuse("Serialised value has an unknown kind");
    }
  }

  // A field ends at the first ";", which stands for itself nowhere.
  std::string ReadField() {
    const std::size_t end = rest_.find(';');
    Expect(end != std::string_view::npos);
    const std::string_view field = Take(end + 1).substr(0, end);
    const auto escapes = static_cast<std::size_t>(std::ranges::count(field, '%'));
    std::string bytes;
    bytes.reserve(field.size() - std::min(field.size(), 2 * escapes));
    for (std::size_t at = 0; at < field.size(); ++at) {
      const auto escaped = field[at] == '%' ? text::ParseDigits(field.substr(at + 1, 2), 16) : std::nullopt;
      Expect(escaped ? field.size() - at > 2 : IsPlain(field[at]));
      bytes += escaped ? static_cast<char>(*escaped) : field[at];
      if (escaped) at += 2;
    }
    return bytes;
  }

  Value ReadText() {
    std::string text = ReadField();
    Charge(TextCost(text));
    return text;
  }

  template <class Number>
  Number ReadNumber() {
    const std::string digits = ReadField();
    Number number = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    Expect(error == std::errc() && end == digits.data() + digits.size());
    return number;
  }

  Value ReadReal() {
    const auto number = ReadNumber<double>();
    const auto decimals = ReadNumber<int>();
    Expect(decimals >= 0 && decimals <= maxDecimals);
    return {number, decimals};
  }

  Date ReadDate() {
    const std::string digits = ReadField();
    const Date date = SToD(digits);
    Expect(text::Trim(DToS(date)) == digits);
    return date;
  }

  Value ReadArray(int depth) {
    Expect(nextArray_ < counts_.size());
    const std::size_t count = counts_[nextArray_++];
    Charge(SharedArrayCost(count));
    Array items;
    items.reserve(count);
    while (!rest_.starts_with(']')) {
      Expect(items.size() < count);
      items.push_back(Read(depth + 1));
    }
    Take(1);
    return items;
  }

  // What the object holds beyond the smallest data object is not known here; what it was made from stands
  // for it.
  std::shared_ptr<Object> ReadObject(int depth) {
    const DataRestorer restore = FindRestorer(ReadField());
    if (!restore) Refuse("Serialised object is of no registered data class");
    Charge(SharedCost(sharedObjectSize));
    auto object = restore(Read(depth + 1));
    Expect(object != nullptr);
    return object;
  }

  std::string_view rest_;
  const std::size_t budget_;
  const bool isCallerBound_;
  std::size_t held_ = 0;
  std::vector<std::size_t> counts_;
  std::size_t nextArray_ = 0;
};

// Hands a refusal to the error block; if that returns, the result is empty.
template <class Conversion>
auto Raising(const char* operation, Conversion convert) -> decltype(convert()) {
  Error error;
  try {
    return convert();
  } catch (const RuntimeError& refusal) {
    error = refusal.error();
  }
  error.operation = operation;
  Raise(error);
  return {};
}

}  // namespace

void RegisterDataClass(std::string name, DataRestorer restore) {
  DataClasses().With([&](Restorers& restorers) { restorers[std::move(name)].swap(restore); });
}

std::string Var2Bin(const Value& value) {
  return Raising("Var2Bin", [&] { return Writer().WriteAll(value); });
}

Value Bin2Var(std::string_view bytes) {
  return Raising("Bin2Var", [&] { return Reader(bytes).ReadAll(); });
}

Value Bin2Var(std::string_view bytes, std::size_t maxGrowth) {
  return Raising("Bin2Var", [&] { return Reader(bytes, BoundOfSize(maxGrowth, bytes.size())).ReadAll(); });
}

std::optional<Value> detail::Bin2VarWithin(std::string_view bytes, std::size_t& bytesLeft) {
  const std::size_t ownBound = BoundOfSize(maxRestoredGrowth, bytes.size());
  try {
    return Raising("Bin2Var",
                   [&] {
                     Reader reader(bytes, std::min(ownBound, bytesLeft), bytesLeft < ownBound);
                     Value value = reader.ReadAll();
                     bytesLeft -= reader.Held();
                     return std::make_optional(std::move(value));
                   })
        .value_or(Value());
  } catch (const CallerExhausted&) {
    return std::nullopt;
  }
}

}  // namespace quorvel
