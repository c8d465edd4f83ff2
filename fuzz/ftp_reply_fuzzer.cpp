#include "quorvel/host/text.hpp"

#include "ftp/reply_reader.hpp"
#include "ftp/reply_texts.hpp"
#include "support.hpp"

namespace quorvel::fuzz {
namespace {

std::string Describe(const std::optional<detail::PassiveAddress>& address) {
  return address ? address->host + ':' + std::to_string(address->port) : "none";
}

// An address that was accepted can be written as six octets, which read the same.
void CheckPassiveAddress(std::string_view reply) {
  const auto address = detail::ParsePassiveAddress(reply);
  if (!address) return;
  const std::string written = "227 (" + text::Replace(address->host, ".", ",") + ',' +
                              std::to_string(address->port / 256) + ',' +
                              std::to_string(address->port % 256) + ')';
  ExpectSame(Describe(detail::ParsePassiveAddress(written)), Describe(address), "the passive address");
}

void CheckQuotedPath(std::string_view input) {
  const auto quoted = [](std::string_view path) { return '"' + text::Replace(path, "\"", "\"\"") + '"'; };
  ExpectSame(detail::QuotedPath("257 " + quoted(input) + " is current"), input,
             "the path after a round trip");
  const std::string path = detail::QuotedPath(input);
  if (!path.empty() && !text::Contains(input, quoted(path))) ExpectSame(path, "", "the path found");
}

// A size that was found is written in the reply, and reads the same in the usual form.
void CheckAnnouncedSize(std::string_view reply) {
  const auto size = detail::AnnouncedSize(reply);
  if (!size) return;
  if (!text::Contains(text::Lower(reply), " bytes)")) ExpectSame("found", "none", "the announced size");
  const std::string written = "150 (" + std::to_string(*size) + " bytes)";
  ExpectSame(std::to_string(detail::AnnouncedSize(written).value_or(-1)), std::to_string(*size),
             "the announced size");
}

// The lines hold every byte of the listing but their ends.
void CheckListing(std::string_view listing) {
  std::string joined;
  for (const std::string& line : detail::SplitListing(listing)) joined += line;
  const std::string_view lineEnd = text::Contains(listing, text::crlf) ? text::crlf : "\n";
  ExpectSame(joined, text::Replace(listing, lineEnd, ""), "the text of the listing");
}

}  // namespace

void Fuzz(std::string_view input) {
  ExpectSameHoweverCut(input, [](const Slices& slices) {
    detail::ReplyReader reader(200);  // a limit within reach of short inputs
    Array replies;
    for (const std::string_view slice : slices) {
      reader.Feed(slice);
      while (auto reply = reader.Take()) replies.emplace_back(std::move(reply));
    }
    return Var2Char(Array{replies, reader.isOverflowed()});
  });
  CheckPassiveAddress(input);
  CheckQuotedPath(input);
  CheckAnnouncedSize(input);
  CheckListing(input);
}

}  // namespace quorvel::fuzz
