#pragma once

#include "quorvel/http/request.hpp"
#include "quorvel/http/response.hpp"

// The files that a client writes while its `LogResponse` is on.

namespace quorvel::detail {

void SaveResponse(const qvHTTPResponse& response);

/// Masks the credentials in `request` itself.
void SaveRequest(qvHTTPRequest& request);

}  // namespace quorvel::detail
