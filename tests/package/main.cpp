/*
 * Compresses and restores a string, binds a socket and compares two values, using only the
 * package's main header.
 */
#include <iostream>

#include <quorvel/quorvel.hpp>
using namespace quorvel;

int main() {
  const std::string packed = QVZCOMPRESS("foobar").value();
  std::cout << ProductIdentifier() << ' ' << QVBASE64ENCODE(QVZUNCOMPRESS(packed, 6).value()) << ' '
            << QVSOCKET().New()->Bind("127.0.0.1", 0) << ' ' << (Value(1) == Value(1)) << '\n';
}
