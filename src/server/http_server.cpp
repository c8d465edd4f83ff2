/*
 * Gives a general server its HTTP defaults: port, name, worker class and timeouts. It also keeps
 * the root directory in prefix form.
 */
#include "quorvel/server/http_server.hpp"

#include <utility>

#include "http/url_parts.hpp"
#include "server/paths.hpp"

namespace quorvel {
namespace {

constexpr Milliseconds transferTimeout = 30000;

int HTTPPort(std::optional<int> port, bool secure) { return port.value_or(detail::DefaultHTTPPort(secure)); }

}  // namespace

qvHTTPServer::qvHTTPServer(Address address, std::optional<int> port,
                           const std::shared_ptr<qvSSLContext>& context,
                           const std::optional<std::string>& name)
    : qvServer(std::move(address), HTTPPort(port, context != nullptr), context,
               name.value_or("qvHTTPServer:" + std::to_string(HTTPPort(port, context != nullptr)))) {
  WorkerClass = QVHTTPTHREAD();
  Encode = Decode = [](std::string_view data) { return std::string(data); };
  // Without a socket there are no options to set, and `ErrorCode` still tells why.
  if (Handle() < 0) return;

  // Setting the options can change `ErrorCode`, so the result of binding is kept and put back for
  // the caller to check.
  const ErrorNumber bindResult = ErrorCode;
  SendTimeout(transferTimeout);
  RecvTimeout(transferTimeout);
  TCPNoDelay(true);
  ErrorCode = bindResult;
}

const std::string& qvHTTPServer::RootDir(std::string_view directory) {
  rootDir_ = detail::DirectoryPrefix(directory);
  return rootDir_;
}

}  // namespace quorvel
