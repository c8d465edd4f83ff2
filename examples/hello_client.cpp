#include <iostream>

#include <quorvel/quorvel.hpp>
using namespace quorvel;

int main(int, char** argv) {
  auto client = QVHTTPCLIENT().New();
  auto response = client->Execute(argv[1]);
  if (!response) {
    std::cerr << client->ErrorSource << ": " << client->ErrorMessage() << '\n';
    return 1;
  }
  std::cout << response->GetContentAsString();
}
