#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "quorvel/foundation/base64.hpp"
#include "quorvel/host/error.hpp"
#include "quorvel/host/serialize.hpp"
#include "quorvel/host/text.hpp"
#include "quorvel/soap/mapping.hpp"

#include "soap/markup.hpp"

namespace quorvel {
namespace {

// Any piece of a list is a name of that list, which takes in spellings such as "Int" and "Long".
constexpr std::string_view realTypes =
    "float,decimal,double,number,r4,r8,fixed.14.4,float.IEEE.754.32,float.IEEE.754.64";
constexpr std::string_view integerTypes =
    "int,integer,long,short,byte,unsignedLong,unsignedInt,unsignedShort,unsignedByte,positiveInteger,"
    "nonPositiveInteger,negativeInteger,nonNegativeInteger,i4,i1,i2,i8,ui2,ui4,ui8";
constexpr std::string_view dateTypes = "date,date.tz";
constexpr std::string_view base64Types = "base64,base64Binary";
constexpr std::string_view nilTypes = "null,nil";
constexpr std::string_view trueTexts = "1TtrueYy";

// More places than these are not kept for writing the number again.
constexpr std::size_t maxDecimals = 17;

bool HasExponent(std::string_view number) { return number.find_first_of("eE") != std::string_view::npos; }

// The number that the text begins with; 0 if there is none.
double ReadDouble(std::string_view number) {
  double result = 0;
  const char* const last = number.data() + number.size();
  const auto [end, error] = std::from_chars(number.data(), last, result);
  if (error == std::errc::result_out_of_range) {
    const bool isTiny = HasExponent(number) ? text::ContainsNoCase(number, "e-") : text::IntVal(number) == 0;
    return std::copysign(isTiny ? 0 : std::numeric_limits<double>::infinity(), number[0] == '-' ? -1.0 : 1.0);
  }
  const bool isOtherWord = !std::isfinite(result) && end != last;  // it only begins with "inf" or "nan"
  return isOtherWord ? 0 : result;
}

Value ReadReal(std::string_view number) {
  const std::size_t decimals = HasExponent(number) ? 0 : text::Cut(number, ".").after.size();
  return {ReadDouble(number), static_cast<int>(std::min(decimals, maxDecimals))};
}

Value ReadInteger(std::string_view number) {
  std::int64_t exact = 0;
  const auto error = std::from_chars(number.data(), number.data() + number.size(), exact).ec;
  if (error == std::errc() && !HasExponent(number)) return exact;

  constexpr double integerRange = 0x1p63;
  const double whole = std::trunc(ReadDouble(number));
  return std::abs(whole) < integerRange ? Value(static_cast<std::int64_t>(whole)) : Value(whole);
}

std::string ReadBase64(std::string encoded) {
  std::erase_if(encoded, [](char c) { return detail::IsXMLSpace(c); });
  return QVBASE64DECODE(encoded);
}

Value ReadSerialized(std::string_view bytes) {
  const ErrorBlockScope ignoreErrors([](const Error&) {});
  return Bin2Var(bytes, maxRestoredGrowth);
}

}  // namespace

Value QVXML2VAR(std::string_view text, std::string_view typeName) {
  if (typeName.empty()) return text;
  const auto isAmong = [&](std::string_view names) { return text::Contains(names, typeName); };
  const std::string_view word = text::Trim(text, detail::xmlSpace);
  const std::string_view number = word.substr(word.starts_with('+') ? 1 : 0);

  if (isAmong(realTypes)) return ReadReal(number);
  if (isAmong(integerTypes)) return ReadInteger(number);
  if (typeName == "boolean") return !word.empty() && text::Contains(trueTexts, word);
  if (isAmong(dateTypes)) return SToD(text::Replace(word, "-", ""));
  if (isAmong(base64Types)) return ReadBase64(std::string(word));
  if (typeName == "qvObject") return ReadSerialized(word);
  if (isAmong(nilTypes)) return {};
  return text;
}

}  // namespace quorvel
