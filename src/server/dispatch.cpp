/*
 * Routes one request, by its method, to a hook of the server or to a built-in answer, once the
 * filter has let it pass. GET and HEAD go on by path to a websocket handshake, a hook or a file;
 * POST has its body parsed before its hook sees it; PUT and DELETE change files only if no hook is
 * set and the server allows it. All steps work in place on the worker's request and response, and
 * a step that has already sent an answer stops the hook from running.
 */
#include "server/dispatch.hpp"

#include <array>
#include <cerrno>
#include <utility>

#include "quorvel/client/websocket_frame.hpp"
#include "quorvel/foundation/files.hpp"
#include "quorvel/http/form.hpp"
#include "quorvel/payload/payload.hpp"
#include "quorvel/soap/soap_fault.hpp"

#include "http/form_bound.hpp"
#include "server/paths.hpp"
#include "server/upload.hpp"
#include "soap/markup.hpp"

namespace quorvel::detail {
namespace {

class Dispatcher {
 public:
  Dispatcher(qvHTTPThread& worker, const qvHTTPServer& server, const ConnectionSettings& settings)
      : worker_(worker),
        request_(worker.HTTPRequest),
        response_(worker.HTTPResponse),
        server_(server),
        settings_(settings),
        upload_(worker.HTTPRequest) {}

  void Run() {
    // A filter that returns false ends the request here, and whatever it left in the response
    // stands.
    if (settings_.filter && !settings_.filter(worker_)) return;
    const std::string_view method = request_.Command;
    // Methods are compared exactly, case included. What matches no branch, a TRACE that is not
    // allowed among it, goes to `onInvalidCommand`.
    if (method == "GET" || method == "HEAD") {
      Get();
    } else if (method == "POST" || method == "M-POST") {
      Post();
    } else if (method == "DELETE") {
      ChangeFile(server_.onDELETE, server_.AllowDelete, &Dispatcher::Delete);
    } else if (method == "PUT") {
      ChangeFile(server_.onPUT, server_.AllowUpload, &Dispatcher::Put);
    } else if (method == "TRACE" && server_.AllowTrace) {
      Trace();
    } else if (method == "CONNECT") {
      Connect();
    } else {
      Call(server_.onInvalidCommand);
    }
  }

 private:
  // Without a hook the answer is 501. The upload is handed over only after the hook returns, so
  // one that leaves by an exception does not get to keep it.
  void Call(const qvHTTPServer::Hook& hook) {
    if (hook) {
      hook(worker_);
      upload_.HandOver();
    } else {
      response_.StatusCode = HTTPStatus::NotImplemented;
    }
  }

  // No tunnel follows the answer, and a client may already be sending what it meant for one.
  void Connect() {
    // Set before the hook, in case it sends the answer itself, and again after it, in case it
    // changed the setting.
    response_.KeepAlive(false);
    Call(server_.onInvalidCommand);
    response_.KeepAlive(false);
    worker_.Terminated = true;
  }

  void Get() {
    const std::string& path = request_.Path();
    const bool isRoot = IsRoot(path);
    // Comes before any look at the path, so a websocket request with a query is not taken for a
    // dynamic GET.
    if (worker_.isWebSocket) {
      Upgrade();
    } else if (IsDynamic(path)) {
      GetDynamic();
    } else if (const auto file = isRoot ? IndexFile() : FileOfPath(settings_.rootDir, path)) {
      worker_.SendFile(*file);
    } else {
      worker_.NotFound();
    }
  }

  // Empty steps name nothing, so "//" is the root as "/" is.
  static bool IsRoot(std::string_view path) {
    return path == "\\" || path.find_first_not_of('/') == std::string_view::npos;
  }

  // A GET or HEAD of `path` that goes to `onGET`.
  bool IsDynamic(std::string_view path) const {
    // The query is looked for in the start line, so "/a.txt?x=1" goes to `onGET` even where a.txt
    // exists.
    return text::Contains(request_.StartLine, "?") || (IsRoot(path) && settings_.indexFiles.empty()) ||
           text::EndsWithNoCase(path, ".cxp");
  }

  // The methods that something other than a refusal answers on the path of a directory: a GET or HEAD that
  // goes to `onGET` or to the root's index file, those that a hook takes on any path, and an allowed TRACE.
  std::string DirectoryMethods() const {
    // Makes the Allow header for a refused PUT or DELETE. With an index file at the root and
    // `onPOST` as the only hook, "/" gives "GET, HEAD, POST", plus TRACE if that is allowed.
    const std::string& path = request_.Path();
    const bool isGot = IsDynamic(path) ? static_cast<bool>(server_.onGET) : IsRoot(path) && IndexFile();
    const std::array<std::pair<const char*, bool>, 6> methods = {
        {{"GET", isGot},
         {"HEAD", isGot},
         {"POST", server_.onPOST || server_.onSOAP},
         {"PUT", static_cast<bool>(server_.onPUT)},
         {"DELETE", static_cast<bool>(server_.onDELETE)},
         {"TRACE", server_.AllowTrace}}};
    std::string allowed;
    for (const auto& [method, isAllowed] : methods) {
      if (isAllowed) allowed += (allowed.empty() ? "" : ", ") + std::string(method);
    }
    return allowed;
  }

  void Upgrade() {
    if (!server_.onWebSocket) {
      // Without a websocket hook the request counts as plain HTTP again, and the connection may
      // outlive the refusal as it would for any other request.
      worker_.isWebSocket = false;
      response_.StatusCode = HTTPStatus::NotImplemented;
      response_.KeepAlive(!request_.isHTTP10() && !request_.EndsConnection());
      return;
    }
    // The hook was only tested for, not called: this is just the handshake's answer, after which
    // no HTTP request can follow on the connection.
    response_.StatusCode = HTTPStatus::SwitchingProtocols;
    response_.Upgrade("websocket");
    response_.Connection("Upgrade");
    response_.SecWebsocketAccept(__WEBSOCKETKEY(request_.SecWebSocketKey().value_or("")));
    response_.SecWebSocketProtocol("chat");
    worker_.Terminated = true;
  }

  void GetDynamic() {
    if (!server_.onGET) {
      worker_.NotFound();
      return;
    }
    // A HEAD runs the function too: only the answer that it makes can tell its headers.
    response_.ContentType("text/html");
    response_.Expires("0");
    response_.CacheControl("no-cache");
    Call(server_.onGET);
  }

  std::optional<std::string> IndexFile() const {
    // The first plain, visible file in list order wins. Names are joined without a separator, so
    // `rootDir` must already end in one.
    for (const std::string& index : settings_.indexFiles) {
      std::string name = settings_.rootDir + index;
      if (const auto info = FInfo(name); info && info->isPlain && !info->isHidden) return name;
    }
    return std::nullopt;
  }

  void Post() {
    // A SOAP request falls back to `onPOST` if `onSOAP` is not set, but its body is still parsed
    // as an envelope.
    const auto& hook = worker_.isSOAP && server_.onSOAP ? server_.onSOAP : server_.onPOST;
    if (hook) {
      response_.ContentType(worker_.isSOAP ? "text/xml" : "text/html");
      response_.CacheControl("no-cache");
      response_.Expires("0");
      if (!(worker_.isSOAP ? ParseEnvelope() : ParseForm())) return;
    }
    Call(hook);
  }

  // False if the envelope is refused, and answered.
  bool ParseEnvelope() {
    std::string type = text::Lower(request_.ContentType().value_or(""));
    // Content that cannot be an envelope stays as it came, and the hook still runs.
    if (!request_.Content.As<qvPayload>() && !MayHoldEnvelope(type)) return true;
    const auto envelope = server_.SOAPParser.New();
    envelope->MimeType = std::move(type);
    envelope->Parse(std::move(request_.Content));
    request_.Content = envelope;
    if (!envelope->isOversized()) return true;
    worker_.SendError(__SOAPFAULT("Client", "Client: request too large"), HTTPStatus::RequestEntityTooLarge);
    return false;
  }

  // False if the form is refused, and answered: before its fields are made, so that it holds nothing.
  bool ParseForm() {
    const std::string_view type = request_.FindHeader("Content-Type").value_or("");
    if (!request_.Content.isText() || !text::ContainsNoCase(type, "www-form-urlencoded")) return true;
    if (isOversizedForm(request_.Content.Text())) {
      request_.Content = MessageContent();
      worker_.SendError("Request too large", HTTPStatus::RequestEntityTooLarge);
      return false;
    }
    const auto form = QVFORM().New(request_.Content.TakeText());
    form->MimeType = type;
    request_.Content = form;
    return true;
  }

  void ChangeFile(const qvHTTPServer::Hook& hook, bool allowed,
                  void (Dispatcher::*builtIn)(std::string_view file)) {
    // A hook wins whatever `allowed` says. With neither, the empty hook makes `Call` answer 501,
    // so the built-in action runs only where it is allowed.
    if (hook || !allowed) {
      Call(hook);
      return;
    }
    const auto file = FileOfPath(settings_.rootDir, request_.Path());
    // A name with nothing on disk gets a default `FileInfo` and goes on, so that PUT can create
    // the file and DELETE finds out for itself that it is missing. A hidden file is answered as if
    // it did not exist.
    const FileInfo info = file ? FInfo(*file).value_or(FileInfo()) : FileInfo();
    if (!file || info.isHidden) {
      worker_.NotFound();
    } else if (info.isDirectory) {
      response_.SetHeader("Allow", DirectoryMethods());
      Report(HTTPStatus::MethodNotAllowed, " is a directory");
    } else {
      (this->*builtIn)(*file);
    }
  }

  void Delete(std::string_view file) {
    if (FErase(file)) {
      Report(HTTPStatus::OK, " deleted");
    } else {
      // A path that runs through a plain file, such as "/a.txt/b", fails with ENOTDIR and names
      // nothing either, so it gives 404 like a missing file. Other failures give 500.
      const bool isMissing = FError() == ENOENT || FError() == ENOTDIR;
      Report(isMissing ? HTTPStatus::NotFound : HTTPStatus::InternalServerError, " not found");
    }
  }

  void Put(std::string_view file) {
    const std::string& body = request_.Content.Text();
    if (QVSAVETOFILE(body, file, false)) {
      Report(HTTPStatus::Created, " uploaded successfully");
    } else {
      // A failed save is put down to the request, with 400, if the body was empty, and to the
      // server otherwise.
      Report(body.empty() ? HTTPStatus::BadRequest : HTTPStatus::InternalServerError, " error saving file");
    }
  }

  void Report(int status, std::string_view outcome) {
    response_.StatusCode = status;
    // The path comes from the client and is repeated in the body as it stands, which plain text
    // allows without markup encoding.
    response_.ContentType("text/plain");
    response_.Content = text::Concat(request_.Path(), outcome);
  }

  void Trace() {
    response_.CacheControl("no-cache");
    response_.ContentType("message/http");
    response_.Content = request_.Message + request_.GetContentAsString();
  }

  qvHTTPThread& worker_;
  qvHTTPRequest& request_;
  qvHTTPResponse& response_;
  const qvHTTPServer& server_;
  const ConnectionSettings& settings_;
  // Made before the filter runs, so it also covers the upload of a request that the filter turns
  // away.
  UploadGuard upload_;
};

}  // namespace

void Dispatch(qvHTTPThread& worker, const qvHTTPServer& server, const ConnectionSettings& settings) {
  // The dispatcher is a temporary, so its upload guard has done its work before this function
  // returns.
  Dispatcher(worker, server, settings).Run();
}

}  // namespace quorvel::detail
