#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quorvel/host/error.hpp"
#include "quorvel/server/handlers.hpp"
#include "quorvel/server/http_thread.hpp"
#include "quorvel/server/server.hpp"
#include "quorvel/server/transfer_log.hpp"
#include "quorvel/soap/soap_envelope.hpp"

namespace quorvel {

/// An HTTP/1.x server: static files, functions found by name, hooks and SOAP, with or without TLS.
///
/// The workers read the members without a lock, so set them before `Start`. A hook runs on the thread of the
/// worker that it gets, several at a time. It fills the worker's `HTTPResponse` or sends an answer itself;
/// an exception out of it gives the 500 answer.
class qvHTTPServer : public qvServer {
 public:
  using Hook = std::function<void(qvHTTPThread&)>;
  using Filter = std::function<bool(qvHTTPThread&)>;

  /// As `qvServer`, but the default port is 80, or 443 with a `context`. Connections start with `TCPNoDelay`,
  /// and with a `RecvTimeout` and a `SendTimeout` of 30 seconds.
  explicit qvHTTPServer(Address address = {}, std::optional<int> port = {},
                        const std::shared_ptr<qvSSLContext>& context = nullptr,
                        const std::optional<std::string>& name = {});

  /// The reason phrase of a status code.
  static std::string StatusText(int code) { return StatusPhrase(code); }

  // Static files

  /// The directory whose files are served, "./" at first. No request's path leads out of it, but a symbolic
  /// link in it is followed. No request reads, writes or erases a hidden file, or anything in a directory
  /// whose name begins with a point, but for ".well-known". The setter trims blanks and adds a final "/".
  const std::string& RootDir() const { return rootDir_; }
  const std::string& RootDir(std::string_view directory);
  /// The files that are tried for the path "/". Without any, that path goes to `onGET`.
  std::vector<std::string> IndexFile = {"default.htm", "default.html", "index.htm",
                                        "index.html",  "main.htm",     "main.html"};
  /// Without `onDELETE` and `onPUT`, these let anybody who passes `FilterRequest` erase and write files.
  bool AllowDelete = false;
  bool AllowUpload = false;
  bool AllowTrace = false;

  // Hooks. A request that nothing takes is answered 501.

  /// Sees each request first. If it returns false, the response goes out as the filter left it, and the
  /// request's temporary files are erased.
  Filter FilterRequest;
  /// For a GET whose request line has a "?", or whose path ends in ".cxp". Any other GET asks for a file.
  Hook onGET = HTTPHANDLER;
  /// For POST and M-POST. The request's `Content` is a `qvForm` if the body is URL-encoded, and a `qvPayload`
  /// if it is multipart or DIME. A form whose fields would hold more than 26 times its size, a form under
  /// 16 KiB counted as 16 KiB (values of a byte without names, past 11.5 KiB), is answered 413 instead, and
  /// the connection ends. Any hook that returns has taken over the temporary files of its request's payload,
  /// even if it never looked at them.
  Hook onPOST = HTTPHANDLER;
  /// For a POST that is a SOAP call, its `Content` parsed by `SOAPParser`. If null, `onPOST` stands in.
  Hook onSOAP = SOAPHANDLER;
  Hook onPUT;
  Hook onDELETE;
  /// For every other method.
  Hook onInvalidCommand;
  /// Never called: if it is set, a WebSocket upgrade gets the 101 answer, and the connection is then closed.
  Hook onWebSocket;
  /// Fills the not-found answer, its status included.
  Hook onNotFound;
  /// The workers' error block, in place of `QVHTTPERRORHANDLER`. A text that it passes to `Break` is the body
  /// of the 500 answer.
  ErrorHandler onHTTPError;
  AnyClass<qvSOAPEnvelope> SOAPParser = QVSOAPENVELOPE();

  // Sessions

  /// The name of the request variable and of the cookie that carry a session's handle.
  std::string SessionTag = "_SID";
  bool SessionCookies = true;

  // Compression, for clients that accept "deflate"

  int CompressLevel = 0;  ///< 1 to 9; 0 for none.
  /// An answer is compressed only if its content type occurs in this text.
  std::string CompressTypes{defaultCompressTypes};
  /// A file's compressed copy is kept beside it, hidden, with this in front of its name. "" keeps no copies.
  std::string CompressedFilePrefix = "~";
  bool CompressHttp10 = false;

  // Limits, beyond which a request is answered 413. Below `MinRecvRate` it is answered 408.

  std::int64_t MaxRequestLength = 0;  ///< In thousands of bytes, head included; 0 for none.
  std::int64_t MaxHeaderBytes = defaultMaxHeaderBytes;

  // The transfer log

  std::shared_ptr<qvTLog> TLog;
  /// Runs before each line is written; false skips the line.
  Filter onLOG;

 private:
  std::string rootDir_ = "./";
};

inline Class<qvHTTPServer> QVHTTPSERVER() { return ClassOf<qvHTTPServer>(); }

}  // namespace quorvel
