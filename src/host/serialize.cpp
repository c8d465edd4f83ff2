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

#include <array>
#include <charconv>
#include <map>

#include "quorvel/host/error.hpp"
#include "quorvel/host/text.hpp"

#include "platform/guarded.hpp"
#include "platform/immortal.hpp"

namespace quorvel {
namespace {

constexpr std::string_view signature = "QV1:";
constexpr int maxDecimals = 99;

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

class Writer {
 public:
  std::string WriteAll(const Value& value) && {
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
    out_ += '[';
    for (const Value& item : items) Write(item, depth + 1);
    out_ += ']';
  }

  void WriteObject(const Value& value, int depth) {
    const auto object = value.AsObject<DataObject>();
    if (!object) Refuse("An object of class " + Var2Char(value) + " cannot be serialised");
    WriteField('O', object->DataClassName());
    Write(object->Save(), depth + 1);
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
};

class Reader {
 public:
  explicit Reader(std::string_view bytes) : rest_(bytes) {}

  Value ReadAll() {
    Expect(Take(signature.size()) == signature);
    Value value = Read(0);
    Expect(rest_.empty());
    return value;
  }

 private:
  static void Expect(bool sound) {
    if (!sound) Refuse("Serialised value is damaged");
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
      case 'S': return ReadField();
      case 'D': return ReadDate();
      case '[': return ReadArray(depth);
      case 'O': return ReadObject(depth);
      default: Refuse("Serialised value has an unknown kind");
    }
  }

  std::string ReadField() {
    std::string bytes;
    for (char c = Take(1).front(); c != ';'; c = Take(1).front()) {
      const auto escaped = c == '%' ? text::ParseDigits(Take(2), 16) : std::nullopt;
      Expect(escaped || IsPlain(c));
      bytes += escaped ? static_cast<char>(*escaped) : c;
    }
    return bytes;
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

  Array ReadArray(int depth) {
    Array items;
    while (!rest_.starts_with(']')) items.push_back(Read(depth + 1));
    Take(1);
    return items;
  }

  std::shared_ptr<Object> ReadObject(int depth) {
    const DataRestorer restore = FindRestorer(ReadField());
    if (!restore) Refuse("Serialised object is of no registered data class");
    auto object = restore(Read(depth + 1));
    Expect(object != nullptr);
    return object;
  }

  std::string_view rest_;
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

}  // namespace quorvel
