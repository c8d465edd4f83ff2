#pragma once

#include <cstdint>

// The numbers of the system's internet service, as `qvWinInet` and `qvHTTPClient` take and report them.

namespace quorvel {

/// What `qvWinInet::GetLastError` gives, and the `ErrorCode` of a client on that transport.
struct InternetError {
  enum : int {
    InvalidHandle = 6,
    WriteFault = 29,
    ReadFault = 30,
    CannotCreateFile = 82,
    InvalidParameter = 87,
    Timeout = 12002,
    Internal = 12004,
    InvalidUrl = 12005,
    NameNotResolved = 12007,
    NotInitialized = 12008,
    InvalidOption = 12009,
    IncorrectPassword = 12014,
    IncorrectHandleState = 12019,
    CannotConnect = 12029,
    ConnectionAborted = 12030,
    ConnectionReset = 12031,
    ForceRetry = 12032,
    CertificateDateInvalid = 12037,
    CertificateNameInvalid = 12038,
    HttpToHttpsOnRedirect = 12039,
    HttpsToHttpOnRedirect = 12040,
    PostIsNonSecure = 12043,
    ClientCertificateNeeded = 12044,
    InvalidCA = 12045,
    HeaderNotFound = 12150,
    InvalidServerResponse = 12152,
    RedirectFailed = 12156,
    SecureChannel = 12157,
    InvalidCertificate = 12169,
  };
};

/// How a session reaches its servers.
struct InternetAccess {
  enum : int {
    /// As the environment says: `http_proxy`, `https_proxy`, `all_proxy` and `no_proxy`.
    System = 0,
    Direct = 1,
    NamedProxy = 3,
  };
};

/// The protocols of `qvWinInet::Connect`.
struct InternetService {
  enum : int { Http = 3 };
};

/// The flags of a request; they can be added up. There is no cache, so every request goes to the server.
struct InternetFlag {
  enum : std::uint32_t {
    PragmaNoCache = 0x100,
    KeepConnection = 0x40'0000,
    Secure = 0x80'0000,
    NoCacheWrite = 0x400'0000,
    ExistingConnect = 0x2000'0000,
    Reload = 0x8000'0000,

    Uncached = Reload | ExistingConnect | NoCacheWrite | PragmaNoCache,
  };
};

/// The faults of a server's certificate that a request puts up with; they can be added up.
struct SecurityFlag {
  enum : std::uint32_t {
    IgnoreUnknownCA = 0x100,
    IgnoreWrongUsage = 0x200,
    IgnoreNameInvalid = 0x1000,
    IgnoreDateInvalid = 0x2000,
  };
};

/// The options of a request. Time-outs are in milliseconds, and 0 is none.
struct InternetOption {
  enum : int {
    ConnectTimeout = 2,  ///< A minute at first.
    ConnectRetries = 3,  ///< The number of attempts.
    SendTimeout = 5,
    ReceiveTimeout = 6,
    UserName = 28,
    Password = 29,
    SecurityFlags = 31,
    SecurityCertificate = 35,  ///< Read only: a description of the server's certificate.
    Version = 40,              ///< Read only: "major.minor".
    ProxyUserName = 43,
    ProxyPassword = 44,
    SelectClientCertificate = 47,  ///< Write only: 0 goes on without a certificate.
    ClientCertificate = 84,        ///< Write only: a PEM file with the certificate and its key.
  };
};

/// The pieces of a response's head that can be asked for.
struct HttpQuery {
  enum : int { ContentType = 1, ContentLength = 5, StatusCode = 19, RawHeadersCrlf = 22 };
};

}  // namespace quorvel
