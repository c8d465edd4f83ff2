#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "quorvel/host/value.hpp"

// The handlers that lead a request to a function that the application has given to `RegisterFunction`:
//
//     GET /shop/list?          WEB_SHOP_LIST()
//     POST /calc(1,'a',.t.)    WEB_CALC(1, "a", true)
//     the SOAP action Quote    SOAP_QUOTE(qvSOAPEnvelope& request, qvSOAPEnvelope& response)
//
// Over TLS, a function with "S" in front of its name stands in for one that is missing; no plain connection
// can reach it. The functions run on the workers' threads, several at a time.

namespace quorvel {

class qvHTTPThread;

/// No function with a longer name is called.
inline constexpr std::size_t maxHandlerNameLength = 255;

/// A registered function and the arguments that a path has for it.
struct WebCall {
  std::string name;
  Array arguments;
};

/// True for a list of literals, or a blank text: numbers, `.T.` and `.F.`, and texts in "", '' or [].
bool ISSAFE(std::string_view arguments);

/// The call that the path of the worker's request asks for, with the prefix "WS_" if the worker
/// `isWebSocket`. Nothing if the path is no call, or there is no such function.
std::optional<WebCall> WEBFUNCTION(const qvHTTPThread& worker);

/// Makes that call, or gives the not-found answer. The default `onGET` and `onPOST`.
void HTTPHANDLER(qvHTTPThread& worker);

/// The same, but always with the prefix "WEB_", never for the path "/", and with a `CompressLevel` of 1 at
/// most.
void WEBSOCKETHANDLER(qvHTTPThread& worker);

/// Calls the function for the request's action, and answers with the envelope that it fills, or else with a
/// fault. The function takes over the temporary files of the request's attachments. The default `onSOAP`.
///
/// An answer that is a fault, be it the handler's own or one that the function made, has the status 500; in
/// SOAP 1.2, a fault whose code blames the sender (Client, Sender) has 400. A status that the function set
/// stays. A request that was given up as it nests too deep is answered with a Client fault that says so.
void SOAPHANDLER(qvHTTPThread& worker);

}  // namespace quorvel
