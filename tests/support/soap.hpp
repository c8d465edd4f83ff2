#pragma once

#include <memory>
#include <string>

#include "quorvel/server/http_server.hpp"

#include "support/peer.hpp"

namespace quorvel::test {

/// An HTTP server with its default hooks, for the length of a scope.
class SoapServer {
 public:
  SoapServer() { server_->Start(); }
  ~SoapServer() { server_->Destroy(); }
  SoapServer(const SoapServer&) = delete;
  SoapServer& operator=(const SoapServer&) = delete;

  std::string Url() const { return "http://127.0.0.1:" + std::to_string(server_->LocalPort().value()) + "/"; }

 private:
  std::shared_ptr<qvHTTPServer> server_ = QVHTTPSERVER().New(loopback, 0);
};

}  // namespace quorvel::test
