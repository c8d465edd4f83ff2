/*
 * Writes a parameter as an XML element, with a type attribute that matches its value. `Write`
 * sends text that has a format to `WriteFormatted` and everything else to `WriteValue`, which
 * recurses through `WriteItems` and `WriteMembers`. The text gathers in `out_`, while
 * `containers_` holds the path from the outermost container to the current one. A failure anywhere
 * in the tree sets `failed_`, and the result is then empty instead of half a document.
 */
#include <algorithm>
#include <cmath>
#include <vector>

#include "quorvel/foundation/dates.hpp"
#include "quorvel/host/error.hpp"
#include "quorvel/host/serialize.hpp"
#include "quorvel/host/text.hpp"
#include "quorvel/soap/complex_type.hpp"
#include "quorvel/soap/mapping.hpp"
#include "quorvel/soap/xml_parser.hpp"

#include "soap/markup.hpp"

namespace quorvel {
namespace {

using Attrib = std::optional<std::string>;

std::string NonFiniteText(double number) {
  // Tested first, because NaN compares false with 0 and would come out as `INF`.
  if (std::isnan(number)) return "NaN";
  return number < 0 ? "-INF" : "INF";
}

std::string Href(std::string_view contentId) {
  // A content id is plain text, so an "&" in it never starts a reference, and a "%" never an escape of the
  // URL, whose reader decodes them.
  const std::string url = text::Concat(detail::cidScheme, text::Replace(contentId, "%", "%25"));
  // An id of `a&b%1` becomes `cid:a&amp;b%251`. `Quoted` recognises the `&amp;` made here as a
  // reference and does not escape it again.
  return "href=" + detail::Quoted(text::Replace(url, "&", "&amp;"));
}

// Writes one parameter. After the first failure it writes nothing more.
class ElementWriter {
 public:
  explicit ElementWriter(bool typeAttrib) : typeAttrib_(typeAttrib) {}

  std::string Result() && { return failed_ ? std::string() : std::move(out_); }

  void Write(const Parameter& entry) {
    const std::string name = detail::SafeName(entry.name);
    // A format applies to text alone; a value of another type is written by its type, whatever its
    // format.
    if (entry.format && entry.value.isText()) {
      WriteFormatted(name, entry.value.AsText(), entry.attrib, *entry.format);
    } else {
      WriteValue(name, entry.value, entry.attrib);
    }
  }

 private:
  static constexpr std::string_view stringType = R"(xsi:type="xs:string")";

  void WriteFormatted(std::string_view name, std::string_view value, const Attrib& attrib, int format) {
    switch (format) {
      case PayloadFormat::Dime:
      case PayloadFormat::Mixed:
      // This element closes itself, so it returns before `End`. The parameter's own attributes are
      // not written.
      case PayloadFormat::Related: out_ += text::Concat("<", name, " ", Href(value), " />"); return;
      case PayloadFormat::XopSoap11:
      case PayloadFormat::XopSoap12:
        Start(name, attrib, stringType);
        out_ += "<xop:Include " + Href(value) + R"( xmlns:xop="http://www.w3.org/2004/08/xop/include" />)";
        break;
      // With any other format the text counts as markup and goes out unescaped.
      default: Start(name, attrib, stringType); out_ += value;
    }
    End(name);
  }

  void WriteValue(std::string_view name, const Value& value, const Attrib& attrib) {
    if (failed_) return;
    const auto writeText = [&](std::string_view defaultAttrib, std::string_view content) {
      Start(name, attrib, defaultAttrib);
      detail::AppendEscaped(out_, content);
    };

    if (value.isText()) {
      writeText(stringType, value.AsText());
    } else if (value.isNumber()) {
      const bool isFinite = std::isfinite(value.AsNumber());
      const std::string number = isFinite ? Var2Char(value) : NonFiniteText(value.AsNumber());
      // A number whose text has no decimal point is an `int`, so 3 is one and 2.5 is not. `NaN`
      // and `INF` have no point either, hence the separate test for finite numbers.
      const bool isWhole = isFinite && !text::Contains(number, ".");
      writeText(isWhole ? R"(xsi:type="xs:int")" : R"(xsi:type="xs:float")", number);
    } else if (value.isDate()) {
      writeText(R"(xsi:type="xs:date")", __DTOS(value.AsDate()));
    } else if (value.isLogical()) {
      writeText(R"(xsi:type="xs:boolean")", value.AsLogical() ? "1" : "0");
    } else if (value.isNil()) {
      writeText(R"(xsi:null="1")", "");
    } else if (value.isArray()) {
      const std::string size = std::to_string(value.AsArray().size());
      Start(name, attrib, R"(xsi:type="enc:Array" enc:arrayType="xs:anyType[)" + size + "]\"");
      WriteItems(value.AsArray());
    } else if (const auto structure = value.AsObject<qvComplexType>()) {
      // The structure's own attribute text is used, and the one passed with the parameter is
      // ignored.
      Start(name, std::nullopt, structure->Attrib);
      WriteMembers(*structure);
    } else {
      const std::string bytes = Var2Bin(value);
      // Empty bytes mean that the value could not be serialised, which fails the whole parameter.
      failed_ = bytes.empty();
      writeText(R"(xsi:type="m:qvObject")", bytes);
    }
    End(name);
  }

  void WriteItems(const Array& items) {
    if (!Enter(&items)) return;
    std::size_t position = 0;
    for (const Value& item : items) {
      // Counts every item, including structures, which go by their own names. A text, an array and
      // a number thus become `i1`, `SubArray2` and `i3`.
      const std::string number = std::to_string(++position);
      if (const auto structure = item.AsObject<qvComplexType>()) {
        WriteValue(detail::SafeName(structure->Name), item, std::nullopt);
      } else {
        WriteValue((item.isArray() ? "SubArray" : "i") + number, item, std::nullopt);
      }
    }
    // Taken off again so that the same container may occur twice side by side; only one inside
    // itself is refused.
    containers_.pop_back();
  }

  void WriteMembers(const qvComplexType& structure) {
    if (!Enter(&structure)) return;
    for (const Parameter& member : structure.VarList) Write(member);
    containers_.pop_back();
  }

  bool Enter(const void* container) {
    // Containers are compared by address, not by content, so equal but separate arrays may nest.
    // The depth limit also bounds the recursion.
    if (containers_.size() < maxXMLDepth && std::ranges::find(containers_, container) == containers_.end()) {
      containers_.push_back(container);
      return true;
    }
    failed_ = true;
    Raise(BaseError("Value holds itself or nests too deep", "__SETSOAPPARAM"));
    return false;
  }

  void Start(std::string_view name, const Attrib& attrib, std::string_view defaultAttrib) {
    out_.append("<").append(name);
    // An attribute text that is present replaces the default even if it is empty, and then none is
    // written. Without `typeAttrib_` no attributes are written at all, not even the parameter's
    // own.
    if (const std::string_view written = attrib ? *attrib : defaultAttrib; typeAttrib_ && !written.empty()) {
      out_ += ' ';
      detail::AppendAttributes(out_, written);
    }
    out_ += '>';
  }

  void End(std::string_view name) { out_.append("</").append(name).append(">"); }

  bool typeAttrib_;
  std::string out_;
  std::vector<const void*> containers_;  // the arrays and structures that are being written
  bool failed_ = false;
};

}  // namespace

std::string __SETSOAPPARAM(const Parameter& entry, bool typeAttrib) {
  ElementWriter writer(typeAttrib);
  writer.Write(entry);
  return std::move(writer).Result();
}

}  // namespace quorvel
