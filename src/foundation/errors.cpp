#include "quorvel/foundation/errors.hpp"

#include "quorvel/host/file.hpp"
#include "quorvel/host/text.hpp"

namespace quorvel {
namespace {

/// "Type::Method" from a signature such as "std::pair<int, int> Type::Method(int) const".
std::string_view FunctionName(std::string_view signature) {
  constexpr std::string_view unnamedScope = "(anonymous namespace)";
  std::size_t start = 0;
  int depth = 0;
  for (std::size_t at = 0; at < signature.size(); ++at) {
    const char c = signature[at];
    if (signature.substr(at).starts_with(unnamedScope)) {
      at += unnamedScope.size() - 1;
    } else if (c == '<' || c == '>') {
      depth += c == '<' ? 1 : -1;
    } else if (depth == 0 && c == '(') {
      return signature.substr(start, at - start);
    } else if (depth == 0 && (c == ' ' || c == '*' || c == '&')) {
      start = at + 1;
    }
  }
  return signature;
}

}  // namespace

void __RAISEERROR(std::int64_t subCode, std::string_view description, std::string_view operation,
                  int severity, std::source_location caller) {
  Error error;
  error.osCode = DosError();
  error.subSystem = "Quorvel";
  error.subCode = subCode;
  error.description = description;
  error.operation = operation.empty() ? FunctionName(caller.function_name()) : operation;
  error.severity = severity;
  Raise(error);
}

void __RAISEERROR(std::string_view description, std::source_location caller) {
  __RAISEERROR(0, description, {}, 2, caller);
}

void RaiseFileCreateError(std::string_view fileName, std::string_view operation) {
  const int code = FError();
  __RAISEERROR(code, text::Concat("Unable to create file (", fileName, ") ", DosErrorMessage(code)),
               operation);
}

}  // namespace quorvel
