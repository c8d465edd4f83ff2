/*
 * Checks how parameters become XML elements and how elements become values again, together with
 * qvComplexType, the structure that holds named members. Expected texts are compared exactly where
 * the form matters; elsewhere Read sends the written element back through the parser and the value
 * must be equal. Parameters carry a name, a value, attributes and a format, and the format decides
 * whether the value is written as escaped text, raw markup or a reference to an attachment. The
 * tests also cover values that cannot be written and structures shared between threads.
 */
#include "quorvel/soap/mapping.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <thread>
#include <tuple>
#include <vector>

#include "quorvel/soap/complex_type.hpp"
#include "quorvel/soap/soap_fault.hpp"
#include "quorvel/soap/xml_parser.hpp"
#include "quorvel/soap/xml_text.hpp"

#include "support/host.hpp"

namespace quorvel {
namespace {

using Integers = std::numeric_limits<std::int64_t>;
using Reals = std::numeric_limits<double>;

// Returns the value of the first parameter. If the text gave none, at throws and the test fails
// instead of comparing with a nil value.
Value Read(const std::string& xml) { return __GETSOAPPARAM(QVXML2ARRAY(xml)).at(0).value; }

TEST(Mapping, WritesEachKindOfValue) {
  const auto point = QVCOMPLEXTYPE().New("Point", "k='v'");
  point->SetVar("x", 1);
  // Each row holds a parameter, its element with type attributes and its element without. Leaving
  // the attributes out brings in the derived type, while an empty string suppresses it. A
  // structure is written with its own attributes in place of those passed beside it. Unnamed array
  // items are called after their position, i1 or SubArray2, but a structure in an array uses its
  // own name.
  const std::vector<std::tuple<Parameter, std::string, std::string>> cases = {
      {{"n", "<&\">"}, R"(<n xsi:type="xs:string">&lt;&amp;"&gt;</n>)", "<n>&lt;&amp;\"&gt;</n>"},
      {{"n", Value(2.5, 2)}, R"(<n xsi:type="xs:float">2.50</n>)", "<n>2.50</n>"},
      {{"n", -Reals::infinity()}, R"(<n xsi:type="xs:float">-INF</n>)", "<n>-INF</n>"},
      {{"n", Date(2024, 2, 9)}, R"(<n xsi:type="xs:date">2024-02-09</n>)", "<n>2024-02-09</n>"},
      {{"n", true}, R"(<n xsi:type="xs:boolean">1</n>)", "<n>1</n>"},
      {{"n", {}}, R"(<n xsi:null="1"></n>)", "<n></n>"},
      {{"n", 5, ""}, "<n>5</n>", "<n>5</n>"},
      {{"n", 5, "a='b'"}, "<n a='b'>5</n>", "<n>5</n>"},
      {{"n", point, "dropped='1'"}, R"(<n k='v'><x xsi:type="xs:int">1</x></n>)", "<n><x>1</x></n>"},
      {{"n", Array{false, Array{}, point}},
       R"(<n xsi:type="enc:Array" enc:arrayType="xs:anyType[3]"><i1 xsi:type="xs:boolean">0</i1>)"
       R"(<SubArray2 xsi:type="enc:Array" enc:arrayType="xs:anyType[0]"></SubArray2>)"
       R"(<Point k='v'><x xsi:type="xs:int">1</x></Point></n>)",
       "<n><i1>0</i1><SubArray2></SubArray2><Point><x>1</x></Point></n>"},
      {{"n", "a@b", "x='y'", PayloadFormat::Related}, R"(<n href="cid:a@b" />)", R"(<n href="cid:a@b" />)"},
      {{"n", "a", "", PayloadFormat::XopSoap12},
       R"(<n><xop:Include href="cid:a" xmlns:xop="http://www.w3.org/2004/08/xop/include" /></n>)",
       R"(<n><xop:Include href="cid:a" xmlns:xop="http://www.w3.org/2004/08/xop/include" /></n>)"},
      {{"n", "<raw/>", "", PayloadFormat::FormData}, "<n><raw/></n>", "<n><raw/></n>"},
  };
  for (const auto& [entry, typed, bare] : cases) {
    EXPECT_EQ(__SETSOAPPARAM(entry, true), typed);
    EXPECT_EQ(__SETSOAPPARAM(entry, false), bare);
  }
}

TEST(Mapping, ValuesSurviveTheTrip) {
  // The integer 9007199254740993 is 2 to the power of 53 plus 1, which a double cannot hold, so a
  // detour through floating point would show. The line break and the entity in the first text must
  // not be normalised or decoded twice.
  for (const Value& value :
       Array{" a\r\n&lt; ", "", Integers::max(), Integers::min(), 9007199254740993, 0.1 + 0.2, -1e-7, 1e300,
             Reals::denorm_min(), Reals::infinity(), true, false, Date(1999, 12, 31), Date(), Value(),
             Array{}, Array{1, "two", Value(), Array{Array{}, 3.5}}}) {
    EXPECT_EQ(Read(__SETSOAPPARAM({"v", value}, true)), value);
  }
  // NaN is unequal to itself, so it cannot go through the comparison above.
  EXPECT_TRUE(std::isnan(Read(__SETSOAPPARAM({"v", Reals::quiet_NaN()}, true)).AsNumber()));
  // The number of decimals is part of the value: 2.50 must not come back as 2.5.
  EXPECT_EQ(Var2Char(Read("<v x:type='decimal'>2.50</v>")), "2.50");
}

TEST(Mapping, ConvertsTextByTypeName) {
  // Type names ignore case, but the text of a boolean does not: true and Y count, True does not.
  // Whole numbers are cut, not rounded, so -2.9 gives -2, and an unsigned value beyond 64 signed
  // bits becomes a double. Numbers out of range end at infinity or 0. An unknown type leaves the
  // text untouched, spaces included.
  const std::vector<std::tuple<std::string, std::string, Value>> cases = {
      {"double", "\n +1.5E3 ", 1500.0},
      {"r8", "-1e999", -Reals::infinity()},
      {"float", "1e-999", 0},
      {"float", "information", 0},
      {"int", "-2.9", -2},
      {"Long", "1.5e3", 1500},
      {"i8", "9007199254740993.7", 9007199254740993},
      {"unsignedLong", "18446744073709551615", 0x1p64},
      {"boolean", "true", true},
      {"boolean", " Y\n", true},
      {"boolean", "True", false},
      {"boolean", "", false},
      {"date", "2024-02-29+01:00", Date(2024, 2, 29)},
      {"dateTime", "2024-02-29T10:00:00", "2024-02-29T10:00:00"},
      {"base64Binary", "\n  YW\tJj ZA\r\n==\n", "abcd"},
      {"qvObject", "rubbish", {}},
      {"nil", "x", {}},
      {" ", " 5 ", " 5 "},
  };
  for (const auto& [type, text, value] : cases)
    EXPECT_EQ(QVXML2VAR(text, type), value) << type << ' ' << text;
}

TEST(Mapping, ASerialisedValueIsRefusedOnlyIfItWouldHoldFarMoreThanItsSize) {
  const Value ordinary = Array(100'000, Value(Array{7, "seven", 2.5}));
  // A large array of ordinary values has to pass, so the limit cannot simply be a count of
  // entries.
  EXPECT_EQ(QVXML2VAR(Var2Bin(ordinary), "qvObject"), ordinary);
  // Here each entry takes one character, far less than the value it restores to, and the result is
  // nil.
  EXPECT_TRUE(QVXML2VAR("QV1:[" + std::string(1'000'000, 'U') + "]", "qvObject").isNil());
}

TEST(Mapping, ReadsTypesFromAttributes) {
  // The type attribute counts only with a prefix, so a plain one leaves the value as text. An
  // arrayType gives its items their default type: in the last row 1 and 3 become integers, the
  // item with its own string type stays text, and the nested array starts again without a default,
  // which leaves its 2 as text.
  const std::vector<std::pair<std::string, Value>> cases = {
      {"<v x:type=int y='1'>5</v>", 5},
      {"<v x:type=[s:int]>5</v>", 5},
      {"<v type='int'>5</v>", "5"},
      {"<v xsi:nil='true'/>", ""},
      {"<v x:type='e:Array'><i>1</i></v>", Array{"1"}},
      {"<v e:arrayType='s:int[0]'>\n</v>", Array{}},
      {"<v e:arrayType='s:int[4]'><i>1</i><i x:type='Array'><j>2</j></i><i>3</i><i x:type='string'>4</i></v>",
       Array{1, Array{"2"}, 3, "4"}},
  };
  for (const auto& [xml, value] : cases) EXPECT_EQ(Read(xml), value) << xml;
}

TEST(Mapping, StructuresAndAttachmentsAreEntriesInsideArrays) {
  const auto payload = QVPAYLOAD().New();
  const XMLNodeArray nodes = QVXML2ARRAY(
      "<v x:type='Array'><s k='1'><m>2</m></s><a href='cid:x'/><b><xop:Include href='cid:y'/></b></v>");
  const Array items = __GETSOAPPARAM(nodes, PayloadFormat::XopSoap11, payload).at(0).value.AsArray();

  // A structure inside an array comes as an entry of name, structure and attributes, so its object
  // is at index 1.
  const auto structure = items.at(0).AsArray().at(1).AsObject<qvComplexType>();
  ASSERT_TRUE(structure);
  // Both ways to refer to an attachment give its bare id without the cid prefix. The plain
  // reference keeps its href among the attributes, while with an Include element the href stands
  // on the inner element and the outer one has none.
  EXPECT_EQ(items, (Array{Array{"s", structure, "k='1'"}, Array{"a", "x", "href='cid:x'", 4},
                          Array{"b", "y", "", 4}}));
  EXPECT_EQ(structure->VarList, (ParameterList{{"m", "2", ""}}));
  EXPECT_EQ(structure->Name + structure->Attrib, "sk='1'");
  // The structure receives the payload passed to the reader, which lets it resolve attachments
  // among its own members.
  EXPECT_EQ(structure->Payload, payload);
}

TEST(Mapping, NamesAttributesAndIdsCannotAddMarkup) {
  // Each character that a name cannot hold becomes one underscore, so the length stays the same.
  // In the attributes the quoted value is kept and the brackets after it are escaped, which leaves
  // them inside the tag.
  EXPECT_EQ(__SETSOAPPARAM({"a><b c='", 1, "x='1'><evil"}, true), "<a__b_c__ x='1'&gt;&lt;evil>1</a__b_c__>");

  const std::string id = "\"/><evil &amp;";
  const XMLNodeArray nodes = QVXML2ARRAY(__SETSOAPPARAM({"a", id, {}, PayloadFormat::Dime}, true));
  // A single node shows that the id did not end its attribute early; equal text shows that it was
  // escaped and decoded exactly once, the entity within it included.
  ASSERT_EQ(nodes.size(), 1U);
  EXPECT_EQ(nodes[0].text, id);
}

TEST(Mapping, NamesAreOnesThatXMLAllowsAndOrdinaryNamesStayAsTheyAre) {
  // A forbidden character is replaced, while one that is merely not allowed at the start gets an
  // underscore before it, so 1bad becomes _1bad. The part after a prefix follows the same rule.
  // One colon may stay, provided that there is a name on both sides of it.
  const std::pair<std::string, std::string> renamed[] = {
      {"1bad", "_1bad"}, {"", "_"},    {"-x", "_-x"},   {".x", "_.x"},   {"9", "_9"},       {"a b", "a_b"},
      {"\x01", "_"},     {"<", "_"},   {"2 a", "_2_a"}, {"a\x1F", "a_"}, {"m:1a", "m:_1a"}, {"m:-x", "m:_-x"},
      {"1m:x", "_1m:x"}, {":a", "_a"}, {"m:", "m_"},    {":", "_"},      {"x:y:z", "x:y_z"}};
  const std::string ordinary[] = {"a",
                                  "Z",
                                  "_",
                                  "_:a",
                                  "m:Price",
                                  "a1",
                                  "a-b.c_d",
                                  "i10",
                                  "SubArray",
                                  "\xC3\x86\xC3\x98",
                                  "m:_1",
                                  std::string(1000, 'n'),
                                  "A" + std::string(10'000, '9')};
  // The name is read back through the parser, so a changed name and an element that is not
  // well-formed both show up.
  const auto written = [](const std::string& name) {
    const XMLNodeArray nodes = QVXML2ARRAY(__SETSOAPPARAM({name, 1}, true));
    return nodes.size() == 1 ? std::string(nodes[0].name) : "(not well-formed)";
  };
  for (const auto& [name, safe] : renamed) EXPECT_EQ(written(name), safe) << name;
  for (const std::string& name : ordinary) EXPECT_EQ(written(name), name);

  const auto structure = QVCOMPLEXTYPE().New("3D");
  // Names of structures and their members go through the same rule as those of parameters.
  structure->SetVar("", 1);
  EXPECT_EQ(__SETSOAPPARAM({"v", Array{structure}}, false), "<v><_3D><_>1</_></_3D></v>");
}

TEST(Mapping, ControlCharactersThatXMLCannotHoldAreNeverWritten) {
  std::string every;
  for (int c = 0; c < 0x20; ++c) every += static_cast<char>(c);
  // Of the 32 characters below the space, XML 1.0 allows these three. The other 29 are each
  // expected as U+FFFD, three bytes in UTF-8.
  const std::string kept = "\t\n\r";
  std::string expected;
  for (const char c : every)
    expected += kept.find(c) == std::string::npos ? "\xEF\xBF\xBD" : std::string(1, c);

  const std::string element = __SETSOAPPARAM({"v", every + "a&<", "k='" + every + "'"}, true);
  // A parser turns a bare carriage return in text into a line feed, so it is written as a
  // character reference there. In the attribute it stands as it is.
  EXPECT_EQ(element, "<v k='" + expected + "'>" + text::Replace(expected, "\r", "&#13;") + "a&amp;&lt;</v>");
  EXPECT_EQ(Read(element), Value(expected + "a&<"));

  // Ordinary text of every size, line breaks and tabs included, comes back as it was.
  for (const std::size_t size : {0UL, 1UL, 2UL, 100UL, 100'000UL}) {
    std::string text;
    // The pattern is 11 bytes long, and the modulo keeps the index off its terminating null.
    for (std::size_t i = 0; i < size; ++i) text += "ab \t\r\nz\xC3\xA9\x7F~"[i % 11];
    EXPECT_EQ(Read(__SETSOAPPARAM({"v", text}, true)), Value(text)) << size;
  }
  EXPECT_EQ(__TAGENC("a\x01<b>\x1B"), "a\xEF\xBF\xBD&lt;b&gt;\xEF\xBF\xBD");
  // The length is passed so that all six characters are searched for, one from each of the five
  // arguments and one more.
  EXPECT_EQ(__SOAPFAULT("Client\x02", "bad\x03", "actor\x04", "code\x05", "message\x06")
                .find_first_of(std::string("\x01\x02\x03\x04\x05\x06", 6)),
            std::string::npos);
}

TEST(Mapping, AValueThatCannotBeWrittenRaisesOneError) {
  const Value loop = Array{};
  // The array now holds itself twice. Following both entries without noticing the cycle would
  // double the work at every level.
  loop.AsArray() = {loop, loop};
  const auto ring = QVCOMPLEXTYPE().New();
  ring->SetVar("self", ring);
  Value deep = 1;
  // The loop runs once more than the permitted depth, so the value is just too deep.
  for (std::size_t depth = 0; depth <= maxXMLDepth; ++depth) deep = Array{deep};
  const CodeBlock block = [](std::span<const Value>) { return Value(); };

  for (const Value& value : Array{loop, ring, deep, Array{block, block}}) {
    const test::ErrorRecorder recorder;
    EXPECT_EQ(__SETSOAPPARAM({"v", value}, true), "");
    // The array of two blocks holds two values without an XML form, yet one error is raised for
    // the whole call.
    EXPECT_EQ(recorder.errors.size(), 1U);
  }
  // Both values refer to themselves, and emptying them breaks the cycles that would otherwise keep
  // them in memory.
  loop.AsArray().clear();
  ring->Reset();

  // The same array in two places is no cycle and must be written twice.
  const Value twice = Array{1};
  EXPECT_EQ(Read(__SETSOAPPARAM({"v", Array{twice, twice}}, true)), Value(Array{twice, twice}));
}

TEST(Mapping, OtherObjectsTravelSerialised) {
  struct Token : DataObject {
    std::string_view DataClassName() const override { return "Token"; }
    // The saved text consists of characters that XML reserves, so the object comes back only if
    // its serialised form is escaped and decoded. The factory below refuses anything else.
    Value Save() const override { return "<&>"; }
  };
  RegisterDataClass("Token",
                    [](const Value& saved) { return saved == "<&>" ? std::make_shared<Token>() : nullptr; });
  EXPECT_TRUE(Read(__SETSOAPPARAM({"v", std::make_shared<Token>()}, true)).AsObject<Token>());
}

TEST(ComplexType, SetsAndFindsMembers) {
  const auto inner = QVCOMPLEXTYPE().New();
  EXPECT_EQ(inner->Name, "Struct");
  inner->SetVar("Price", 1, "unit='EUR'");
  EXPECT_EQ(inner->GetVarAttrib(" price "), "unit='EUR'");
  // SetVar finds the member whatever its case, returns the old value and keeps the name as first
  // spelt. AddVar appends a second member instead, and a lookup by name still finds the first.
  EXPECT_EQ(inner->SetVar("PRICE", 2), 1);
  inner->AddVar("price", 3);
  EXPECT_EQ(inner->GetVar(), (ParameterList{{"Price", 2}, {"price", 3}}));

  qvComplexType outer("Order");
  outer.SetVar("line", inner);
  EXPECT_EQ(outer.GetVar({"line", "price"}), 2);
  // The second argument is the position in the path to start from, counted from 1. This skips the
  // first step, then takes member 1, the line, and member 2 in it, which is 3.
  EXPECT_EQ(outer.GetVar({"skipped", 1, 2}, 2), 3);
  // A path that goes on below a plain number, or starts past its own end, gives nil instead of an
  // error.
  EXPECT_TRUE(outer.GetVar({"line", "price", "cents"}).isNil());
  EXPECT_TRUE(outer.GetVar({"line"}, 2).isNil());
}

TEST(ComplexType, ResolvesAttachmentsThroughItsPayload) {
  const auto structure = QVCOMPLEXTYPE().New("S", "", QVPAYLOAD().New());
  const std::string id = structure->AddPayload("Photo", "bytes");
  EXPECT_EQ(structure->GetVar("photo"), "bytes");
  // By name the attachment's content is returned, by position the stored id.
  EXPECT_EQ(structure->GetVar(1), id);
  structure->Payload->Reset();
  // If the payload no longer has the part, the lookup gives the member's name; without a payload
  // it gives the id.
  EXPECT_EQ(structure->GetVar("photo"), "Photo");
  structure->Payload = nullptr;
  EXPECT_EQ(structure->GetVar("photo"), id);

  EXPECT_THROW(structure->AddPayload("other", "bytes"), RuntimeError);
  // The failed call must not leave a member behind that refers to no part.
  EXPECT_EQ(structure->VarList.size(), 1U);
}

// `AddPayload` takes the lock again inside `AddVar`, while other threads wait for it.
TEST(ComplexType, ThreadsThatAddMembersAtOnceLoseNone) {
  const auto structure = QVCOMPLEXTYPE().New("S", "", QVPAYLOAD().New());
  constexpr int threads = 4;
  constexpr int rounds = 500;
  std::vector<std::jthread> adders;
  for (int t = 0; t < threads; ++t) {
    adders.emplace_back([&structure] {
      for (int i = 0; i < rounds; ++i) {
        structure->AddVar("plain", i);
        structure->AddPayload("part", "bytes");
        // This thread has already added a member of that name, so the lookup must succeed whatever
        // the others are doing.
        EXPECT_FALSE(structure->GetVar("plain").isNil());
      }
    });
  }
  // Destroying a jthread joins it, so the threads are done before the list is read without a lock.
  adders.clear();

  ASSERT_EQ(structure->VarList.size(), std::size_t{2 * threads * rounds});
  std::set<std::string> ids;
  for (const Parameter& member : structure->VarList) {
    // Members with a format are the attachments. Of 4000 members, 2000 must carry ids that differ
    // from one another, one for each part in the payload.
    if (member.format) ids.insert(member.value.AsText());
  }
  EXPECT_EQ(ids.size(), std::size_t{threads * rounds});
  EXPECT_EQ(structure->Payload->List.size(), std::size_t{threads * rounds});
}

TEST(ComplexType, IsADataClassWhoseTextsNeverComeBackAsMarkup) {
  const auto saved = QVCOMPLEXTYPE().New("Cart", "a='1'");
  saved->Cargo = 7;
  saved->SetVar("items", Array{1, 2}, "b='2'");
  saved->SetVar("raw", "<x/>", {}, PayloadFormat::FormData);

  const auto restored = Bin2Var(Var2Bin(saved)).AsObject<qvComplexType>();
  ASSERT_TRUE(restored);
  EXPECT_EQ((Array{restored->Name, restored->Attrib, restored->Cargo}), (Array{"Cart", "a='1'", 7}));
  // The format is not restored, so the raw member comes back as plain text and would be escaped
  // when written.
  EXPECT_EQ(restored->VarList, (ParameterList{{"items", Array{1, 2}, "b='2'"}, {"raw", "<x/>"}}));
}

}  // namespace
}  // namespace quorvel
