#pragma once

#include <cstdint>
#include <string>

namespace quorvel::bench {

/// One request, which wrk repeats on each of its connections.
struct Load {
  std::string target;    ///< The path and the query.
  std::string expected;  ///< A file with the body of the right answer.
  int connections = 32;
  bool reconnects = false;  ///< Each request asks the server to close its connection.
  std::string posted;       ///< A file with the body of the request; none for a GET.
};

struct Served {
  std::int64_t answers = 0;
  double seconds = 0;

  double Rate() const { return static_cast<double>(answers) / seconds; }
};

/// Runs wrk against `origin`, such as "http://127.0.0.1:8080". Throws if a connection fails or an answer is
/// wrong. Each answer must be a 200 with the expected body. To keep a body of over a mebibyte for comparing
/// would slow wrk more than the server, so for those, no status may be an error and the sizes must add up.
Served RunWrk(const std::string& origin, const Load& load, int seconds = 1);

}  // namespace quorvel::bench
