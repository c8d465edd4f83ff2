// Temporary RSA keys and the check of Diffie-Hellman parameters exist in OpenSSL's older interface only.
#define OPENSSL_SUPPRESS_DEPRECATED

#include "quorvel/net/ssl_context.hpp"

#include <openssl/dh.h>
#include <openssl/pkcs12.h>
#include <openssl/rsa.h>

#include <array>
#include <utility>

#include "quorvel/foundation/errors.hpp"
#include "quorvel/host/thread.hpp"
#include "quorvel/net/ssl_library.hpp"

#include "net/openssl.hpp"
#include "net/trust_store.hpp"
#include "platform/c_string.hpp"

namespace quorvel {
namespace {

using platform::CString;

constexpr int setTemporaryRsaCommand = 2;
constexpr int optionsCommand = 32;
constexpr int methodsPerProtocol = 3;  // either role, client, server

// Methods are numbered from 1 in groups of three, with the server last, so its numbers are the
// multiples of 3: 3 and 6 are servers, 4 and 5 are not.
bool IsServerMethod(int method) { return method % methodsPerProtocol == 0; }

// Null, with the reason in the error queue, if there is no such method.
openssl::Context NewContext(int method) {
  // Keeps the number within the tables below. The error is raised by hand so that `Init` finds a
  // reason in OpenSSL's queue here too.
  if (method < SSLMethod::SSLv2 || method > SSLMethod::DTLSv1Server) {
    ERR_raise(ERR_LIB_SSL, SSL_R_UNKNOWN_PROTOCOL);
    return nullptr;
  }
  constexpr int negotiated = 0;
  // One entry for each group of three methods. Method 11 gives (11 - 1) / 3 = 3, which is TLS 1.0,
  // and (11 - 1) % 3 = 1, the client role. The first three groups name no version of their own and
  // negotiate one.
  constexpr std::array versions{negotiated,     negotiated,     negotiated,   TLS1_VERSION,
                                TLS1_1_VERSION, TLS1_2_VERSION, DTLS1_VERSION};
  constexpr std::array stream{TLS_method, TLS_client_method, TLS_server_method};
  constexpr std::array datagram{DTLS_method, DTLS_client_method, DTLS_server_method};

  const int version = versions.at((method - 1) / methodsPerProtocol);
  const auto& roles = version == DTLS1_VERSION ? datagram : stream;
  openssl::Context context(SSL_CTX_new(roles.at((method - 1) % methodsPerProtocol)()));
  if (!context) return context;
  // A method that negotiates starts at TLS 1.2, so that no peer can talk it down to an older version. Only
  // a method named after an older version speaks that.
  const int lowest = version == negotiated ? TLS1_2_VERSION : version;
  const int highest = version;  // 0 for the highest that OpenSSL knows
  const bool limited = SSL_CTX_set_min_proto_version(context.get(), lowest) == 1 &&
                       SSL_CTX_set_max_proto_version(context.get(), highest) == 1;
  // If OpenSSL refuses either bound, the context is freed and not returned with a wider range of
  // versions than was asked for.
  return limited ? std::move(context) : nullptr;
}

// Stands in for OpenSSL's own callback, which asks on the terminal when it has no password.
int SupplyPassword(char* buffer, int size, int /*encrypting*/, void* password) {
  // A negative result tells OpenSSL that there is no password, and reading the encrypted key then
  // fails. Otherwise it expects the length, without a closing null; `copy` writes no more than
  // `size` bytes and returns just that.
  if (password == nullptr) return -1;
  return static_cast<int>(static_cast<const std::string*>(password)->copy(buffer, size));
}

openssl::Bio OpenFile(std::string_view name) {
  return openssl::Bio(BIO_new_file(CString(name).c_str(), "rb"));
}

void AddToChain(SSL_CTX* context, STACK_OF(X509) * certificates) {
  // Each certificate is taken off the stack first, so that the stack's owner does not free it a
  // second time. OpenSSL takes it over only if the call succeeds, which leaves a refused one to be
  // freed here.
  while (X509* certificate = sk_X509_shift(certificates)) {
    if (SSL_CTX_add_extra_chain_cert(context, certificate) != 1) X509_free(certificate);
  }
}

}  // namespace

// All that lives from `Init` to `Destroy`, and beyond for as long as a `SharedHandle` is held.
struct qvSSLContext::State {
  State(openssl::Context made, int number) : context(std::move(made)), method(number) {}
  State(const State&) = delete;
  State& operator=(const State&) = delete;
  // Runs before the members are destroyed, so `context` is still there when its pointer to the
  // password is removed.
  ~State() { ForgetPassword(); }

  void ForgetPassword() {
    // The pointer goes first, so that OpenSSL cannot read a password that is being wiped.
    // `OPENSSL_cleanse` is used because a compiler may drop an ordinary fill of memory that is not
    // read again.
    SSL_CTX_set_default_passwd_cb_userdata(context.get(), nullptr);
    OPENSSL_cleanse(password.data(), password.size());
  }

  const openssl::Context context;
  const int method;
  // OpenSSL holds the address of this member as the password callback's argument. It must stay in
  // place while the context is in use, and a copied `State` would leave that address pointing into
  // the first one.
  std::string password;
};

void qvSSLContext::initClass() { __SSLINIT(); }

std::vector<std::string> qvSSLContext::Version() {
  QVSSLCONTEXT();
  return openssl::VersionTexts();
}

qvSSLContext::qvSSLContext(int method) { Init(method); }

qvSSLContext::~qvSSLContext() = default;

qvSSLContext& qvSSLContext::Init(int method) {
  // The old state goes first, so after a failed `Init` the object has no context at all, and its
  // methods answer false, 0 or null and do not act on the former one.
  Destroy();
  threadID_ = quorvel::ThreadID();
  // Entries left by earlier calls would otherwise show up in the error text below.
  ERR_clear_error();
  openssl::Context context = __SSLINIT() ? NewContext(method) : nullptr;
  if (!context) {
    __RAISEERROR(LibraryError::SslContext, "Unable to initialize SSL context; " + QVSSLGETERRORSTRING(),
                 "Init");
    return *this;
  }
  // Lets a blocking read carry on by itself after a record that holds no application data, such as
  // a handshake message.
  SSL_CTX_set_mode(context.get(), SSL_MODE_AUTO_RETRY);
  SSL_CTX_set_default_passwd_cb(context.get(), SupplyPassword);
  // Without a name for its sessions, a server that verifies clients fails every attempt to resume one.
  constexpr std::array<unsigned char, 7> sessionName{'Q', 'u', 'o', 'r', 'v', 'e', 'l'};
  SSL_CTX_set_session_id_context(context.get(), sessionName.data(), sessionName.size());
  {
    const std::lock_guard lock(mutex_);
    // Stored only after the settings above are made, so another thread does not get a context
    // without its password callback or session name.
    state_ = std::make_shared<State>(std::move(context), method);
  }
  // Must follow the assignment to `state_`: `SetECDHCurve` fetches the handle through
  // `SharedHandle` and would find none before it.
  if (IsServerMethod(method)) SetECDHCurve();
  return *this;
}

qvSSLContext& qvSSLContext::Destroy() {
  const std::lock_guard lock(mutex_);
  state_.reset();
  return *this;
}

// Methods take a share of the state under the lock and then work without it. An `Init` or
// `Destroy` on another thread can therefore replace the state, but not free it in the middle of a
// call. Null means that no context is set up.
std::shared_ptr<qvSSLContext::State> qvSSLContext::Current() const {
  const std::lock_guard lock(mutex_);
  return state_;
}

std::shared_ptr<SSL_CTX> qvSSLContext::SharedHandle() const {
  const auto state = Current();
  // Points to the `SSL_CTX` but shares ownership of the whole `State`. Whoever holds the handle
  // thus also keeps the password that the callback reads.
  return state ? std::shared_ptr<SSL_CTX>(state, state->context.get()) : nullptr;
}

std::optional<int> qvSSLContext::ConnectMethod() const {
  const auto state = Current();
  return state ? std::optional(state->method) : std::nullopt;
}

bool qvSSLContext::isServer() const {
  const auto method = ConnectMethod();
  return method && IsServerMethod(*method);
}

int qvSSLContext::ThreadID() const { return threadID_; }

// NOLINTBEGIN(readability-make-member-function-const): what the setters change is behind the handle.

bool qvSSLContext::UsePKCS12File(std::string_view fileName, std::string_view password, bool withChain) {
  const auto context = SharedHandle();
  const openssl::Bio file = context ? OpenFile(fileName) : nullptr;
  if (!file) return false;
  const openssl::Owner<PKCS12, PKCS12_free> bundle(d2i_PKCS12_bio(file.get(), nullptr));
  EVP_PKEY* parsedKey = nullptr;
  X509* parsedCertificate = nullptr;
  STACK_OF(X509)* parsedChain = nullptr;
  if (!bundle || PKCS12_parse(bundle.get(), std::string(password).c_str(), &parsedKey, &parsedCertificate,
                              withChain ? &parsedChain : nullptr) != 1) {
    return false;
  }
  // After a successful parse the three results belong to the caller. These owners free them on
  // each return below.
  const openssl::Key key(parsedKey);
  const openssl::Certificate certificate(parsedCertificate);
  const openssl::Certificates chain(parsedChain);
  // The certificate goes first, so that OpenSSL can compare the key with it and refuse one that
  // does not match. A bundle without a key is accepted, one without a certificate is not.
  if (!UseCertificate(certificate.get()) || (key && !UsePrivateKey(key.get()))) return false;
  // `AddToChain` empties the stack, so `chain` has only the stack itself left to free.
  if (chain) AddToChain(context.get(), chain.get());
  return true;
}

bool qvSSLContext::UseCertificate(X509* certificate) {
  const auto context = SharedHandle();
  // OpenSSL takes a reference of its own, as it does for the key in `UsePrivateKey`. The caller
  // still has to free its own.
  return context && SSL_CTX_use_certificate(context.get(), certificate) == 1;
}

bool qvSSLContext::UseCertificateFile(std::string_view fileName, int fileType) {
  const auto context = SharedHandle();
  return context && SSL_CTX_use_certificate_file(context.get(), CString(fileName).c_str(), fileType) == 1;
}

bool qvSSLContext::UseCertificateChainFile(std::string_view fileName) {
  const auto context = SharedHandle();
  // The file must be PEM, with the context's own certificate first and its issuers after it.
  return context && SSL_CTX_use_certificate_chain_file(context.get(), CString(fileName).c_str()) == 1;
}

qvSSLContext& qvSSLContext::SetDefaultPassword(std::string_view password) {
  if (const auto state = Current()) {
    // The old text is wiped before the assignment, which may move the string to new memory and
    // release the old without clearing it. The pointer is set again last, when the new text is in
    // place.
    state->ForgetPassword();
    state->password = password;
    SSL_CTX_set_default_passwd_cb_userdata(state->context.get(), &state->password);
  }
  return *this;
}

bool qvSSLContext::UsePrivateKey(EVP_PKEY* key) {
  const auto context = SharedHandle();
  return context && SSL_CTX_use_PrivateKey(context.get(), key) == 1;
}

bool qvSSLContext::UsePrivateKeyFile(std::string_view fileName) {
  const auto context = SharedHandle();
  // An encrypted key asks `SupplyPassword`, so `SetDefaultPassword` has to be called before this.
  // Without a password the load fails and no prompt appears.
  return context &&
         SSL_CTX_use_PrivateKey_file(context.get(), CString(fileName).c_str(), SSL_FILETYPE_PEM) == 1;
}

bool qvSSLContext::CheckPrivateKey() const {
  const auto context = SharedHandle();
  return context && SSL_CTX_check_private_key(context.get()) == 1;
}

bool qvSSLContext::SetCipherList(std::string_view cipherList) {
  const auto context = SharedHandle();
  // Governs the ciphers up to TLS 1.2; OpenSSL keeps those of TLS 1.3 in a separate list that this
  // call leaves alone.
  return context && SSL_CTX_set_cipher_list(context.get(), CString(cipherList).c_str()) == 1;
}

bool qvSSLContext::LoadVerifyLocations(std::string_view caFile, std::string_view caDirectory) {
  const auto context = SharedHandle();
  // An empty text becomes a null pointer, which OpenSSL takes as not given; it fails if both are.
  // The `CString` temporaries last until the whole expression is done, so their pointers hold
  // during the call.
  return context &&
         SSL_CTX_load_verify_locations(context.get(), caFile.empty() ? nullptr : CString(caFile).c_str(),
                                       caDirectory.empty() ? nullptr : CString(caDirectory).c_str()) == 1;
}

bool qvSSLContext::SetDefaultVerifyPaths() {
  const auto context = SharedHandle();
  return context && openssl::TrustSystemStore(context.get());
}

qvSSLContext& qvSSLContext::SetVerify(int mode) {
  if (const auto context = SharedHandle()) SSL_CTX_set_verify(context.get(), mode, nullptr);
  return *this;
}

qvSSLContext& qvSSLContext::SetVerifyDepth(int depth) {
  if (const auto context = SharedHandle()) SSL_CTX_set_verify_depth(context.get(), depth);
  return *this;
}

int qvSSLContext::GetVerifyDepth() const {
  const auto context = SharedHandle();
  return context ? SSL_CTX_get_verify_depth(context.get()) : 0;
}

bool qvSSLContext::GenerateRSAKey(int bits) {
  const openssl::Owner<BIGNUM, BN_free> exponent(BN_new());
  const openssl::Owner<RSA, RSA_free> key(RSA_new());
  // The chain stops at the first step that fails, and the owners free both objects in either case.
  // `RSA_F4` is the public exponent 65,537.
  return exponent && key && BN_set_word(exponent.get(), RSA_F4) == 1 &&
         RSA_generate_key_ex(key.get(), bits, exponent.get(), nullptr) == 1 &&
         SetCTRL(setTemporaryRsaCommand, key.get()) == 1;
}

bool qvSSLContext::LoadDHParams(std::string_view fileName) {
  const openssl::Bio file = OpenFile(fileName);
  if (!file) return false;
  const openssl::Owner<DH, DH_free> parameters(
      PEM_read_bio_DHparams(file.get(), nullptr, SupplyPassword, nullptr));
  int problems = 0;
  // `DH_check` returns 1 when it was able to run the check, not when the parameters passed it.
  // What it found is in `problems`, so both have to be tested.
  return parameters && DH_check(parameters.get(), &problems) == 1 && problems == 0 &&
         SetCTRL(SSL_CTRL_SET_TMP_DH, parameters.get()) == 1;
}

bool qvSSLContext::SetECDHCurve(int curve) {
  const auto context = SharedHandle();
  // The list holds a single group, so key exchange is limited to this curve, and each call
  // replaces the choice before it.
  return context && SSL_CTX_set1_groups(context.get(), &curve, 1) == 1;
}

std::int64_t qvSSLContext::SetCTRL(int command, void* argument) {
  // OpenSSL has replaced this command by functions.
  if (command == optionsCommand) return static_cast<std::int64_t>(GetOptions());
  const auto context = SharedHandle();
  // The numeric argument is fixed at 0, so a command that needs one cannot be given here. Without
  // a context the answer is 0, the same as for a command that OpenSSL refuses.
  return context ? SSL_CTX_ctrl(context.get(), command, 0, argument) : 0;
}

std::int64_t qvSSLContext::SetMode(std::int64_t bits) {
  const auto context = SharedHandle();
  // Adds to the bits already set, clears none and returns the result: 1 added to a mode of 4 gives
  // 5. `SetOptions` works the same way.
  return context ? SSL_CTX_set_mode(context.get(), bits) : 0;
}

std::int64_t qvSSLContext::GetMode() const {
  const auto context = SharedHandle();
  return context ? SSL_CTX_get_mode(context.get()) : 0;
}

std::uint64_t qvSSLContext::SetOptions(std::uint64_t bits) {
  const auto context = SharedHandle();
  return context ? SSL_CTX_set_options(context.get(), bits) : 0;
}

std::uint64_t qvSSLContext::GetOptions() const {
  const auto context = SharedHandle();
  return context ? SSL_CTX_get_options(context.get()) : 0;
}

// NOLINTEND(readability-make-member-function-const)

std::shared_ptr<qvSSLContext> VerifyingClientContext() {
  // Serves `SSLConnect` when its caller brings no context.
  auto context = QVSSLCONTEXT().New(SSLMethod::Client);
  // If the trust store cannot be read, nothing is trusted and every handshake fails.
  context->SetVerify(SSLVerify::Peer).SetDefaultVerifyPaths();
  return context;
}

}  // namespace quorvel
