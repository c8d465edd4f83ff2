#pragma once

#include <atomic>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "quorvel/host/text.hpp"

#include "support/peer.hpp"

namespace quorvel::test {

/// A response with a length. `headers` end with CR LF.
inline std::string Answer(std::string_view body, std::string_view status = "200 OK",
                          std::string_view headers = {}) {
  return text::Concat("HTTP/1.1 ", status, "\r\n", headers, "Content-Length: ", std::to_string(body.size()),
                      "\r\n\r\n", body);
}

/// The next request, with its body as it travels; "" if the connection has ended.
inline std::string ReadRequest(RawConnection& connection) {
  const std::string head = connection.ReadUntil("\r\n\r\n");
  if (text::Contains(head, "chunked")) return head + connection.ReadUntil("\r\n0\r\n\r\n");
  return head + connection.Read(text::IntVal(text::Cut(head, "Content-Length:").after));
}

/// Gives the requests that come these answers in turn, the last one again and again, and keeps the requests.
/// It hangs up after an answer that ends with `hangUp`.
class CannedServer {
 public:
  static inline const std::string hangUp = "<hang up>";

  explicit CannedServer(std::deque<std::string> answers = {Answer("ok")}) : answers_(std::move(answers)) {}

  int Port() const { return server_.Port(); }
  std::string Url(std::string_view path = "/") const { return server_.Url(path); }

  std::vector<std::string> Requests() const {
    const std::lock_guard lock(mutex_);
    return requests_;
  }
  std::string LastRequest() const { return Requests().empty() ? "" : Requests().back(); }
  int Connections() const { return connections_; }

 private:
  void Serve(RawConnection& connection) {
    ++connections_;
    for (std::string request; !(request = ReadRequest(connection)).empty();) {
      const std::string answer = AnswerTo(request);
      const auto parts = text::Cut(answer, hangUp);
      if (!connection.Send(parts.before) || parts.found) return;
    }
  }

  std::string AnswerTo(const std::string& request) {
    const std::lock_guard lock(mutex_);
    requests_.push_back(request);
    std::string answer = answers_.front();
    if (answers_.size() > 1) answers_.pop_front();
    return answer;
  }

  mutable std::mutex mutex_;
  std::deque<std::string> answers_;
  std::vector<std::string> requests_;
  std::atomic<int> connections_ = 0;
  ScriptedServer server_{[this](RawConnection& connection) { Serve(connection); }};
};

}  // namespace quorvel::test
