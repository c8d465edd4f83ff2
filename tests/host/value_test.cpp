/*
 * Checks values as text, in comparison and in serialized form, then the calls and number parsing
 * that build on them. The serializer gets most of the work: values go through `Var2Bin` and
 * `Bin2Var` and are compared with what went in, while damaged, too deep or too costly input has to
 * raise an error. Data classes must be registered before their objects can be read back. An
 * `ErrorRecorder` in scope keeps errors instead of letting them throw, so those tests look at the
 * results and at the recorder.
 */
#include "quorvel/host/value.hpp"

#include <gmock/gmock.h>

#include <bit>
#include <cmath>
#include <limits>
#include <random>

#include "quorvel/host/class.hpp"
#include "quorvel/host/functions.hpp"
#include "quorvel/host/serialize.hpp"
#include "quorvel/host/text.hpp"

#include "support/alone.hpp"
#include "support/files.hpp"
#include "support/host.hpp"

namespace quorvel {
namespace {

constexpr auto int64Max = std::numeric_limits<std::int64_t>::max();

struct Point : DataObject {
  explicit Point(std::int64_t value) : x(value) {}
  std::string_view DataClassName() const override { return "Point"; }
  Value Save() const override { return x; }
  std::int64_t x;
};

// Wraps the number 1 in `depth` arrays: `Nested(2)` is `{{1}}`.
Value Nested(int depth) { return depth == 0 ? Value(1) : Value(Array{Nested(depth - 1)}); }

// An array that holds the one below it twice: 2 to the power of `levels` leaves, but `levels` arrays.
Value Doubled(int levels) {
  Value value = "leaf";
  for (int level = 0; level < levels; ++level) value = Array{value, value};
  return value;
}

TEST(Value, HasATextForEveryKind) {
  // The second number of a pair is the least count of decimals: 2.5 with 2 gives 2.50, but 0.125
  // with 1 keeps all three. Without it, a number gets as many digits as it takes to read the same
  // one back.
  const std::pair<Value, std::string> cases[] = {
      {{}, "NIL"},
      {true, ".T."},
      {int64Max, "9223372036854775807"},
      {{2.5, 2}, "2.50"},
      {{3.0, 1}, "3.0"},
      {{0.125, 1}, "0.125"},
      {0.1 + 0.2, "0.30000000000000004"},
      {Date(2024, 2, 29), "20240229"},
      {Array{1, "a", Array{}}, "{1, a, {}}"},
      {std::make_shared<Point>(1), "Point"},
  };
  for (const auto& [value, expected] : cases) EXPECT_EQ(Var2Char(value), expected);
}

TEST(Value, ComparesNumbersExactlyAndSharesArrays) {
  EXPECT_EQ(Value(2), Value(2.0));
  // The integer is 2 to the power of 53 plus 1, which a double cannot hold. Comparing both as
  // doubles would round it to 9007199254740992 and call them equal.
  EXPECT_NE(Value(std::int64_t{9007199254740993}), Value(9007199254740992.0));
  EXPECT_NE(Value(1), Value(true));
  EXPECT_EQ(Value(1e300).AsInteger(), int64Max);
  EXPECT_THROW(Value("1").AsInteger(), RuntimeError);

  const Value array = Array{1};
  // A copied value refers to the same array, so what is appended through the temporary copy shows
  // in `array`, although that is const.
  Value(array).AsArray().emplace_back(2);
  EXPECT_EQ(array, Value(Array{1, 2}));
}

TEST(Serialize, RoundTripsInPrintableAscii) {
  // The list holds the edges of each kind: the least integer, the smallest double above zero, an
  // empty date, and bytes that include the format's own marks. The nested value is one level short
  // of the limit because the outer array takes a level itself.
  const Value value = Array{{},
                            true,
                            false,
                            -int64Max - 1,
                            {2.5, 2},
                            5e-324,
                            Date(),
                            Date(1, 1, 1),
                            test::Noise(1000) + ";%]",
                            Nested(maxSerializedDepth - 1),
                            Doubled(5)};
  const std::string bytes = Var2Bin(value);
  EXPECT_THAT(bytes, testing::Each(testing::AllOf(testing::Gt(' '), testing::Le('~'))));
  EXPECT_EQ(Bin2Var(bytes), value);
  // Equality takes 2 and 2.0 for the same, so the texts are compared too: 2.5 with two decimals
  // must come back as 2.50.
  EXPECT_EQ(Var2Char(Bin2Var(bytes)), Var2Char(value));
}

TEST(Serialize, MakesOnlyRegisteredClasses) {
  if (test::RanAlone()) return;
  const std::string bytes = Var2Bin(std::make_shared<Point>(7));
  // This step must come before the registration below, which nothing here takes back.
  EXPECT_THROW(Bin2Var(bytes), RuntimeError);
  RegisterDataClass("Point", [](const Value& saved) { return std::make_shared<Point>(saved.AsInteger()); });
  EXPECT_EQ(Bin2Var(bytes).AsObject<Point>()->x, 7);
  // The saved value is a logical, so `AsInteger` throws inside the factory, and that error has to
  // come out of `Bin2Var`.
  EXPECT_THROW(Bin2Var("QV1:OPoint;T"), RuntimeError);
}

TEST(Serialize, RaisesForDamagedBytes) {
  const std::string whole = Var2Bin(Array{1, 2.5, "a b", Date(2024, 1, 1)});
  // Each text breaks one rule, among them the version, a second value after the first, an unknown
  // kind, a bad escape and 30 February. The million open brackets have to stop at the depth limit,
  // not use up the stack.
  std::vector<std::string> damaged{
      "QV2:U",     "QV1:UU",         "QV1:X",       "QV1:I1x;",
      "QV1:S%G0;", "QV1:D20240230;", "QV1:R1;999;", "QV1:" + std::string(1'000'000, '[')};
  // The closing bracket of the array comes last, so no shorter beginning of the text is complete.
  for (std::size_t length = 0; length < whole.size(); ++length) damaged.push_back(whole.substr(0, length));

  for (const std::string& bytes : damaged) {
    const test::ErrorRecorder recorder;
    EXPECT_TRUE(Bin2Var(bytes).isNil());
    // One error for each text: a failure deep inside must not be reported again by the levels
    // around it.
    EXPECT_EQ(recorder.errors.size(), 1) << bytes.substr(0, 40);
  }
}

// An object of a data class that saves any value, so that objects may hold all that a value may.
struct Box : DataObject {
  explicit Box(Value value) : held(std::move(value)) {}
  std::string_view DataClassName() const override { return "Box"; }
  Value Save() const override { return held; }
  Value held;
};

// Values of every kind, nested to any depth that `Var2Bin` writes, from a seeded generator.
class Values {
 public:
  explicit Values(unsigned seed) : random_(seed) {}

  // Only kinds that hold no other value at the deepest level.
  Value Any(int depth) {
    // The first six kinds hold no other value. At the deepest level the draw is from these alone,
    // which ends the recursion and keeps the value writable.
    switch (Below(depth < maxSerializedDepth ? 10 : 6)) {
      case 0: return {};
      case 1: return Below(2) == 1;
      case 2: return Integer();
      case 3: return {Real(), static_cast<int>(Below(100))};
      case 4: return Noise(Below(4) == 0 ? Below(3000) : Below(12));
      // Months run from 0 to 12 and days from 0 to 31, so some draws are no real date and give the
      // empty one.
      case 5:
        return Date(static_cast<int>(Below(10'000)), static_cast<int>(Below(13)),
                    static_cast<int>(Below(32)));
      case 6: return Array(Below(5000), Any(maxSerializedDepth));
      case 7: return std::make_shared<Box>(Any(depth + 1));
      case 8: return Deep(depth);
      default: return Items(depth);
    }
  }

 private:
  // `bound` must not be zero. The result runs from 0 to `bound - 1`.
  std::uint64_t Below(std::uint64_t bound) { return random_() % bound; }

  std::int64_t Integer() {
    const std::int64_t edges[] = {0, -1, int64Max, -int64Max - 1, std::int64_t{1} << 53};
    // A third of the draws are edge values. The shift spreads the others over all magnitudes: by 0
    // the full 64 bits stay, negative numbers included, and by 63 only 0 or 1 is left.
    return Below(3) == 0 ? edges[Below(std::size(edges))] : static_cast<std::int64_t>(random_() >> Below(64));
  }

  // Any bit pattern: subnormals, infinities and not-a-number among them.
  double Real() { return std::bit_cast<double>(random_()); }

  std::string Noise(std::size_t size) {
    std::string bytes(size, '\0');
    for (char& byte : bytes) byte = static_cast<char>(Below(256));
    return bytes;
  }

  // Arrays inside arrays down to the deepest level that may be written.
  Value Deep(int depth) {
    // The added 1 lets `levels` reach the whole remaining depth. In that case `Any` is called at
    // the limit and gives a value that holds no others.
    const int levels = static_cast<int>(Below(static_cast<std::uint64_t>(maxSerializedDepth - depth) + 1));
    Value value = Any(depth + levels);
    for (int level = 0; level < levels; ++level) value = Array{value};
    return value;
  }

  // Short arrays of anything, and long ones of values that hold no others.
  Value Items(int depth) {
    // One array in six may have up to 299 items, but those cannot branch further; the others have
    // at most four. Long arrays of arrays would make the size explode.
    const bool isLong = Below(6) == 0;
    Array items(Below(isLong ? 300 : 5));
    for (Value& item : items) item = Any(isLong ? maxSerializedDepth : depth + 1);
    return items;
  }

  std::mt19937_64 random_;
};

// The same kind and content, numbers to the bit and with their decimals, objects by class and saved value.
testing::AssertionResult Same(const Value& left, const Value& right) {
  // `isInteger` is compared because equality alone would let an integer come back as a real.
  if (left.ValType() != right.ValType() || left.isInteger() != right.isInteger()) {
    return testing::AssertionFailure() << Var2Char(left) << " became " << Var2Char(right);
  }
  if (left.isArray()) {
    if (left.AsArray().size() != right.AsArray().size()) return testing::AssertionFailure() << "a length";
    for (std::size_t at = 0; at < left.AsArray().size(); ++at) {
      // Every level adds its index on the way out, so the innermost position is named first.
      if (auto same = Same(left.AsArray()[at], right.AsArray()[at]); !same) return same << " at " << at;
    }
    return testing::AssertionSuccess();
  }
  if (left.isObject()) {
    const auto saved = [](const Value& value) { return value.AsObject<DataObject>()->Save(); };
    return Same(saved(left), saved(right));
  }
  if (left.isNumber() && !left.isInteger()) {
    const auto bits = [](double number) { return std::bit_cast<std::uint64_t>(number); };
    // Not-a-number is unequal even to itself, so any such value will do for another. Elsewhere the
    // bits are compared, which tells 0.0 from -0.0.
    const bool same = std::isnan(left.AsNumber()) ? std::isnan(right.AsNumber())
                                                  : bits(left.AsNumber()) == bits(right.AsNumber());
    if (same && left.Decimals() == right.Decimals()) return testing::AssertionSuccess();
    return testing::AssertionFailure() << left.AsNumber() << " became " << right.AsNumber();
  }
  if (left == right) return testing::AssertionSuccess();
  return testing::AssertionFailure() << Var2Char(left) << " became " << Var2Char(right);
}

// What the errors that `recorder` kept say.
std::string Described(const test::ErrorRecorder& recorder) {
  std::string said;
  for (const Error& error : recorder.errors) said += error.description + "; ";
  return said;
}

TEST(Serialize, ReadsBackAllThatItWritesAtAnySize) {
  RegisterDataClass("Box", [](const Value& saved) { return std::make_shared<Box>(saved); });
  // Long runs of tiny items take far more memory than bytes. Without a bound as second argument
  // `Bin2Var` has to accept them all.
  Array values = {Array(20'000, Value(true)),
                  Array(1'000'000, Value()),
                  Array(100'000, Value(Array{})),
                  Array(300'000, Value(Array{false})),
                  Array(250'000, Value(std::make_shared<Box>(Value()))),
                  Nested(maxSerializedDepth),
                  Doubled(6)};
  // Fixed seeds make a failing value come up again in the next run.
  for (unsigned seed = 1; seed <= 300; ++seed) values.push_back(Values(seed).Any(0));

  for (const Value& value : values) {
    const test::ErrorRecorder recorder;
    const std::string bytes = Var2Bin(value);
    // Checked before reading, because a recorded error does not throw and the bytes would then be
    // no fair input.
    ASSERT_EQ(Described(recorder), "") << Var2Char(value).substr(0, 60);
    EXPECT_TRUE(Same(value, Bin2Var(bytes))) << bytes.substr(0, 60);
    // Writing again also covers what `Same` does not compare, such as the class name of an object.
    EXPECT_EQ(Var2Bin(Bin2Var(bytes)), bytes);
    EXPECT_EQ(Described(recorder), "") << bytes.substr(0, 60);
  }
}

TEST(Serialize, ABoundForOutsideInputRefusesOnlyWhatWouldHoldTooMuch) {
  const auto arrayOf = [](std::string_view item, std::size_t count) {
    std::string bytes = "QV1:[";
    for (std::size_t i = 0; i < count; ++i) bytes += item;
    return bytes + ']';
  };
  // What ordinary data holds, at every size: numbers, texts, records, and a short form of any shape.
  const Value record = Array{42, "Someone", Date(2024, 2, 29), 2.5, true};
  for (const std::size_t count : {0, 1, 10, 1000, 100'000, 1'000'000}) {
    for (const std::string& bytes :
         {arrayOf("I7;", count), arrayOf("R0.25;2;", count), arrayOf("Sa%20name;", count),
          Var2Bin(Array(count / 10, record)), Var2Bin(Array{std::string(count, 'x')})}) {
      const test::ErrorRecorder recorder;
      // The bound may decide whether a text is read, but not what comes of it, so both readings
      // must agree.
      EXPECT_EQ(Bin2Var(bytes, maxRestoredGrowth), Bin2Var(bytes)) << count << ' ' << bytes.substr(0, 12);
      EXPECT_EQ(Described(recorder), "") << count << ' ' << bytes.substr(0, 12);
    }
  }
  // A short form may hold more than its share, up to what 16 KiB may.
  for (const std::string& small : {arrayOf("U", 1000), arrayOf("T", 1000), arrayOf("[]", 1000)}) {
    EXPECT_EQ(Bin2Var(small, maxRestoredGrowth).AsArray().size(), 1000U) << small.substr(0, 8);
  }
  // Objects that take an item slot and the smallest data object each, for four bytes.
  RegisterDataClass("P", [](const Value&) { return std::make_shared<Point>(0); });
  constexpr std::size_t many = 1'000'000;
  // Each item has nine bytes, so this is 111,111 objects in about a million bytes, and they are
  // within the bound. The same objects at four bytes each are refused below.
  EXPECT_EQ(Bin2Var(arrayOf("OP;I1234;", many / 9), maxRestoredGrowth).AsArray().size(), many / 9);

  // NILs with a short text after every 63, which hold 32 times their bytes.
  const std::string nearlyNils = arrayOf(std::string(63, 'U') + "S123456789012345;", many / 80);
  for (const std::string& tooCostly : {arrayOf("U", many), arrayOf("[]", many), arrayOf("[T]", many),
                                       nearlyNils, arrayOf("OP;U", many / 4)}) {
    const test::ErrorRecorder recorder;
    EXPECT_TRUE(Bin2Var(tooCostly, maxRestoredGrowth).isNil());
    ASSERT_EQ(recorder.errors.size(), 1);
    EXPECT_EQ(recorder.errors[0].operation, "Bin2Var");
    EXPECT_THAT(recorder.errors[0].description, testing::HasSubstr("memory"));
    // The same bytes are well formed: without the bound they give an array and add no error.
    EXPECT_TRUE(Bin2Var(tooCostly).isArray());
    EXPECT_EQ(recorder.errors.size(), 1);
  }
}

TEST(Serialize, RaisesForWhatCannotBeWritten) {
  const Value circle = Array{};
  // The array now holds itself twice, so a writer that followed it without a limit would not come
  // to an end.
  circle.AsArray() = {circle, circle};
  const CodeBlock block = [](std::span<const Value>) { return Value(); };
  // `Doubled(24)` consists of 24 arrays but would be written as 2 to the power of 24, or
  // 16,777,216, leaves. `Nested` is one level beyond what the round trip above still accepts.
  for (const Value& value : Array{circle, Array{block}, std::make_shared<Error>(),
                                  Nested(maxSerializedDepth + 1), Doubled(24), Doubled(maxSerializedDepth)}) {
    EXPECT_THROW(Var2Bin(value), RuntimeError);
  }
  EXPECT_EQ(Var2Char(circle), "{{...}, {...}}");
  // Emptying the array ends its hold on itself, which would otherwise outlast `circle`.
  circle.AsArray().clear();
}

TEST(Functions, AreFoundInAnyCaseAndGetTypedArguments) {
  std::string seen;
  RegisterFunction("Web_Calc",
                   [&](int number, const std::string& name, const Point& point, std::optional<bool> flag) {
                     seen = name + std::to_string(number + point.x) + (flag ? "!" : "");
                   });
  const auto point = ClassOf<Point>().New(40);
  // The fourth parameter is optional and may be left out; 2 + 40 gives the 42 in the text.
  EXPECT_TRUE(CallFunction("WEB_CALC", Array{2, "sum", point}));
  EXPECT_EQ(seen, "sum42");
  // Arguments are not bent to fit: a text is no number, the largest 64-bit integer does not fit an
  // `int`, and a missing `point` is no default.
  EXPECT_THROW(CallFunction("web_calc", Array{"2", "sum", point}), RuntimeError);
  EXPECT_THROW(CallFunction("web_calc", Array{int64Max, "sum", point}), RuntimeError);
  EXPECT_THROW(CallFunction("web_calc", Array{2, "sum"}), RuntimeError);

  UnregisterFunction("WEB_calc");
  EXPECT_FALSE(IsFunction("Web_Calc"));
  // An unknown name gives false, whereas wrong arguments to a known one throw.
  EXPECT_FALSE(CallFunction("Web_Calc"));
}

TEST(Text, ReadsNumbersWithoutOverflow) {
  EXPECT_EQ(text::Val("  -12.5e3x"), -12.5);
  EXPECT_EQ(text::Val("inf"), 0);
  // Reading this by way of a double would lose the last digit and give 9007199254740992.
  EXPECT_EQ(text::IntVal("+9007199254740993.9"), 9007199254740993);
  EXPECT_EQ(text::IntVal("99999999999999999999"), int64Max);
  EXPECT_EQ(text::IntVal("--1"), 0);
  EXPECT_EQ(text::ParseDigits("fF", 16), 255);
  // `ParseDigits` wants digits and nothing else, and refuses a number beyond the range, here
  // `int64Max` plus 1, where `IntVal` settles for the nearest.
  for (const char* bad : {"", "-0", "+1", "1 ", "9223372036854775808"}) {
    EXPECT_FALSE(text::ParseDigits(bad)) << bad;
  }
}

}  // namespace
}  // namespace quorvel
