#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "quorvel/http/message.hpp"
#include "quorvel/payload/payload.hpp"

namespace quorvel::fuzz {

/// Each fuzzer defines this.
void Fuzz(std::string_view input);

/// Stops the run, which makes the input a finding, unless the two are equal.
void ExpectSame(std::string_view left, std::string_view right, std::string_view what);

using Slices = std::vector<std::string_view>;

/// `read` gives an account of what it made of the slices, which must not depend on how the input is cut.
void ExpectSameHoweverCut(std::string_view input, const std::function<std::string(const Slices&)>& read);

/// An account of the parts, with the content of their files, which are then erased.
std::string DescribeAndErase(qvPayload& payload);

/// An account of reading the slices as a body of that type. It checks that the parts can be written again.
std::string ReadPayload(std::string_view contentType, const Slices& slices);

/// An account of reading the slices as one message, and of what was left behind it.
std::string ReadMessage(qvHTTPMessage& message, const Slices& slices);

}  // namespace quorvel::fuzz
