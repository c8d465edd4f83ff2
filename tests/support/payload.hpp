#pragma once

#include <cstddef>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "quorvel/payload/payload.hpp"

#include "support/files.hpp"

namespace quorvel::test {

/// A part as tests compare it: a file part has the content of its file as its value.
struct Part {
  std::string id;
  Value value;
  int kind = PartKind::Text;
  std::string mediaType;

  bool operator==(const Part&) const = default;
  friend std::ostream& operator<<(std::ostream& stream, const Part& part) {
    return stream << '"' << part.id << "\" kind " << part.kind << " (" << part.mediaType
                  << "): " << Var2Char(part.value).substr(0, 200);
  }
};
using Parts = std::vector<Part>;

inline Parts PartsOf(const qvPayload& payload) {
  Parts parts;
  for (const PayloadPart& part : payload.List) {
    const Value value = part.kind == PartKind::File ? ReadFile(part.value.AsText()) : part.value;
    parts.push_back({part.id, value, part.kind, part.mediaType});
  }
  return parts;
}

/// A payload that has been given `body`, in slices of the size `slice`.
inline std::shared_ptr<qvPayload> Received(std::string_view contentType, std::string_view body,
                                           std::size_t slice = std::string_view::npos) {
  auto payload = QVPAYLOAD().New(contentType);
  while (!body.empty()) body.remove_prefix(payload->Write(body, slice));
  return payload;
}

/// What `Serialize` gives from here on.
inline std::vector<std::string> PiecesOf(qvPayload& payload) {
  std::vector<std::string> pieces;
  while (auto piece = payload.Serialize()) pieces.push_back(*piece);
  return pieces;
}

}  // namespace quorvel::test
