#include "quorvel/foundation/error_codes.hpp"

#include <algorithm>
#include <array>

#include "quorvel/host/text.hpp"

#include "foundation/socket_error_table.hpp"
#include "foundation/tls_texts.hpp"
#include "platform/last_error.hpp"

namespace quorvel {
namespace {

struct ErrorText {
  ErrorNumber code;
  std::string_view text;
};

constexpr auto errorTexts = std::to_array<ErrorText>({
    {WSAEINTR, "Interrupted function call"},
    {WSAEBADF, "Bad file number"},
    {WSAEACCES, "Permission denied"},
    {WSAEFAULT, "Bad address or invalid pointer"},
    {WSAEINVAL, "Invalid argument"},
    {WSAEMFILE, "Too many open files"},
    {WSAEWOULDBLOCK, "Resource temporarily unavailable"},
    {WSAEINPROGRESS, "A blocking operation is now in progress"},
    {WSAEALREADY, "Operation already in progress"},
    {WSAENOTSOCK, "Socket operation on non-socket"},
    {WSAEDESTADDRREQ, "Destination address required"},
    {WSAEMSGSIZE, "Message too long"},
    {WSAEPROTOTYPE, "Protocol wrong type for socket"},
    {WSAENOPROTOOPT, "Bad protocol option"},
    {WSAEPROTONOSUPPORT, "Protocol not supported"},
    {WSAESOCKTNOSUPPORT, "Socket type not supported"},
    {WSAEOPNOTSUPP, "Operation not supported"},
    {WSAEPFNOSUPPORT, "Protocol family not supported"},
    {WSAEAFNOSUPPORT, "Address family not supported by protocol family"},
    {WSAEADDRINUSE, "Address already in use"},
    {WSAEADDRNOTAVAIL, "Cannot assign requested address"},
    {WSAENETDOWN, "Network is down"},
    {WSAENETUNREACH, "Network is unreachable"},
    {WSAENETRESET, "Network dropped connection on reset"},
    {WSAECONNABORTED, "Software caused connection abort"},
    {WSAECONNRESET, "Connection reset by peer"},
    {WSAENOBUFS, "No buffer space available"},
    {WSAEISCONN, "Socket is already connected"},
    {WSAENOTCONN, "Socket is not connected"},
    {WSAESHUTDOWN, "Cannot send after socket shutdown"},
    {WSAETOOMANYREFS, "Too many refs"},
    {WSAETIMEDOUT, "Connection timed out"},
    {WSAECONNREFUSED, "Connection refused"},
    {WSAELOOP, "Too many levels of symbolic links"},
    {WSAENAMETOOLONG, "Name too long"},
    {WSAEHOSTDOWN, "Host is down"},
    {WSAEHOSTUNREACH, "No route to host"},
    {WSAENOTEMPTY, "Not empty"},
    {WSAEPROCLIM, "Limit reached on number of tasks supported by winsock"},
    {WSAEUSERS, "Too many users"},
    {WSAEDQUOT, "Disc quota exceeded"},
    {WSAESTALE, "Stale NFS file handle"},
    {WSAEREMOTE, "Too many levels of remote in path"},
    {WSASYSNOTREADY, "Network subsystem is unavailable"},
    {WSAVERNOTSUPPORTED,
     "The version of winsock support requested is not provided by this winsock implementation"},
    {WSANOTINITIALISED, "Successful WSAStartup not yet performed"},
    {WSAEDISCON, "Graceful shutdown in progress"},
    {WSAENOMORE, "No more"},
    {WSAECANCELLED, "Cancelled"},
    {WSAEINVALIDPROCTABLE, "Invalid procedure table"},
    {WSAEINVALIDPROVIDER, "Invalid provider"},
    {WSAEPROVIDERFAILEDINIT, "Provider failed to initialize"},
    {WSASYSCALLFAILURE, "System call failure"},
    {WSASERVICE_NOT_FOUND, "Service not found"},
    {WSATYPE_NOT_FOUND, "Class type not found"},
    {WSA_E_NO_MORE, "No more"},
    {WSA_E_CANCELLED, "Cancelled"},
    {WSAEREFUSED, "Refused"},
    {WSAHOST_NOT_FOUND, "Host not found"},
    {WSATRY_AGAIN, "Non-authoritative host not found"},
    {WSANO_RECOVERY, "Non-recoverable error"},
    {WSANO_DATA, "Valid name, no data record of requested type"},
    {TransferError::RecvTooSlow, "Data transmission rate too slow (recv)"},
    {TransferError::SendTooSlow, "Data transmission rate too slow (send)"},
    {TransferError::QuotaExceeded, "Data transmission quota exceeded"},
    {TransferError::FileEnded, "File ended before all of it was sent"},
});

// OpenSSL writes this into the text of a number that is none of its own.
constexpr std::string_view noTlsLibrary = ":lib(0):";

}  // namespace

std::optional<std::string_view> detail::ListedErrorText(ErrorNumber code) {
  const auto* entry = std::ranges::find(errorTexts, code, &ErrorText::code);
  if (entry == errorTexts.end()) return std::nullopt;
  return entry->text;
}

std::string QVSOCKETERRORTEXT(std::optional<ErrorNumber> code, bool tls) {
  if (const auto tlsErrorText = detail::BoundTlsErrorText(); tls && tlsErrorText) {
    std::string tlsText = tlsErrorText(code);
    if (!text::Contains(tlsText, noTlsLibrary)) return tlsText;
  }
  const ErrorNumber number = code.value_or(platform::LastError());
  if (number == 0) return {};
  if (const auto listed = detail::ListedErrorText(number)) return std::string(*listed);
  return text::Concat("Error code (", std::to_string(number), ")");
}

}  // namespace quorvel
