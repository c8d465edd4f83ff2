#pragma once

#include <memory>

#include "quorvel/http/request.hpp"

namespace quorvel::detail {

/// Erases the temporary files of the request's payload, or of its envelope's attachments.
void EraseUpload(const qvHTTPRequest& request);

/// Erases the temporary files of a request at the end of a scope, unless the application has taken them over.
class UploadGuard {
 public:
  explicit UploadGuard(const qvHTTPRequest& request);
  ~UploadGuard();
  UploadGuard(const UploadGuard&) = delete;
  UploadGuard& operator=(const UploadGuard&) = delete;

  void HandOver() { payload_ = nullptr; }

 private:
  std::shared_ptr<qvPayload> payload_;
};

}  // namespace quorvel::detail
