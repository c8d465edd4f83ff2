#pragma once

#include <cstdint>
#include <source_location>
#include <string_view>

#include "quorvel/host/error.hpp"

namespace quorvel {

/// The `subCode`s of the errors that the library raises, besides the numbers of sockets and files.
struct LibraryError {
  enum : int {
    DllLoad = 700,
    DimeVersion = 730,
    DimeMessageBegin = 731,
    DimeFirstChunkType = 732,
    DimeType = 733,
    DimeChildChunk = 734,
    SslInit = 750,
    SslContext = 751,
    SslContextChange = 752,
    HashAlgorithm = 753,
  };
};

/// Hands an `Error` of the subsystem "Quorvel", with `DosError()` as its `osCode`, to the calling thread's
/// error block. The default block throws; if the block returns, so does this function. Without an
/// `operation`, the error names the calling function.
void __RAISEERROR(std::int64_t subCode, std::string_view description, std::string_view operation = {},
                  int severity = 2, std::source_location caller = std::source_location::current());

/// The same, with `subCode` 0.
void __RAISEERROR(std::string_view description,
                  std::source_location caller = std::source_location::current());

/// Raises "Unable to create file (name) reason" with `FError()` as its `subCode`. Call it right after the
/// failure.
void RaiseFileCreateError(std::string_view fileName, std::string_view operation);

}  // namespace quorvel
