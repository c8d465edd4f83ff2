#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/curl.hpp"

namespace quorvel::platform {

struct Login {
  std::string user;  ///< "" for no login.
  std::string password;
};

/// In milliseconds; 0 is none.
struct Timeouts {
  std::int64_t connect = 60'000;
  std::int64_t send = 0;
  std::int64_t receive = 0;
};

/// One request to one URL.
struct Exchange {
  std::string url;
  std::string verb;
  bool http10 = false;
  std::vector<std::string> headers;  ///< Lines without their ends.
  std::string_view body;             ///< Must outlive the transfer.
  Login login;
  std::optional<std::string> proxy;  ///< Nothing follows the environment; "" connects directly.
  std::string proxyBypass;
  Login proxyLogin;
  std::optional<TlsTerms> tls;  ///< Set for an HTTPS URL.
  Timeouts timeouts;
};

/// The connections that a session keeps between its transfers, of which there is one at a time.
class ConnectionPool {
 public:
  explicit ConnectionPool(std::shared_ptr<const Curl> library)
      : curl_(std::move(library)), multi_(nullptr, curl_->multiCleanup) {}

  const Curl& Library() const { return *curl_; }
  /// A description of the certificate that `origin` presented; "" if the last handshake was not with it.
  std::string_view ServerCertificate(std::string_view origin) const {
    return watch_.terms.origin == origin ? watch_.serverCertificate : std::string_view();
  }

 private:
  friend class Transfer;

  /// Makes sure that no connection which was made on other terms can be used.
  void Prepare(const std::optional<TlsTerms>& terms);

  std::shared_ptr<const Curl> curl_;
  TlsWatch watch_;
  CurlOwner<CURLM, CURLMcode> multi_;
};

/// An exchange in progress. It moves only inside `AwaitHead` and `Read`, and holds a bounded part of the
/// body. Dropping it before its end closes its connection.
class Transfer {
 public:
  Transfer(ConnectionPool& pool, const Exchange& exchange);
  ~Transfer();
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;

  /// Sends the request and waits for the head of the final response.
  bool AwaitHead();
  /// The next bytes of the body, valid until the next call; "" at its end.
  std::optional<std::string_view> Read(std::size_t atMost);
  /// The `InternetError` that made one of those fail.
  int Error() const { return error_; }
  void SetTimeouts(const Timeouts& timeouts) { timeouts_ = timeouts; }

  /// With CR LF line ends, and the empty line.
  const std::string& Head() const { return head_; }
  int Status() const { return status_; }
  /// The absolute URL that a redirect names, once its body has been read; otherwise "".
  std::string RedirectUrl() const;

 private:
  using Clock = std::chrono::steady_clock;
  enum class HeadState { Incomplete, Provisional, Final };

  template <class T>
  void Set(CURLoption option, T value);
  void SetMessage(const Exchange& exchange);
  void SetRoute(const Exchange& exchange);
  void SetTls(const TlsTerms& terms);
  void SetCallbacks();

  template <class Condition>
  void RunUntil(Condition reached);
  void Step();
  bool AwaitSocket(Clock::time_point idleSince);
  std::int64_t IdleLimit() const;
  int ErrorFor(CURLcode result) const;
  bool TakeTunnelLoginDemand();
  bool isCutShort() const;
  void End(int error);

  std::size_t OnHeadLine(std::string_view line);
  std::size_t OnBody(std::string_view bytes);
  void OnHandshake(void* sslContext);

  ConnectionPool& pool_;
  const Curl& curl_;
  CurlOwner<curl_slist> headers_;
  CurlOwner<CURL> easy_;
  Timeouts timeouts_;
  std::size_t uploadSize_;
  bool isWatchedTls_;
  bool asksForHead_;

  bool connected_ = false;
  bool paused_ = false;
  bool ended_ = false;
  int error_ = 0;

  HeadState headState_ = HeadState::Incomplete;
  std::size_t headBytes_ = 0;  // Interim heads included.
  std::string head_;
  int status_ = 0;
  std::string body_;
  std::size_t bodyTaken_ = 0;
};

}  // namespace quorvel::platform
