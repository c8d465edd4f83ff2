#include "quorvel/host/value.hpp"

#include <gmock/gmock.h>

#include <limits>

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

Value Nested(int depth) { return depth == 0 ? Value(1) : Value(Array{Nested(depth - 1)}); }

// An array that holds the one below it twice: 2 to the power of `levels` leaves, but `levels` arrays.
Value Doubled(int levels) {
  Value value = "leaf";
  for (int level = 0; level < levels; ++level) value = Array{value, value};
  return value;
}

TEST(Value, HasATextForEveryKind) {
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
  EXPECT_NE(Value(std::int64_t{9007199254740993}), Value(9007199254740992.0));
  EXPECT_NE(Value(1), Value(true));
  EXPECT_EQ(Value(1e300).AsInteger(), int64Max);
  EXPECT_THROW(Value("1").AsInteger(), RuntimeError);

  const Value array = Array{1};
  Value(array).AsArray().emplace_back(2);
  EXPECT_EQ(array, Value(Array{1, 2}));
}

TEST(Serialize, RoundTripsInPrintableAscii) {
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
  EXPECT_EQ(Var2Char(Bin2Var(bytes)), Var2Char(value));
}

TEST(Serialize, MakesOnlyRegisteredClasses) {
  if (test::RanAlone()) return;
  const std::string bytes = Var2Bin(std::make_shared<Point>(7));
  EXPECT_THROW(Bin2Var(bytes), RuntimeError);
  RegisterDataClass("Point", [](const Value& saved) { return std::make_shared<Point>(saved.AsInteger()); });
  EXPECT_EQ(Bin2Var(bytes).AsObject<Point>()->x, 7);
  EXPECT_THROW(Bin2Var("QV1:OPoint;T"), RuntimeError);
}

TEST(Serialize, RaisesForDamagedBytes) {
  const std::string whole = Var2Bin(Array{1, 2.5, "a b", Date(2024, 1, 1)});
  std::vector<std::string> damaged{
      "QV2:U",     "QV1:UU",         "QV1:X",       "QV1:I1x;",
      "QV1:S%G0;", "QV1:D20240230;", "QV1:R1;999;", "QV1:" + std::string(1'000'000, '[')};
  for (std::size_t length = 0; length < whole.size(); ++length) damaged.push_back(whole.substr(0, length));

  for (const std::string& bytes : damaged) {
    const test::ErrorRecorder recorder;
    EXPECT_TRUE(Bin2Var(bytes).isNil());
    EXPECT_EQ(recorder.errors.size(), 1) << bytes.substr(0, 40);
  }
}

TEST(Serialize, RestoresNoMoreThanItsBoundOfMemory) {
  const auto arrayOf = [](std::string_view item, std::size_t count) {
    std::string bytes = "QV1:[";
    for (std::size_t i = 0; i < count; ++i) bytes += item;
    return bytes + ']';
  };
  constexpr std::size_t many = 1'000'000;
  EXPECT_EQ(Bin2Var(arrayOf("I7;", many)).AsArray().size(), many);
  // A short form may hold more than its share, up to what 16 KiB may.
  for (const std::string& small : {arrayOf("U", 1000), arrayOf("T", 1000), arrayOf("[]", 1000)}) {
    EXPECT_EQ(Bin2Var(small).AsArray().size(), 1000U) << small.substr(0, 8);
  }
  // NILs with a short text after every 63, which hold 32 times their bytes.
  const std::string nearlyNils = arrayOf(std::string(63, 'U') + "S123456789012345;", many / 80);
  // Objects that take an item slot and the smallest data object each, for four bytes.
  RegisterDataClass("P", [](const Value&) { return std::make_shared<Point>(0); });
  EXPECT_EQ(Bin2Var(arrayOf("OP;I1234;", many / 9)).AsArray().size(), many / 9);
  for (const std::string& tooCostly : {arrayOf("U", many), arrayOf("[]", many), arrayOf("[T]", many),
                                       nearlyNils, arrayOf("OP;U", many / 4)}) {
    const test::ErrorRecorder recorder;
    EXPECT_TRUE(Bin2Var(tooCostly).isNil());
    ASSERT_EQ(recorder.errors.size(), 1);
    EXPECT_EQ(recorder.errors[0].operation, "Bin2Var");
  }
}

TEST(Serialize, RaisesForWhatCannotBeWritten) {
  const Value circle = Array{};
  circle.AsArray() = {circle, circle};
  const CodeBlock block = [](std::span<const Value>) { return Value(); };
  for (const Value& value : Array{circle, Array{block}, std::make_shared<Error>(),
                                  Nested(maxSerializedDepth + 1), Doubled(24), Doubled(maxSerializedDepth)}) {
    EXPECT_THROW(Var2Bin(value), RuntimeError);
  }
  EXPECT_EQ(Var2Char(circle), "{{...}, {...}}");
  circle.AsArray().clear();
}

TEST(Functions, AreFoundInAnyCaseAndGetTypedArguments) {
  std::string seen;
  RegisterFunction("Web_Calc",
                   [&](int number, const std::string& name, const Point& point, std::optional<bool> flag) {
                     seen = name + std::to_string(number + point.x) + (flag ? "!" : "");
                   });
  const auto point = ClassOf<Point>().New(40);
  EXPECT_TRUE(CallFunction("WEB_CALC", Array{2, "sum", point}));
  EXPECT_EQ(seen, "sum42");
  EXPECT_THROW(CallFunction("web_calc", Array{"2", "sum", point}), RuntimeError);
  EXPECT_THROW(CallFunction("web_calc", Array{int64Max, "sum", point}), RuntimeError);
  EXPECT_THROW(CallFunction("web_calc", Array{2, "sum"}), RuntimeError);

  UnregisterFunction("WEB_calc");
  EXPECT_FALSE(IsFunction("Web_Calc"));
  EXPECT_FALSE(CallFunction("Web_Calc"));
}

TEST(Text, ReadsNumbersWithoutOverflow) {
  EXPECT_EQ(text::Val("  -12.5e3x"), -12.5);
  EXPECT_EQ(text::Val("inf"), 0);
  EXPECT_EQ(text::IntVal("+9007199254740993.9"), 9007199254740993);
  EXPECT_EQ(text::IntVal("99999999999999999999"), int64Max);
  EXPECT_EQ(text::IntVal("--1"), 0);
  EXPECT_EQ(text::ParseDigits("fF", 16), 255);
  for (const char* bad : {"", "-0", "+1", "1 ", "9223372036854775808"}) {
    EXPECT_FALSE(text::ParseDigits(bad)) << bad;
  }
}

}  // namespace
}  // namespace quorvel
