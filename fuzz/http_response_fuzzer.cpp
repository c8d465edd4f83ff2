#include "quorvel/http/response.hpp"

#include "support.hpp"

void quorvel::fuzz::Fuzz(std::string_view input) {
  const auto read = [](const Slices& slices) {
    qvHTTPResponse response;
    return ReadMessage(response, slices);
  };
  // By design, an interim response is returned only if nothing has arrived behind it.
  if (text::Contains(text::Cut(text::LTrim(input, text::crlf), text::crlf).before, " 100")) {
    read({input});
  } else {
    ExpectSameHoweverCut(input, read);
  }
}
