#include "support/soap_shapes.hpp"

#include <string_view>

#include "quorvel/host/text.hpp"

namespace quorvel::test {
namespace {

constexpr std::string_view soap11 = "http://schemas.xmlsoap.org/soap/envelope/";
constexpr std::string_view encoding = "http://schemas.xmlsoap.org/soap/encoding/";
constexpr std::string_view schemaDeclarations =
    " xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"";

std::string Number(std::size_t i) { return std::to_string(i % 1000); }

// Items made by `item` until they fill `size`, and how many there are.
template <class Item>
std::pair<std::string, std::size_t> Items(std::size_t size, Item item) {
  std::string items;
  std::size_t count = 0;
  while (items.size() < size) items += item(count++);
  return {std::move(items), count};
}

// An RPC/encoded call as most SOAP 1.1 toolkits write it; `after` follows the operation inside the Body.
std::string Encoded(std::string_view parameters, std::string_view after = {}) {
  return text::Concat("<?xml version=\"1.0\" encoding=\"UTF-8\"?><soapenv:Envelope xmlns:soapenv=\"", soap11,
                      "\"", schemaDeclarations, " xmlns:soapenc=\"", encoding,
                      "\"><soapenv:Body><ns1:Echo soapenv:encodingStyle=\"", encoding,
                      "\" xmlns:ns1=\"urn:shapes\">", parameters, "</ns1:Echo>", after,
                      "</soapenv:Body></soapenv:Envelope>");
}

// A document/literal call.
std::string Literal(std::string_view parameters) {
  return text::Concat("<?xml version=\"1.0\" encoding=\"UTF-8\"?><soapenv:Envelope xmlns:soapenv=\"", soap11,
                      "\"><soapenv:Body><Echo xmlns=\"urn:shapes\">", parameters,
                      "</Echo></soapenv:Body></soapenv:Envelope>");
}

// A structure of `fields` fields of short values, with or without types.
std::string Structure(std::size_t i, int fields, bool typed) {
  static constexpr std::string_view names[] = {"a", "b", "c", "d"};
  std::string item = typed ? "<p xsi:type=\"ns1:P\">" : "<p>";
  for (int field = 0; field < fields; ++field) {
    const std::string value = field == 0 ? Number(i) : std::to_string(field + 1);
    item += text::Concat("<", names[field], typed ? " xsi:type=\"xsd:int\">" : ">", value, "</", names[field],
                         ">");
  }
  return item + "</p>";
}

template <int fields, bool typed>
std::string Structures(std::size_t size) {
  return Encoded(Items(size, [](std::size_t i) { return Structure(i, fields, typed); }).first);
}

std::string IntItem(std::size_t i) { return text::Concat("<item>", Number(i), "</item>"); }
std::string DoubleItem(std::size_t i) { return text::Concat("<item>", Number(i), ".25</item>"); }
std::string BooleanItem(std::size_t i) { return i % 2 ? "<item>true</item>" : "<item>false</item>"; }
std::string StringItem(std::size_t i) { return text::Concat("<item>name ", Number(i), "</item>"); }
std::string DateItem(std::size_t i) {
  return text::Concat("<item>2024-0", std::to_string(i % 9 + 1), "-1", std::to_string(i % 10), "</item>");
}

template <std::string (*item)(std::size_t)>
std::string EncodedArray(std::string_view type, std::size_t size) {
  const auto [items, count] = Items(size, item);
  return Encoded(text::Concat("<values xsi:type=\"soapenc:Array\" soapenc:arrayType=\"xsd:", type, "[",
                              std::to_string(count), "]\">", items, "</values>"));
}

template <std::string (*item)(std::size_t)>
std::string LiteralArray(std::size_t size) {
  return Literal(text::Concat("<values>", Items(size, item).first, "</values>"));
}

std::string EmptyFields(std::size_t size) {
  return Encoded(text::Concat("<values xsi:type=\"soapenc:Array\" soapenc:arrayType=\"xsd:anyType[]\">",
                              Items(size, [](std::size_t) { return std::string("<s><a/></s>"); }).first,
                              "</values>"));
}

std::string Nested2(std::size_t size) {
  return Encoded(Items(size, [](std::size_t i) {
                   return text::Concat("<o><p><a>", Number(i), "</a><b>2</b></p></o>");
                 }).first);
}

std::string Nested3(std::size_t size) {
  return Encoded(Items(size, [](std::size_t i) {
                   return text::Concat("<o><p><q><a>", Number(i), "</a><b>2</b></q></p></o>");
                 }).first);
}

// Each structure once under a `multiRef` after the operation, named by one `href` from an array.
std::string MultiRef(std::size_t size) {
  std::string structures;
  const auto [references, count] = Items(size / 2, [&](std::size_t i) {
    const std::string id = "id" + std::to_string(i);
    structures +=
        text::Concat("<multiRef id=\"", id,
                     "\" soapenc:root=\"0\" soapenv:encodingStyle=\"http://schemas.xmlsoap.org/soap/"
                     "encoding/\" xsi:type=\"ns1:P\"><a xsi:type=\"xsd:int\">",
                     Number(i), "</a><b xsi:type=\"xsd:string\">x</b></multiRef>");
    return text::Concat("<item href=\"#", id, "\"/>");
  });
  return Encoded(text::Concat("<values xsi:type=\"soapenc:Array\" soapenc:arrayType=\"ns1:P[",
                              std::to_string(count), "]\">", references, "</values>"),
                 structures);
}

std::string Soap12(std::size_t size) {
  return text::Concat(
      "<?xml version=\"1.0\" encoding=\"utf-8\"?><env:Envelope "
      "xmlns:env=\"http://www.w3.org/2003/05/soap-envelope\"><env:Body><m:Echo xmlns:m=\"urn:shapes\">",
      Items(size, [](std::size_t i) { return Structure(i, 2, false); }).first,
      "</m:Echo></env:Body></env:Envelope>");
}

// Document/literal with qualified elements, every one prefixed.
std::string Zeep(std::size_t size) {
  const auto items = Items(size, [](std::size_t i) {
    return text::Concat("<ns0:P><ns0:a>", Number(i), "</ns0:a><ns0:b>x</ns0:b></ns0:P>");
  });
  return text::Concat("<?xml version='1.0' encoding='utf-8'?>\n<soap-env:Envelope xmlns:soap-env=\"", soap11,
                      "\"><soap-env:Body><ns0:Echo xmlns:ns0=\"urn:shapes\"><ns0:items>", items.first,
                      "</ns0:items></ns0:Echo></soap-env:Body></soap-env:Envelope>");
}

std::string Spyne(std::size_t size) {
  const auto items = Items(size, [](std::size_t i) {
    return text::Concat("<tns:P><tns:a>", Number(i), "</tns:a><tns:b>x</tns:b></tns:P>");
  });
  return text::Concat("<?xml version='1.0' encoding='UTF-8'?>\n<soap11env:Envelope xmlns:soap11env=\"",
                      soap11, "\" xmlns:tns=\"urn:shapes\"><soap11env:Body><tns:Echo><tns:items>",
                      items.first, "</tns:items></tns:Echo></soap11env:Body></soap11env:Envelope>");
}

// RPC/encoded, with a type on every element and an array of structures.
std::string SoapLite(std::size_t size) {
  const auto [items, count] = Items(size, [](std::size_t i) {
    return text::Concat("<item xsi:type=\"namesp1:P\"><a xsi:type=\"xsd:int\">", Number(i),
                        "</a><b xsi:type=\"xsd:string\">x</b></item>");
  });
  return text::Concat(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><soap:Envelope "
      "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xmlns:soapenc=\"",
      encoding, "\" xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" soap:encodingStyle=\"", encoding,
      "\" xmlns:soap=\"", soap11,
      "\"><soap:Body><Echo xmlns=\"urn:shapes\"><items xmlns:namesp1=\"urn:shapes\" "
      "soapenc:arrayType=\"namesp1:P[",
      std::to_string(count), "]\" xsi:type=\"soapenc:Array\">", items,
      "</items></Echo></soap:Body></soap:Envelope>");
}

}  // namespace

const std::vector<SoapShape>& OrdinarySoapShapes() {
  static const std::vector<SoapShape> shapes = {
      {"structures of one field", Structures<1, false>},
      {"structures of two fields", Structures<2, false>},
      {"structures of three fields", Structures<3, false>},
      {"structures of four fields", Structures<4, false>},
      {"typed structures of one field", Structures<1, true>},
      {"typed structures of two fields", Structures<2, true>},
      {"typed structures of three fields", Structures<3, true>},
      {"typed structures of four fields", Structures<4, true>},
      {"encoded array of ints", [](std::size_t size) { return EncodedArray<IntItem>("int", size); }},
      {"encoded array of doubles", [](std::size_t size) { return EncodedArray<DoubleItem>("double", size); }},
      {"encoded array of booleans",
       [](std::size_t size) { return EncodedArray<BooleanItem>("boolean", size); }},
      {"encoded array of strings", [](std::size_t size) { return EncodedArray<StringItem>("string", size); }},
      {"encoded array of dates", [](std::size_t size) { return EncodedArray<DateItem>("date", size); }},
      {"literal array of ints", LiteralArray<IntItem>},
      {"literal array of doubles", LiteralArray<DoubleItem>},
      {"literal array of booleans", LiteralArray<BooleanItem>},
      {"literal array of strings", LiteralArray<StringItem>},
      {"literal array of dates", LiteralArray<DateItem>},
      {"encoded array of structures of an empty field", EmptyFields},
      {"structures nested two deep", Nested2},
      {"structures nested three deep", Nested3},
      {"multi-reference structures", MultiRef},
      {"SOAP 1.2 structures", Soap12},
      {"zeep's document/literal", Zeep},
      {"spyne's document/literal", Spyne},
      {"SOAP::Lite's RPC/encoded", SoapLite},
  };
  return shapes;
}

std::string EmptyElementRun(std::size_t size) {
  return Encoded(Items(size, [](std::size_t) { return std::string("<a/>"); }).first);
}

std::string SharedSubtree(std::size_t size) {
  const auto references = Items(size / 2, [](std::size_t) { return std::string("<p href=\"#s\"/>"); }).first;
  const auto subtree = Items(size / 2, [](std::size_t i) { return Structure(i, 2, false); }).first;
  return Encoded(references, text::Concat("<s id=\"s\">", subtree, "</s>"));
}

}  // namespace quorvel::test
