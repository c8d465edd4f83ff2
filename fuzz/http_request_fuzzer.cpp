/*
 * Checks that a request, with its path and query if it is complete, reads the same however it is
 * cut.
 */
#include "quorvel/http/request.hpp"

#include "support.hpp"

void quorvel::fuzz::Fuzz(std::string_view input) {
  ExpectSameHoweverCut(input, [](const Slices& slices) {
    qvHTTPRequest request;
    const std::string account = ReadMessage(request, slices);
    return account.starts_with("failed") ? account : account + request.Path() + request.Query();
  });
}
