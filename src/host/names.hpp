#pragma once

#include <string>

namespace quorvel::detail {

/// The qualified name in a symbol or a `typeid` name, without result type, parameters and template arguments.
std::string ReadableName(const char* mangled);

}  // namespace quorvel::detail
