#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace quorvel::test {

/// A kind of SOAP request, as toolkits write them: `envelope(size)` gives a whole envelope of at least `size`
/// bytes (and not much more), whose operation is "Echo".
struct SoapShape {
  std::string name;
  std::string (*envelope)(std::size_t size);
};

/// What SOAP services are sent every day: lists of structures of short fields, typed and untyped; arrays of
/// each simple type, encoded and literal; nested structures; multi-reference encoding; SOAP 1.2; and the
/// forms of three widely used toolkits.
const std::vector<SoapShape>& OrdinarySoapShapes();

/// What no toolkit writes, and the parser refuses: a run of empty elements, and one subtree that many
/// references name.
std::string EmptyElementRun(std::size_t size);
std::string SharedSubtree(std::size_t size);

}  // namespace quorvel::test
