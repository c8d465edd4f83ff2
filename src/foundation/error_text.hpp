#pragma once

#include <string>
#include <vector>

#include "quorvel/host/error.hpp"

namespace quorvel::detail {

/// The lines that describe an error, in the error log and on an error page.
std::vector<std::string> ErrorLines(const Error& error);

/// Its subsystem, "/" and its code, with "???" for what is not set.
std::string ErrorName(const Error& error);

}  // namespace quorvel::detail
