#include "ftp/reply_reader.hpp"
#include "support.hpp"

void quorvel::fuzz::Fuzz(std::string_view input) {
  ExpectSameHoweverCut(input, [](const Slices& slices) {
    detail::ReplyReader reader(200);  // a limit within reach of short inputs
    Array replies;
    for (const std::string_view slice : slices) {
      reader.Feed(slice);
      while (auto reply = reader.Take()) replies.emplace_back(std::move(reply));
    }
    return Var2Char(Array{replies, reader.isOverflowed()});
  });
}
