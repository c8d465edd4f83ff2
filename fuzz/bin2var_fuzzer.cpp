/*
 * Reads any bytes as a serialised value, and checks that writing it and reading it back changes
 * nothing.
 */
#include "quorvel/host/serialize.hpp"

#include "support.hpp"

void quorvel::fuzz::Fuzz(std::string_view input) {
  const Value value = Bin2Var(input);
  const std::string bytes = Var2Bin(value);
  ExpectSame(Var2Bin(Bin2Var(bytes)), bytes, "the form after a round trip");
  ExpectSame(Var2Char(Bin2Var(bytes)), Var2Char(value), "the value after a round trip");
}
