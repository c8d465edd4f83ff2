#include <iostream>

#include <quorvel/quorvel.hpp>
using namespace quorvel;

int main(int, char** argv) {
  auto client = QVHTTPCLIENT().New();
  client->RecvTimeout(30'000);  // milliseconds; without it, a silent server holds Execute for ever
  auto response = client->Execute(argv[1]);
  if (!response) {
    std::cerr << client->ErrorSource << ": " << client->ErrorMessage() << '\n';
    return 1;
  }
  std::cout << response->GetContentAsString();
}
