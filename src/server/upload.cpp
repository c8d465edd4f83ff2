/*
 * Finds the payload a request carries, directly or inside its envelope, and erases what it
 * received, at once or when a guard's scope ends.
 */
#include "server/upload.hpp"

#include "quorvel/payload/payload.hpp"
#include "quorvel/soap/soap_envelope.hpp"

namespace quorvel::detail {
namespace {

std::shared_ptr<qvPayload> PayloadOf(const qvHTTPRequest& request) {
  if (request.Content.isText()) return nullptr;
  // An envelope without a payload yields null, and the callers then erase nothing.
  const auto envelope = request.Content.As<qvSOAPEnvelope>();
  return envelope ? envelope->Payload : request.Content.As<qvPayload>();
}

}  // namespace

void EraseUpload(const qvHTTPRequest& request) {
  if (const auto payload = PayloadOf(request)) payload->EraseReceived();
}

UploadGuard::UploadGuard(const qvHTTPRequest& request) : payload_(PayloadOf(request)) {}

UploadGuard::~UploadGuard() {
  if (payload_) payload_->EraseReceived();
}

}  // namespace quorvel::detail
