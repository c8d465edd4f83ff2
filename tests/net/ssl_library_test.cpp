/*
 * Checks how the OpenSSL libraries are loaded, bound, queried and released, and which errors each
 * failure raises. The binding belongs to the whole process, so the fixture closes it before each
 * test and makes every library findable again afterwards. Steps that a process can take only once
 * run in a child process, whose exit code brings the result back. The recorder gathers raised
 * errors in order, so their count shows whether a failure was reported once or repeatedly.
 */
#include "quorvel/net/ssl_library.hpp"

#include <gmock/gmock.h>
#include <openssl/crypto.h>
#include <openssl/ssl.h>

#include <cstdlib>
#include <thread>

#include "quorvel/foundation/error_codes.hpp"
#include "quorvel/net/digest.hpp"
#include "quorvel/net/ssl_context.hpp"

#include "platform/shared_library.hpp"
#include "support/host.hpp"

namespace quorvel {
namespace {

using platform::SetLibraryMissing;
using testing::HasSubstr;
using testing::StartsWith;

class SslLibrary : public testing::Test {
 protected:
  SslLibrary() {
    // In this style the child starts the test binary afresh and does not continue from a fork, so
    // it begins with no library bound by earlier tests.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    __SSLCLOSE();
  }
  ~SslLibrary() override {
    for (const char* name : {"SSLEAY32.DLL", "LIBSSL32.DLL", "LIBEAY32.DLL"}) SetLibraryMissing(name, false);
  }

  // Unbound, the lookup falls back to the bare text "Error code (12345)"; any other text must come
  // from OpenSSL.
  static bool IsBound() { return QVSSLGETERRORSTRING(12345) != "Error code (12345)"; }

  /// For what a process can do only once.
  static void InNewProcess(const std::function<void()>& checks) {
    // Failed expectations in the child don't reach the parent, so they are turned into exit code
    // 1. std::exit also runs the exit handlers, which one test below depends on.
    EXPECT_EXIT((checks(), std::exit(HasFailure() ? 1 : 0)), testing::ExitedWithCode(0), "");
  }

  test::ErrorRecorder recorder_;
};

TEST_F(SslLibrary, FallsBackToTheSecondNameQuietly) {
  SetLibraryMissing("SSLEAY32.DLL");
  EXPECT_TRUE(__SSLINIT());
  EXPECT_TRUE(recorder_.errors.empty());
}

TEST_F(SslLibrary, MissingLibraryRaisesOnceAndDigestsTryAgain) {
  SetLibraryMissing("SSLEAY32.DLL");
  SetLibraryMissing("LIBSSL32.DLL");
  EXPECT_FALSE(__SSLINIT());
  ASSERT_EQ(recorder_.errors.size(), 1U);
  EXPECT_EQ(recorder_.errors[0].subCode, 700);
  // Both names were tried, but the message gives the first.
  EXPECT_THAT(recorder_.errors[0].description, StartsWith("Unable to load SSLEAY32.DLL, OS Code: "));

  // Now the other library is the missing one. The earlier failure must not stick: the digest call
  // tries to load again and raises a second error.
  SetLibraryMissing("SSLEAY32.DLL", false);
  SetLibraryMissing("LIBEAY32.DLL");
  EXPECT_EQ(QVHASH(HashAlgorithm::MD5, "abc"), std::nullopt);
  ASSERT_EQ(recorder_.errors.size(), 2U);
  EXPECT_THAT(recorder_.errors[1].description, StartsWith("Unable to load LIBEAY32.DLL"));
  // New still returns an object when loading fails; only its handle is null.
  EXPECT_EQ(QVSSLCONTEXT().New()->Handle(), nullptr);
  EXPECT_EQ(recorder_.errors.back().subCode, 751);
  EXPECT_FALSE(IsBound());

  SetLibraryMissing("LIBEAY32.DLL", false);
  EXPECT_NE(QVHASH(HashAlgorithm::MD5, "abc"), std::nullopt);
  EXPECT_TRUE(IsBound());
}

TEST_F(SslLibrary, OnlyTheFirstQueryBinds) {
  InNewProcess([&] {
    // With these arguments the query answers true without binding, so it does not use up the one
    // attempt.
    EXPECT_TRUE(QVSSLAVAILABLE(true, false));
    EXPECT_FALSE(IsBound());
    EXPECT_TRUE(QVSSLAVAILABLE());
    __SSLCLOSE();
    EXPECT_FALSE(QVSSLAVAILABLE());
  });
  // A failed first query counts as well: with the library back, the answer stays false and no
  // second error is raised.
  InNewProcess([&] {
    SetLibraryMissing("LIBEAY32.DLL");
    EXPECT_FALSE(QVSSLAVAILABLE());
    SetLibraryMissing("LIBEAY32.DLL", false);
    EXPECT_FALSE(QVSSLAVAILABLE());
    EXPECT_EQ(recorder_.errors.size(), 1U);
  });
}

TEST_F(SslLibrary, UnusableLibraryRaises750) {
  InNewProcess([&] {
    // After OPENSSL_cleanup, OpenSSL can't be initialised again in this process. The libraries
    // still load, so this reaches the 750 error and not the loading error 700.
    OPENSSL_cleanup();
    EXPECT_FALSE(__SSLINIT());
    EXPECT_FALSE(IsBound());
    ASSERT_EQ(recorder_.errors.size(), 1U);
    EXPECT_EQ(recorder_.errors[0].subCode, 750);
    EXPECT_EQ(recorder_.errors[0].operation, "SSLInit");
  });
}

TEST_F(SslLibrary, OpenSslOutlivesTheExitHandlers) {
  InNewProcess([] {
    // Registered first, so it runs after any handler of OpenSSL's.
    ASSERT_EQ(std::atexit([] {
                if (OPENSSL_init_ssl(0, nullptr) != 1) std::_Exit(2);
              }),
              0);
    QVSSLCONTEXT().New();
  });
}

TEST_F(SslLibrary, EachThreadReadsItsOwnErrors) {
  const auto context = QVSSLCONTEXT().New();
  ASSERT_FALSE(context->SetCipherList("no-such-cipher"));
  // OpenSSL keeps one error queue per thread, so a new thread sees 0 while the cipher error still
  // waits in this one.
  std::jthread([] { EXPECT_EQ(QVSSLGETLASTERROR(), 0); }).join();
  const std::int64_t code = QVSSLGETLASTERROR();
  EXPECT_THAT(QVSSLGETERRORSTRING(code), HasSubstr("no cipher match"));
  EXPECT_THAT(QVSOCKETERRORTEXT(code, true), HasSubstr("no cipher match"));

  ASSERT_FALSE(context->UsePrivateKeyFile("missing.pem"));
  EXPECT_THAT(QVSSLGETERRORSTRING(), HasSubstr("system library"));
  QVSSLFREEERRORQUEUE();
  EXPECT_EQ(QVSSLGETLASTERROR(), 0);

  __SSLCLOSE();
  // The same code that gave "no cipher match" now gives only its number, because the texts went
  // with the binding.
  EXPECT_THAT(QVSOCKETERRORTEXT(code, true), StartsWith("Error code ("));
  EXPECT_THAT(
      qvSSLContext::Version(),
      testing::ElementsAre(StartsWith("OpenSSL 3"), "not available", StartsWith("compiler: "),
                           StartsWith("built on: "), StartsWith("platform: "), StartsWith("OPENSSLDIR: ")));
}

}  // namespace
}  // namespace quorvel
