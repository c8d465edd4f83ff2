/*
 * Runs one input through the URI parser and the escape, query, Base64 and attribute decoders;
 * mismatched results stop the run, while calls with unused results only have to return.
 */
#include "quorvel/foundation/attribute.hpp"
#include "quorvel/foundation/base64.hpp"
#include "quorvel/foundation/url_encoding.hpp"
#include "quorvel/http/uri.hpp"

#include "support.hpp"

// URIs, and the small decoders that work on the same kind of text.
void quorvel::fuzz::Fuzz(std::string_view input) {
  qvURI(input, false).AsString();
  qvURI uri(input);
  uri.AsString();
  ExpectSame(QVUNESCAPE(uri.ePath), uri.Path(), "the path");

  // Starts from the encoder's own output, since the input may spell the same variables
  // differently.
  const std::string query = QVURLENCODE(uri.VarList);
  ExpectSame(QVURLENCODE(QVURLDECODE(query)), query, "the query after a round trip");
  ExpectSame(QVUNESCAPE(QVESCAPE(input)), input, "the text after a round trip");

  // Compares bytes, not texts: "QQ" decodes to "A", which encodes as "QQ==".
  const std::string bytes = QVBASE64DECODE(input);
  ExpectSame(QVBASE64DECODE(QVBASE64ENCODE(bytes, true)), bytes, "Base64 after a round trip");
  QVXMLGETATTRIBUTE(input, "a");
}
