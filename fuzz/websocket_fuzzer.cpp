#include "client/websocket_reader.hpp"
#include "support.hpp"

void quorvel::fuzz::Fuzz(std::string_view input) {
  ExpectSameHoweverCut(input, [](const Slices& slices) {
    detail::WebSocketReader reader;
    Array account;
    for (std::string_view slice : slices) {
      while (const auto message = reader.Read(slice))
        account.emplace_back(Array{message->opcode, message->payload});
    }
    return Var2Char(Array{account, reader.Failed()});
  });
}
