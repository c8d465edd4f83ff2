// The whole answers of qvHTTPThread: files, not found, busy and errors.

#include <utility>

#include "quorvel/foundation/dates.hpp"
#include "quorvel/foundation/mime_types.hpp"
#include "quorvel/foundation/version.hpp"
#include "quorvel/server/error_page.hpp"
#include "quorvel/server/http_server.hpp"

#include "server/static_file.hpp"

namespace quorvel {
namespace {

// No send buffer is smaller, so the system need not be asked for its size.
constexpr std::int64_t smallestSendBuffer = 4096;

}  // namespace

std::int64_t qvHTTPThread::SendFile(std::string_view fileName) {
  auto source = detail::OpenPublicFile(fileName);
  if (!source || phase_ == Phase::Answering) return NotFound();

  const std::string type = QVGETFILEMIMETYPE(fileName);
  HTTPResponse.Content = nullptr;
  HTTPResponse.ContentType(type);
  HTTPResponse.LastModified(QVGMTDATE(source->info.Modified()));
  // A HEAD takes the same way, for the same headers; the response then sends no body.
  if (HTTPResponse.CompressLevel > 0 && source->info.size > compressThreshold &&
      text::Contains(HTTPResponse.CompressTypes, type)) {
    if (auto copy = detail::OpenCompressedCopy(fileName, *source, Server()->CompressedFilePrefix,
                                               HTTPResponse.CompressLevel)) {
      source = std::move(copy);
      HTTPResponse.ContentEncoding("deflate");
      HTTPResponse.Vary("Accept-Encoding");
    }
  }
  const std::int64_t size = source->info.size;
  const bool fitsOneSend = size <= smallestSendBuffer || size <= SendBufferSize();
  return fitsOneSend ? SendWhole(source->file, size) : SendInPieces(source->file, size);
}

std::int64_t qvHTTPThread::SendWhole(File& file, std::int64_t size) {
  std::string content(size, '\0');
  const std::int64_t count = file.Read(content);
  if (count < 0) return NotFound();
  content.resize(count);
  HTTPResponse.ContentLength(count);
  HTTPResponse.Content = std::move(content);
  return Send();
}

std::int64_t qvHTTPThread::SendInPieces(File& file, std::int64_t size) {
  HTTPResponse.ContentLength(size);
  const std::int64_t head = Send();
  if (head >= 0 && HTTPRequest.Command == "HEAD") return head;
  std::int64_t body = -1;
  if (head >= 0) Recover([&] { body = qvSocket::SendFile(file.Handle(), size); });
  if (body == size) return head + body;
  Terminated = true;  // only the end of the connection can tell the client that the rest will not come
  return -1;
}

std::int64_t qvHTTPThread::NotFound() {
  if (!BeginLastAnswer(0)) return -1;
  const auto server = Server();
  // The hook may itself ask for a page that is missing.
  if (server->onNotFound && !std::exchange(askedNotFoundHook_, true)) {
    server->onNotFound(*this);
    if (phase_ == Phase::Answering) return SendCount();
  } else {
    HTTPResponse.StatusCode = HTTPStatus::NotFound;
    HTTPResponse.ContentType("text/plain");
    HTTPResponse.Content = "HTTP 404 - Requested resource not found!\r\n";
  }
  return Send();
}

qvHTTPThread& qvHTTPThread::SendBusy() {
  if (!BeginLastAnswer(HTTPStatus::ServiceUnavailable)) return *this;
  HTTPResponse.Content =
      text::Concat("<html><body><b>", ProductIdentifier(),
                   " server is temporarily busy!</b><br>Please try your request later...</body></html>");
  Send();
  return *this;
}

bool qvHTTPThread::SendError(const Value& error, int status) {
  if (!BeginLastAnswer(status)) return true;
  if (isSOAP) HTTPResponse.ContentType("text/xml");
  HTTPResponse.Content =
      QVHTTPERRORHANDLER(error, {}, true, isSOAP ? ErrorFormat::SOAPFault : ErrorFormat::HTML, false);
  Send();
  return true;
}

// Has the connection end, and makes the response an empty one that says so. False if no answer can follow.
bool qvHTTPThread::BeginLastAnswer(int status) {
  Terminated = true;
  if (Handle() < 0 || phase_ == Phase::Answering) return false;
  refusedInput_ = phase_ != Phase::Handling;
  if (phase_ == Phase::Receiving) phase_ = Phase::Handling;
  HTTPResponse.Reset();
  if (HTTPRequest.HTTPVersion == "1.0") HTTPResponse.HTTPVersion = "1.0";
  HTTPResponse.RequestMethod = HTTPRequest.Command;
  HTTPResponse.KeepAlive(false);
  HTTPResponse.StatusCode = status;
  return true;
}

}  // namespace quorvel
