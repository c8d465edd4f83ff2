#include <iostream>

#include <quorvel/quorvel.hpp>
using namespace quorvel;

int main(int argc, char** argv) try {
  if (argc != 2) {
    std::cerr << "usage: hello_client URL\n";
    return 2;
  }
  auto client = QVHTTPCLIENT().New();
  client->RecvTimeout(30'000);  // milliseconds; without it, a silent server holds Execute for ever
  auto response = client->Execute(argv[1]);
  if (!response) {
    std::cerr << client->ErrorSource << ": " << client->ErrorMessage() << '\n';
    return 1;
  }
  std::cout << response->GetContentAsString();
} catch (const RuntimeError& error) {  // such as a response head over 16 KiB
  std::cerr << error.what() << '\n';
  return 1;
}
