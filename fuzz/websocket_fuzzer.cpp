#include "client/websocket_reader.hpp"
#include "support.hpp"

// The same bytes, read as a server's frames and as a client's, which are masked.
void quorvel::fuzz::Fuzz(std::string_view input) {
  ExpectSameHoweverCut(input, [](const Slices& slices) {
    Array accounts;
    for (const bool fromClient : {false, true}) {
      detail::WebSocketReader reader(fromClient);
      Array account;
      for (std::string_view slice : slices) {
        while (const auto message = reader.Read(slice))
          account.emplace_back(Array{message->opcode, message->payload});
      }
      accounts.emplace_back(Array{account, static_cast<int>(reader.Failure())});
    }
    return Var2Char(accounts);
  });
}
