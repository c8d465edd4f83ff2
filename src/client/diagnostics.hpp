#pragma once

#include "quorvel/http/request.hpp"
#include "quorvel/http/response.hpp"

// What a client writes for a person: the files of `LogResponse`, and the words of its errors.

namespace quorvel::detail {

/// The status of a response as its status line gives it, such as "501 Not Implemented".
std::string StatusOf(const qvHTTPResponse& response);

void SaveResponse(const qvHTTPResponse& response);

/// Masks the credentials in `request` itself.
void SaveRequest(qvHTTPRequest& request);

}  // namespace quorvel::detail
