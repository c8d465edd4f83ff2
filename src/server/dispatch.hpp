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

/// Hands the worker's request to the filter, and then to what takes its method; they fill the response or
/// send an answer. The request's temporary files are erased, unless a hook got them and returned.
void Dispatch(qvHTTPThread& worker, const qvHTTPServer& server, const ConnectionSettings& settings);

}  // namespace quorvel::detail
