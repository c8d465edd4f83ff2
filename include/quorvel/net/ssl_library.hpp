#pragma once

#include <cstdint>
#include <optional>
#include <string>

// OpenSSL as a whole: its binding, its error queue and the state of a session. Everything here is
// thread-safe. Each thread has an error queue of its own.

struct ssl_st;

namespace quorvel {

/// Binds and initialises OpenSSL, unless it is bound. Contexts, digests and RC4 do this for themselves.
/// Raises error 700 for a library that cannot be loaded and 750 for one that cannot be initialised, and then
/// returns false with nothing bound.
bool __SSLINIT();

/// Releases the binding. Contexts and sessions that exist keep working.
void __SSLCLOSE();

/// Whether TLS can be used. Always true for a caller that does not use OpenSSL. Only the first query tries to
/// bind, and so only the first can raise an error. The first argument is ignored.
bool QVSSLAVAILABLE(bool ignored = true, bool usesOpenSSL = true);

/// Takes the oldest error from the queue; 0 if there is none.
std::int64_t QVSSLGETLASTERROR();

/// OpenSSL's text for `code`, by default for `QVSSLGETLASTERROR()`; "Error code (N)" while it is not bound.
std::string QVSSLGETERRORSTRING(std::optional<std::int64_t> code = std::nullopt);

/// Empties the queue.
void QVSSLFREEERRORQUEUE();

/// The handshake state of a socket's `SSLHandle`, as OpenSSL numbers and describes it; 0 and "" for null.
int QVSSLGETSTATE(const ssl_st* session);
std::string QVSSLGETSTATESTRING(const ssl_st* session);

}  // namespace quorvel
