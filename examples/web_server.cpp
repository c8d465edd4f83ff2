// A web server: the files of a directory, three functions and a SOAP action, over HTTP or HTTPS.

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>

#include <quorvel/quorvel.hpp>

using namespace quorvel;

namespace {

constexpr auto usage =
    "usage: web_server [--port N] [--root DIR] [--cert FILE --key FILE] [--log DIR] [--writable]";

qvHTTPThread& Worker() { return *ThreadObject<qvHTTPThread>(); }

// Anybody can send an upload to any function, and its temporary files are then ours to erase.
void CallAndEraseUpload(qvHTTPThread& worker) {
  const auto upload = worker.HTTPRequest.Content.As<qvPayload>();
  HTTPHANDLER(worker);
  if (upload) upload->EraseReceived();
}

void Answer(std::string text) {
  qvHTTPThread& worker = Worker();
  worker.HTTPResponse.ContentType("text/plain");
  worker.HTTPResponse.Content = std::move(text);
}

// GET /hello?
void Hello() { Answer("Hello, world!"); }

// GET /count? counts the calls of one session. A browser may send several of them at once, on connections of
// its own, and GetCargo and SetCargo are each a step of their own: the count is read and written back under
// one lock, or two calls would both read the same count and one of them would be lost.
std::mutex countLock;

void Count() {
  qvHTTPThread& worker = Worker();
  std::int64_t count = 1;
  {
    const std::lock_guard lock(countLock);
    const Value previous = worker.GetCargo("count");
    if (!previous.isNil()) count = previous.AsInteger() + 1;
    worker.SetCargo("count", count);
  }
  Answer(std::to_string(count));
}

// POST /echo answers a text unchanged, and a form or an upload with the name and size of each field.
void Echo() {
  MessageContent& body = Worker().HTTPRequest.Content;
  std::string answer = body.TakeText();
  const auto list = [&](const std::string& name, auto size) {
    answer += name + ' ' + std::to_string(size) + '\n';
  };
  if (const auto form = body.As<qvForm>()) {
    for (const auto& [name, value] : form->VarList) list(name, value.AsText().size());
  } else if (const auto upload = body.As<qvPayload>()) {
    // A host value's size is that of its serialised form: its text could be many times larger.
    for (const PayloadPart& part : upload->List) {
      const std::string value = part.kind == PartKind::HostValue ? Var2Bin(part.value) : Var2Char(part.value);
      list(part.id, part.kind == PartKind::File ? qvStream(value).GetSize() : std::ssize(value));
    }
  }
  Answer(std::move(answer));
}

// Appends the elements of a request as its sender wrote them, but without the header and with the operation
// renamed. False, with the text cut short, once that is longer than `limit`.
bool Reflect(std::string& xml, std::span<const XMLNode> nodes, const qvSOAPEnvelope& request,
             std::size_t limit) {
  for (const XMLNode& node : nodes) {
    if (xml.size() > limit) return false;
    if (request.HeaderNode && node.firstChild == request.HeaderNode.get()) continue;
    const std::string_view suffix = &node == request.ActionNode.get() ? "Response" : "";
    xml += text::Concat("<", node.name, suffix, node.attrib.empty() ? "" : " ", node.attrib, ">");
    if (node.type == XMLNodeType::Leaf) {
      xml += __TAGENC(node.text);
    } else if (!Reflect(xml, node.Children(), request, limit)) {
      return false;
    }
    xml += text::Concat("</", node.name, suffix, ">");
  }
  return xml.size() <= limit;
}

// The SOAP action Echo returns its parameters and attachments. Most actions use GetVar and SetVar; this one
// works on the tree, which has the sender's own types and namespaces. The answer is read back as an envelope,
// once the request's tree and parameters have gone, so that the two are not held at once. Each reference is
// written out as a copy of what it names, so that a few of them could make the answer many times the size of
// the request: it may be twice that size at most, and is written into room reserved for it.
void SoapEcho(qvSOAPEnvelope& request, qvSOAPEnvelope& response) {
  const std::size_t limit = 2 * std::max(request.AsString().size(), minXMLExpansionBase);
  std::string answer = __XMLHEADER(request.CharacterEncoding);
  answer.reserve(limit + answer.size());
  const bool fits = Reflect(answer, request.XMLArray, request, limit);
  request.VarList = ParameterList();
  request.ActionNode = request.HeaderNode = nullptr;
  request.XMLArray = XMLNodeArray();
  if (fits) {
    answer.shrink_to_fit();  // the room for twice the call would stay beside the answer's tree
    response.Parse(std::move(answer));
  }
  if (!fits || response.isOversized()) {
    answer = std::string();
    response.SetFault("Server", "Server: the answer is too large");
    Worker().HTTPResponse.StatusCode =
        HTTPStatus::InternalServerError;  // it is sent here, not by the handler
  }
  response.Payload->SetFormat(request.Payload->Format);
  response.Payload->List = request.Payload->List;
  Worker().Send();  // now, while the attachments' files are still there
  request.Payload->Erase();
}

using Options = std::map<std::string, std::string>;

std::optional<Options> ParseOptions(int argc, char** argv) {
  const std::set<std::string> withValue = {"--port", "--root", "--cert", "--key", "--log"};
  Options options = {{"--port", "8080"}, {"--root", "."}};
  for (int i = 1; i < argc; ++i) {
    const std::string name = argv[i];
    if (name != "--writable" && (!withValue.contains(name) || ++i == argc)) return std::nullopt;
    options[name] = argv[i];
  }
  if (options.contains("--cert") != options.contains("--key")) return std::nullopt;
  return options;
}

int Fail(const std::string& reason) {
  std::cerr << "web_server: " << reason << '\n';
  return 1;
}

int Serve(const Options& options) {
  const auto port = text::ParseDigits(options.at("--port"));
  if (!port || *port > 65535) return Fail("no such port: " + options.at("--port"));
  const std::string& root = options.at("--root");
  if (!FInfo(root).value_or(FileInfo()).isDirectory) return Fail("no such directory: " + root);

  const auto tls = options.contains("--cert") ? QVSSLCONTEXT().New(SSLMethod::Server) : nullptr;
  if (tls && !(tls->UseCertificateChainFile(options.at("--cert")) &&
               tls->UsePrivateKeyFile(options.at("--key")) && tls->CheckPrivateKey())) {
    return Fail("cannot use the certificate and key: " + QVSSLGETERRORSTRING());
  }

  const auto server = QVHTTPSERVER().New("127.0.0.1", static_cast<int>(*port), tls);
  server->RootDir(root);
  server->SetBacklog(512);
  server->CompressLevel = 6;
  server->onGET = server->onPOST = CallAndEraseUpload;
  server->AllowUpload = server->AllowDelete = options.contains("--writable");
  if (options.contains("--log")) {
    if (!CreateDir(options.at("--log"))) return Fail("cannot create " + options.at("--log"));
    server->TLog = QVTLOG().New();
    server->TLog->SetDir(options.at("--log"));
  }

  // Threads inherit the mask, so these signals reach only the sigwait below.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  if (!server->Start()) return Fail("cannot start a thread");
  const auto boundPort = server->LocalPort();
  if (!boundPort)
    return Fail("cannot listen on port " + options.at("--port") + ": " + server->ErrorMessage());
  std::cout << "listening on " << (tls ? "https" : "http") << "://127.0.0.1:" << *boundPort << "/\n"
            << std::flush;

  int received = 0;
  sigwait(&signals, &received);
  server->Destroy();
  return 0;
}

}  // namespace

int main(int argc, char** argv) try {
  RegisterFunction("WEB_HELLO", Hello);
  RegisterFunction("WEB_COUNT", Count);
  RegisterFunction("WEB_ECHO", Echo);
  RegisterFunction("SOAP_ECHO", SoapEcho);

  const auto options = ParseOptions(argc, argv);
  return options ? Serve(*options) : Fail(usage);
} catch (const RuntimeError& error) {
  return Fail(error.what());
}
