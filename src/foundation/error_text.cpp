#include "foundation/error_text.hpp"

#include "quorvel/host/text.hpp"

namespace quorvel::detail {

std::vector<std::string> ErrorLines(const Error& error) {
  std::vector<std::string> lines{(error.severity > 1 ? "ERROR " : "WARNING ") + ErrorName(error)};
  if (error.cargo.isText()) lines.push_back(error.cargo.AsText());
  const std::string& subject = error.filename.empty() ? error.operation : error.filename;
  lines.push_back(text::Concat(error.description, subject.empty() ? "" : ": ", subject));
  if (error.osCode != 0) lines.push_back(text::Concat("(OS Error: ", std::to_string(error.osCode), ")"));
  return lines;
}

std::string ErrorName(const Error& error) {
  const std::string unknown = "???";
  return text::Concat(error.subSystem.empty() ? unknown : error.subSystem, "/",
                      error.subCode ? std::to_string(*error.subCode) : unknown);
}

}  // namespace quorvel::detail
