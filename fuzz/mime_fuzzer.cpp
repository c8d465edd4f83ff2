/*
 * Checks that a multipart body reads the same however it is cut.
 */
#include "support.hpp"

void quorvel::fuzz::Fuzz(std::string_view input) {
  // The parity of the length picks the type, so that both are reached.
  const char* type = input.size() % 2 ? "multipart/form-data; boundary=XX"
                                      : "multipart/related; boundary=XX; start=\"<root>\"";
  ExpectSameHoweverCut(input, [&](const Slices& slices) { return ReadPayload(type, slices); });
}
