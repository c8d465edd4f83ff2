#pragma once

// The whole library. Each header can also be included by itself.

// host: values, objects, errors, threads, the clock and files
#include "quorvel/host/class.hpp"
#include "quorvel/host/clock.hpp"
#include "quorvel/host/date.hpp"
#include "quorvel/host/dll.hpp"
#include "quorvel/host/error.hpp"
#include "quorvel/host/events.hpp"
#include "quorvel/host/file.hpp"
#include "quorvel/host/functions.hpp"
#include "quorvel/host/object.hpp"
#include "quorvel/host/runtime.hpp"
#include "quorvel/host/serialize.hpp"
#include "quorvel/host/text.hpp"
#include "quorvel/host/thread.hpp"
#include "quorvel/host/ui.hpp"
#include "quorvel/host/value.hpp"

// foundation: the error log, variable lists, streams, encodings, dates and compression
#include "quorvel/foundation/attribute.hpp"
#include "quorvel/foundation/base64.hpp"
#include "quorvel/foundation/binder.hpp"
#include "quorvel/foundation/bits.hpp"
#include "quorvel/foundation/body.hpp"
#include "quorvel/foundation/callback.hpp"
#include "quorvel/foundation/cipher.hpp"
#include "quorvel/foundation/compression.hpp"
#include "quorvel/foundation/dates.hpp"
#include "quorvel/foundation/error_codes.hpp"
#include "quorvel/foundation/error_log.hpp"
#include "quorvel/foundation/errors.hpp"
#include "quorvel/foundation/files.hpp"
#include "quorvel/foundation/hex.hpp"
#include "quorvel/foundation/memory.hpp"
#include "quorvel/foundation/mime_types.hpp"
#include "quorvel/foundation/registry.hpp"
#include "quorvel/foundation/stream.hpp"
#include "quorvel/foundation/system.hpp"
#include "quorvel/foundation/timing.hpp"
#include "quorvel/foundation/url_encoding.hpp"
#include "quorvel/foundation/variable_list.hpp"
#include "quorvel/foundation/version.hpp"
#include "quorvel/foundation/window.hpp"

// net: sockets, TLS and digests
#include "quorvel/net/address.hpp"
#include "quorvel/net/digest.hpp"
#include "quorvel/net/socket.hpp"
#include "quorvel/net/socket_constants.hpp"
#include "quorvel/net/ssl_context.hpp"
#include "quorvel/net/ssl_library.hpp"

// payload: MIME multipart and DIME
#include "quorvel/payload/part.hpp"
#include "quorvel/payload/payload.hpp"

// http: messages, URIs and forms
#include "quorvel/http/content.hpp"
#include "quorvel/http/cookie.hpp"
#include "quorvel/http/form.hpp"
#include "quorvel/http/message.hpp"
#include "quorvel/http/request.hpp"
#include "quorvel/http/response.hpp"
#include "quorvel/http/status.hpp"
#include "quorvel/http/uri.hpp"

// client: HTTP and WebSocket clients
#include "quorvel/client/http_client.hpp"
#include "quorvel/client/request_url.hpp"
#include "quorvel/client/websocket.hpp"
#include "quorvel/client/websocket_frame.hpp"
#include "quorvel/client/wininet.hpp"

// soap: XML and SOAP
#include "quorvel/soap/complex_type.hpp"
#include "quorvel/soap/mapping.hpp"
#include "quorvel/soap/soap_envelope.hpp"
#include "quorvel/soap/soap_fault.hpp"
#include "quorvel/soap/xml_document.hpp"
#include "quorvel/soap/xml_message.hpp"
#include "quorvel/soap/xml_node.hpp"
#include "quorvel/soap/xml_parameters.hpp"
#include "quorvel/soap/xml_parser.hpp"
#include "quorvel/soap/xml_text.hpp"

// server: the connection server and the HTTP server
#include "quorvel/server/error_page.hpp"
#include "quorvel/server/handlers.hpp"
#include "quorvel/server/http_server.hpp"
#include "quorvel/server/http_thread.hpp"
#include "quorvel/server/server.hpp"
#include "quorvel/server/session.hpp"
#include "quorvel/server/socket_thread.hpp"
#include "quorvel/server/transfer_log.hpp"
#include "quorvel/server/worker.hpp"

// ftp: the FTP client
#include "quorvel/ftp/ftp_client.hpp"
#include "quorvel/ftp/ftp_event.hpp"
