#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "quorvel/host/text.hpp"

#include "support/peer.hpp"

namespace quorvel::test {

/// An HTTP response, read without the code under test.
struct Answer {
  int status = 0;  ///< 0 if none came.
  std::string head;
  std::string body;

  /// The first header of exactly this spelling.
  std::optional<std::string> Header(std::string_view name) const {
    const auto line = text::Cut(head, text::Concat("\r\n", name, ": "));
    if (!line.found) return std::nullopt;
    return std::string(text::Cut(line.after, "\r\n").before);
  }
};

/// The next head on a connection.
inline Answer ReadHead(RawConnection& connection) {
  Answer answer;
  answer.head = connection.ReadUntil("\r\n\r\n");
  if (answer.head.starts_with("HTTP/1.")) answer.status = std::stoi(answer.head.substr(9));
  return answer;
}

/// The next response, whose body has a length or ends with the connection.
inline Answer ReadAnswer(RawConnection& connection) {
  Answer answer = ReadHead(connection);
  const auto length = answer.Header("Content-Length");
  answer.body = length ? connection.Read(std::stoul(*length)) : connection.ReadToEnd();
  return answer;
}

/// An HTTP/1.1 request. `line` lacks the version; each of `headers` ends with CR LF.
inline std::string Request(std::string_view line, std::string_view headers = {}, std::string_view body = {}) {
  const std::string length = body.empty() ? "" : "Content-Length: " + std::to_string(body.size()) + "\r\n";
  return text::Concat(line, " HTTP/1.1\r\nHost: test\r\n", headers, length, "\r\n", body);
}

inline Answer Exchange(RawConnection& connection, std::string_view request) {
  connection.Send(request);
  return ReadAnswer(connection);
}

}  // namespace quorvel::test
