#pragma once

#include <string>
#include <vector>

#include "quorvel/server/http_server.hpp"

namespace quorvel::detail {

/// The settings of a server that hold for a whole connection.
struct ConnectionSettings {
  std::string rootDir;
  std::vector<std::string> indexFiles;
  qvHTTPServer::Filter filter;
  int compressLevel = 0;

  /// Reuses the memory of the previous connection's.
  void TakeFrom(const qvHTTPServer& server) {
    rootDir = server.RootDir();
    indexFiles = server.IndexFile;
    filter = server.FilterRequest;
    compressLevel = server.CompressLevel;
  }
};

/// Hands the worker's request to what takes its method, which fills the response or sends an answer. True if
/// that was a hook.
bool Dispatch(qvHTTPThread& worker, const qvHTTPServer& server, const ConnectionSettings& settings);

}  // namespace quorvel::detail
