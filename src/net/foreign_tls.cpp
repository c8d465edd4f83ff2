/*
 * Attaches a `TlsWatch` to an `SSL_CTX`, so that callbacks apply the watch's terms during a
 * handshake and record in it the server's certificate, the reason for a refusal and the peer's
 * close notification. `WatchHandshakes` installs them; `VerifyServer` then has OpenSSL check the
 * chain, with `JudgeFault` deciding on each fault. The context keeps a plain pointer to the watch,
 * which must therefore outlive the context's use. The text of names and dates is printed through
 * memory BIOs, also for `CertificateSubject`, which reads a PEM file and needs no watch.
 */
#include "net/foreign_tls.hpp"

#include <openssl/pem.h>

#include "quorvel/host/text.hpp"
#include "quorvel/platform/internet_codes.hpp"

#include "net/openssl.hpp"

namespace quorvel::detail {
namespace {

using platform::TlsWatch;

// What `print` writes to the `BIO` that it is given.
template <class Printer>
std::string Printed(Printer print) {
  const openssl::Bio memory(BIO_new(BIO_s_mem()));
  if (!memory) return {};
  print(memory.get());
  // Nothing has been read from the BIO yet, so the pending count is the length of the whole text,
  // and one read takes it all.
  std::string text(BIO_ctrl_pending(memory.get()), '\0');
  BIO_read(memory.get(), text.data(), static_cast<int>(text.size()));
  return text;
}

std::string NameText(const X509_NAME* name) {
  // Parts are joined by ", " and the values of a multi-valued part by " + ". Characters outside
  // ASCII come out as UTF-8, and control characters are escaped.
  constexpr unsigned long form = XN_FLAG_SEP_CPLUS_SPC | ASN1_STRFLGS_UTF8_CONVERT | ASN1_STRFLGS_ESC_CTRL;
  return Printed([name](BIO* out) { X509_NAME_print_ex(out, name, 0, form); });
}

std::string TimeText(const ASN1_TIME* time) {
  return Printed([time](BIO* out) { ASN1_TIME_print(out, time); });
}

std::string Describe(const X509* certificate) {
  return text::Concat("Subject: ", NameText(X509_get_subject_name(certificate)),           //
                      "\r\nIssuer: ", NameText(X509_get_issuer_name(certificate)),         //
                      "\r\nEffective Date: ", TimeText(X509_get0_notBefore(certificate)),  //
                      "\r\nExpiration Date: ", TimeText(X509_get0_notAfter(certificate)), "\r\n");
}

// A fault of a certificate: the error that reports it, and the flag that excuses it, if any does.
struct Fault {
  int error;
  std::uint32_t excuse;
};

Fault FaultOf(int verifyError) {
  switch (verifyError) {
    case X509_V_ERR_CERT_HAS_EXPIRED:
    case X509_V_ERR_CERT_NOT_YET_VALID:
      return {InternetError::CertificateDateInvalid, SecurityFlag::IgnoreDateInvalid};
    case X509_V_ERR_CERT_UNTRUSTED:
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
      return {InternetError::InvalidCA, SecurityFlag::IgnoreUnknownCA};
    case X509_V_ERR_INVALID_PURPOSE:
      return {InternetError::InvalidCertificate, SecurityFlag::IgnoreWrongUsage};
    // An excuse of 0 has no bit in common with any flags, so `JudgeFault` refuses these faults
    // whatever the terms say.
    default: return {InternetError::InvalidCertificate, 0};
  }
}

// Returning 1 lets the check of the chain go on, so each fault is judged on its own: with only
// `IgnoreDateInvalid` set, an expired certificate of an unknown issuer is still refused, with
// `InvalidCA`.
int JudgeFault(int passed, X509_STORE_CTX* check) {
  if (passed) return 1;
  auto& watch = *static_cast<TlsWatch*>(X509_STORE_CTX_get_app_data(check));
  const Fault fault = FaultOf(X509_STORE_CTX_get_error(check));
  if (watch.terms.securityFlags & fault.excuse) {
    // Otherwise the excused error would remain as the result of the verification.
    X509_STORE_CTX_set_error(check, X509_V_OK);
    return 1;
  }
  watch.refusal = fault.error;
  return 0;
}

int VerifyServer(X509_STORE_CTX* check, void* watch) {
  // Described before the check, so that the watch has the text even if the certificate is refused.
  static_cast<TlsWatch*>(watch)->serverCertificate = Describe(X509_STORE_CTX_get0_cert(check));
  X509_STORE_CTX_set_app_data(check, watch);
  X509_STORE_CTX_set_verify_cb(check, JudgeFault);
  return X509_verify_cert(check);
}

// Runs when the server asks for a certificate, and ends the handshake if nobody has decided on one yet.
int OnCertificateRequest(SSL* /*ssl*/, void* argument) {
  auto& watch = *static_cast<TlsWatch*>(argument);
  if (watch.terms.anonymous || !watch.terms.certificateFile.empty()) return 1;
  watch.refusal = InternetError::ClientCertificateNeeded;
  return 0;
}

// The place of the watch in an `SSL_CTX`, for the callbacks that are given no argument.
int WatchIndex() {
  static const int index = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
  return index;
}

void NoteCloseNotification(const SSL* ssl, int where, int alert) {
  // A written alert shares one bit with `SSL_CB_READ_ALERT`, hence the comparison with the whole
  // mask. The low byte of `alert` is its description and the next one its level: a close
  // notification sent as a warning is 0x0100.
  if ((where & SSL_CB_READ_ALERT) != SSL_CB_READ_ALERT || (alert & 0xff) != SSL_AD_CLOSE_NOTIFY) return;
  if (auto* watch = static_cast<TlsWatch*>(SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), WatchIndex()))) {
    watch->closeNotified = true;
  }
}

// Gives an empty passphrase, where OpenSSL's default callback would prompt on the terminal and
// wait.
int NoPassword(char* /*buffer*/, int /*size*/, int /*writing*/, void* /*argument*/) { return 0; }

}  // namespace

void WatchHandshakes(void* sslContext, TlsWatch& watch) {
  auto* context = static_cast<SSL_CTX*>(sslContext);
  SSL_CTX_set_cert_verify_callback(context, VerifyServer, &watch);
  SSL_CTX_set_cert_cb(context, OnCertificateRequest, &watch);
  // The info callback is handed only the `SSL`, so it finds the watch here; the other two get it
  // as their argument.
  SSL_CTX_set_ex_data(context, WatchIndex(), &watch);
  SSL_CTX_set_info_callback(context, NoteCloseNotification);
}

std::string CertificateSubject(const std::string& fileName) {
  const openssl::Bio file(BIO_new_file(fileName.c_str(), "r"));
  const openssl::Certificate certificate(file ? PEM_read_bio_X509(file.get(), nullptr, NoPassword, nullptr)
                                              : nullptr);
  // A file that is missing or holds no certificate leaves errors in the thread's queue, where a
  // later look at OpenSSL's errors would find them.
  ERR_clear_error();
  return certificate ? NameText(X509_get_subject_name(certificate.get())) : "";
}

}  // namespace quorvel::detail
