#include "platform/transfer.hpp"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <utility>

#include "quorvel/platform/internet_codes.hpp"

namespace quorvel::platform {
namespace {

constexpr long receiveSize = 256L * 1024;
constexpr std::size_t maxHeldBody = std::size_t{1024} * 1024;
constexpr std::size_t maxHeadBytes = std::size_t{256} * 1024;
constexpr std::int64_t longestPoll = 1000;

// True for an answer that libcurl may follow with another: an interim one, or a demand to log in.
bool MayBeFollowed(int status) { return status < 200 || status == 401 || status == 407; }

bool IsBodilessStatus(int status) { return status < 200 || status == 204 || status == 304; }

// True if `head`, with CR LF line ends, has a line that names the header `lowerName`.
bool HasHeader(std::string_view head, std::string_view lowerName) {
  for (std::size_t start = head.find('\n'); start != std::string_view::npos; start = head.find('\n', start)) {
    const std::string_view line = head.substr(++start);
    if (line.size() > lowerName.size() && line[lowerName.size()] == ':' &&
        std::ranges::equal(line.substr(0, lowerName.size()), lowerName,
                           [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; })) {
      return true;
    }
  }
  return false;
}

}  // namespace

void ConnectionPool::Prepare(const std::optional<TlsTerms>& terms) {
  if (terms && *terms != watch_.terms) {
    multi_.reset();
    watch_ = {.terms = *terms};
  }
  watch_.refusal = 0;
  watch_.closeNotified = false;
  if (!multi_) multi_.reset(curl_->multiInit());
}

template <class T>
void Transfer::Set(CURLoption option, T value) {
  if (curl_.easySetopt(easy_.get(), option, value) != CURLE_OK) End(InternetError::Internal);
}

Transfer::Transfer(ConnectionPool& pool, const Exchange& exchange)
    : pool_(pool),
      curl_(pool.Library()),
      headers_(nullptr, curl_.slistFreeAll),
      easy_(curl_.easyInit(), curl_.easyCleanup),
      timeouts_(exchange.timeouts),
      uploadSize_(exchange.body.size()),
      isWatchedTls_(exchange.tls && curl_.watchHandshakes),
      asksForHead_(exchange.verb == "HEAD") {
  pool_.Prepare(exchange.tls);
  Set(CURLOPT_NOSIGNAL, 1L);
  Set(CURLOPT_BUFFERSIZE, receiveSize);
  SetMessage(exchange);
  SetRoute(exchange);
  if (exchange.tls) SetTls(*exchange.tls);
  SetCallbacks();
  if (curl_.multiAddHandle(pool_.multi_.get(), easy_.get()) != CURLM_OK) End(InternetError::Internal);
}

Transfer::~Transfer() { curl_.multiRemoveHandle(pool_.multi_.get(), easy_.get()); }

void Transfer::SetMessage(const Exchange& exchange) {
  const std::string& verb = exchange.verb;
  Set(CURLOPT_CUSTOMREQUEST, verb.c_str());
  Set(CURLOPT_HTTP_VERSION, long{exchange.http10 ? CURL_HTTP_VERSION_1_0 : CURL_HTTP_VERSION_1_1});
  if (verb == "HEAD") {
    Set(CURLOPT_NOBODY, 1L);
  } else if (!exchange.body.empty() || verb == "POST" || verb == "PUT") {
    Set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(exchange.body.size()));
    Set(CURLOPT_POSTFIELDS, exchange.body.empty() ? "" : exchange.body.data());
  }

  const auto append = [this](const char* line) {
    curl_slist* list = curl_.slistAppend(headers_.get(), line);
    if (!list) End(InternetError::Internal);
    if (!headers_) headers_.reset(list);
  };
  for (const std::string& line : exchange.headers) append(line.c_str());
  // A name without a value keeps libcurl from adding a header of its own.
  for (const char* line : {"Accept:", "Content-Type:", "Expect:"}) append(line);
  Set(CURLOPT_HTTPHEADER, headers_.get());
}

void Transfer::SetRoute(const Exchange& exchange) {
  constexpr unsigned long schemes = CURLAUTH_BASIC | CURLAUTH_DIGEST;
  Set(CURLOPT_URL, exchange.url.c_str());
  Set(CURLOPT_PATH_AS_IS, 1L);
  Set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeouts_.connect));
  Set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  if (!exchange.login.user.empty()) {
    Set(CURLOPT_HTTPAUTH, schemes);
    Set(CURLOPT_USERNAME, exchange.login.user.c_str());
    Set(CURLOPT_PASSWORD, exchange.login.password.c_str());
  }
  if (exchange.proxy) {
    Set(CURLOPT_PROXY, exchange.proxy->c_str());
    Set(CURLOPT_NOPROXY, exchange.proxyBypass.c_str());
  }
  if (!exchange.proxyLogin.user.empty()) {
    Set(CURLOPT_PROXYAUTH, schemes);
    Set(CURLOPT_PROXYUSERNAME, exchange.proxyLogin.user.c_str());
    Set(CURLOPT_PROXYPASSWORD, exchange.proxyLogin.password.c_str());
  }
}

void Transfer::SetTls(const TlsTerms& terms) {
  // A resumed session would show no certificate to the watch.
  Set(CURLOPT_SSL_SESSIONID_CACHE, 0L);
  if (terms.securityFlags & SecurityFlag::IgnoreNameInvalid) Set(CURLOPT_SSL_VERIFYHOST, 0L);
  if (!terms.certificateFile.empty()) {
    Set(CURLOPT_SSLCERT, terms.certificateFile.c_str());
    Set(CURLOPT_KEYPASSWD, "");  // An encrypted key fails, and nobody is asked on the terminal.
  }
  if (const char* file = std::getenv("SSL_CERT_FILE")) Set(CURLOPT_CAINFO, file);
  if (const char* directory = std::getenv("SSL_CERT_DIR")) Set(CURLOPT_CAPATH, directory);
  if (!curl_.watchHandshakes) return;

  Set(CURLOPT_SSL_CTX_DATA, this);
  Set(
      CURLOPT_SSL_CTX_FUNCTION, +[](CURL* /*easy*/, void* sslContext, void* self) {
        static_cast<Transfer*>(self)->OnHandshake(sslContext);
        return CURLE_OK;
      });
}

void Transfer::SetCallbacks() {
  Set(CURLOPT_PREREQDATA, &connected_);
  Set(
      CURLOPT_PREREQFUNCTION, +[](void* connected, char*, char*, int, int) {
        *static_cast<bool*>(connected) = true;
        return CURL_PREREQFUNC_OK;
      });
  Set(CURLOPT_HEADERDATA, this);
  Set(
      CURLOPT_HEADERFUNCTION, +[](char* bytes, std::size_t /*one*/, std::size_t count, void* self) {
        return static_cast<Transfer*>(self)->OnHeadLine({bytes, count});
      });
  Set(CURLOPT_WRITEDATA, this);
  Set(
      CURLOPT_WRITEFUNCTION, +[](char* bytes, std::size_t /*one*/, std::size_t count, void* self) {
        return static_cast<Transfer*>(self)->OnBody({bytes, count});
      });
}

void Transfer::OnHandshake(void* sslContext) {
  connected_ = true;
  curl_.watchHandshakes(sslContext, pool_.watch_);
}

std::size_t Transfer::OnHeadLine(std::string_view line) {
  headBytes_ += line.size();
  if (headBytes_ > maxHeadBytes) return 0;
  if (headState_ == HeadState::Provisional && line.starts_with("HTTP/")) {
    headState_ = HeadState::Incomplete;
    head_.clear();
  }
  if (headState_ != HeadState::Incomplete) return line.size();  // A trailer.

  const std::string_view content = line.substr(0, line.find_last_not_of("\r\n") + 1);
  head_.append(content).append("\r\n");
  if (content.empty()) {
    long status = 0;
    curl_.easyGetinfo(easy_.get(), CURLINFO_RESPONSE_CODE, &status);
    status_ = static_cast<int>(status);
    headState_ = MayBeFollowed(status_) ? HeadState::Provisional : HeadState::Final;
  }
  return line.size();
}

std::size_t Transfer::OnBody(std::string_view bytes) {
  paused_ = body_.size() >= maxHeldBody;
  if (paused_) return CURL_WRITEFUNC_PAUSE;
  headState_ = HeadState::Final;  // libcurl hands over no body of an answer that it follows up.
  body_ += bytes;
  return bytes.size();
}

template <class Condition>
void Transfer::RunUntil(Condition reached) {
  auto idleSince = Clock::now();
  while (!ended_ && !reached()) {
    Step();
    if (!ended_ && !reached() && AwaitSocket(idleSince)) idleSince = Clock::now();
  }
}

void Transfer::Step() {
  if (std::exchange(paused_, false)) curl_.easyPause(easy_.get(), CURLPAUSE_CONT);

  int count = 0;
  if (curl_.multiPerform(pool_.multi_.get(), &count) != CURLM_OK) {
    End(InternetError::Internal);
  } else if (const CURLMsg* message = curl_.multiInfoRead(pool_.multi_.get(), &count)) {
    const int error = ErrorFor(message->data.result);
    End(error == 0 && isCutShort() ? InternetError::ConnectionAborted : error);
  }
}

// True if there is something to do on the socket. It also returns when a timer of libcurl's is due.
bool Transfer::AwaitSocket(Clock::time_point idleSince) {
  std::int64_t wait = longestPoll;
  if (const std::int64_t limit = IdleLimit(); limit > 0) {
    const auto idle = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - idleSince);
    wait = std::clamp<std::int64_t>(limit - idle.count(), 0, longestPoll);
  }

  int ready = 0;
  if (curl_.multiPoll(pool_.multi_.get(), nullptr, 0, static_cast<int>(wait), &ready) != CURLM_OK) {
    End(InternetError::Internal);
  } else if (ready == 0 && wait == 0) {
    End(InternetError::Timeout);
  }
  return ready > 0;
}

std::int64_t Transfer::IdleLimit() const {
  if (!connected_) return 0;  // libcurl keeps the connect time-out itself.
  curl_off_t sent = 0;
  curl_.easyGetinfo(easy_.get(), CURLINFO_SIZE_UPLOAD_T, &sent);
  return headBytes_ == 0 && std::cmp_less(sent, uploadSize_) ? timeouts_.send : timeouts_.receive;
}

int Transfer::ErrorFor(CURLcode result) const {
  if (result == CURLE_OK) return 0;
  if (pool_.watch_.refusal != 0) return pool_.watch_.refusal;

  long tunnelStatus = 0;
  curl_.easyGetinfo(easy_.get(), CURLINFO_HTTP_CONNECTCODE, &tunnelStatus);
  if (tunnelStatus >= 300) return InternetError::CannotConnect;

  switch (result) {
    case CURLE_URL_MALFORMAT: return InternetError::InvalidUrl;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY: return InternetError::NameNotResolved;
    case CURLE_COULDNT_CONNECT: return InternetError::CannotConnect;
    case CURLE_OPERATION_TIMEDOUT: return InternetError::Timeout;
    case CURLE_PARTIAL_FILE:
    case CURLE_SEND_ERROR: return InternetError::ConnectionAborted;
    case CURLE_RECV_ERROR: return InternetError::ConnectionReset;
    case CURLE_GOT_NOTHING:
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_WRITE_ERROR: return InternetError::InvalidServerResponse;
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CONNECT_ERROR: return InternetError::SecureChannel;
    case CURLE_PEER_FAILED_VERIFICATION:  // Where the watch has passed the chain, only the name is left.
      return curl_.watchHandshakes ? InternetError::CertificateNameInvalid
                                   : InternetError::InvalidCertificate;
    default: return InternetError::Internal;
  }
}

// Anyone on the path can end a TCP stream early. libcurl takes the end of a TLS connection for the end of a
// body that runs to it, with the server's close notification or without; only with it is the body whole.
bool Transfer::isCutShort() const {
  if (!isWatchedTls_ || pool_.watch_.closeNotified || asksForHead_) return false;
  curl_off_t length = -1;
  curl_.easyGetinfo(easy_.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  return length < 0 && !IsBodilessStatus(status_) && !HasHeader(head_, "transfer-encoding");
}

void Transfer::End(int error) {
  ended_ = true;
  error_ = error;
}

bool Transfer::AwaitHead() {
  RunUntil([this] { return headState_ == HeadState::Final; });
  if (headState_ == HeadState::Final) return true;
  if (TakeTunnelLoginDemand()) return true;
  if (error_ == 0 && (headState_ == HeadState::Incomplete || status_ < 200)) {
    End(InternetError::InvalidServerResponse);
  }
  return error_ == 0;
}

// A proxy that wants a login for its tunnel answers as it does for a plain request. libcurl keeps that answer
// to itself, so its status stands in for it, without a body.
bool Transfer::TakeTunnelLoginDemand() {
  constexpr int proxyLoginDemand = 407;
  long tunnelStatus = 0;
  curl_.easyGetinfo(easy_.get(), CURLINFO_HTTP_CONNECTCODE, &tunnelStatus);
  if (tunnelStatus != proxyLoginDemand) return false;
  error_ = 0;
  status_ = proxyLoginDemand;
  head_ = "HTTP/1.1 407 Proxy Authentication Required\r\nContent-Length: 0\r\n\r\n";
  headState_ = HeadState::Final;
  body_.clear();
  return true;
}

std::optional<std::string_view> Transfer::Read(std::size_t atMost) {
  if (bodyTaken_ == body_.size()) {
    body_.clear();
    bodyTaken_ = 0;
    RunUntil([this] { return !body_.empty(); });
    if (body_.empty() && error_ != 0) return std::nullopt;
  }
  const std::string_view piece = std::string_view(body_).substr(bodyTaken_, atMost);
  bodyTaken_ += piece.size();
  return piece;
}

std::string Transfer::RedirectUrl() const {
  const char* url = nullptr;
  curl_.easyGetinfo(easy_.get(), CURLINFO_REDIRECT_URL, &url);
  return url ? url : "";
}

}  // namespace quorvel::platform
