/*
 * Checks that a DIME payload reads the same whole and in slices.
 */
#include "support.hpp"

void quorvel::fuzz::Fuzz(std::string_view input) {
  ExpectSameHoweverCut(input, [](const Slices& slices) { return ReadPayload("application/dime", slices); });
}
