#pragma once

#include <memory>
#include <string>

#include "quorvel/server/http_server.hpp"

#include "support/certificates.hpp"
#include "support/files.hpp"

namespace quorvel::bench {

/// What the soak's servers serve. Besides the pages below, there are these functions: "/count?" counts within
/// a session, "/leave?" closes it, "/fail" throws, "/hurry?" shortens the connection's time-outs, and "/echo"
/// returns a text or an uploaded file.
class Site {
 public:
  struct Page {
    std::string target;
    std::string content;
    std::string file;  ///< Holds `content`.
  };

  Site();

  /// A new server that runs.
  std::shared_ptr<qvHTTPServer> Start(bool secure, const std::shared_ptr<qvTLog>& log = nullptr) const;

  test::TempDir root;
  test::Certificates certificates;
  Page hello;
  Page small;
  Page large;
  Page prose;  ///< Is compressed for a client that accepts that.

 private:
  Page Publish(const std::string& name, std::string content) const;
};

}  // namespace quorvel::bench
