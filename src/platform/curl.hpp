#pragma once

#include <curl/curl.h>

#include <memory>
#include <span>
#include <string>

#include "platform/tls_watch.hpp"

namespace quorvel::platform {

/// libcurl, which is loaded at run time: its functions, and its global state for as long as this lives.
class Curl {
 public:
  /// `functions` are the addresses of `InternetFunctionNames()`.
  Curl(std::span<void* const> functions, WatchHandshakes watch);
  ~Curl();
  Curl(const Curl&) = delete;
  Curl& operator=(const Curl&) = delete;

  /// False if a function is missing or the library failed to start.
  bool Started() const { return started_; }

  /// "scheme://host:port" of an HTTP or HTTPS URL; "" for any other text.
  std::string OriginOf(const std::string& url) const;

  decltype(&curl_global_init) globalInit = nullptr;
  decltype(&curl_global_cleanup) globalCleanup = nullptr;
  decltype(&curl_version_info) versionInfo = nullptr;
  decltype(&curl_free) freeText = nullptr;
  decltype(&curl_easy_init) easyInit = nullptr;
  decltype(&curl_easy_cleanup) easyCleanup = nullptr;
  decltype(&curl_easy_setopt) easySetopt = nullptr;
  decltype(&curl_easy_getinfo) easyGetinfo = nullptr;
  decltype(&curl_easy_pause) easyPause = nullptr;
  decltype(&curl_multi_init) multiInit = nullptr;
  decltype(&curl_multi_cleanup) multiCleanup = nullptr;
  decltype(&curl_multi_add_handle) multiAddHandle = nullptr;
  decltype(&curl_multi_remove_handle) multiRemoveHandle = nullptr;
  decltype(&curl_multi_perform) multiPerform = nullptr;
  decltype(&curl_multi_poll) multiPoll = nullptr;
  decltype(&curl_multi_info_read) multiInfoRead = nullptr;
  decltype(&curl_slist_append) slistAppend = nullptr;
  decltype(&curl_slist_free_all) slistFreeAll = nullptr;
  decltype(&curl_url) urlInit = nullptr;
  decltype(&curl_url_cleanup) urlCleanup = nullptr;
  decltype(&curl_url_set) urlSet = nullptr;
  decltype(&curl_url_get) urlGet = nullptr;

  /// Null if libcurl stands on another TLS library than ours. It then refuses every faulty certificate.
  WatchHandshakes watchHandshakes = nullptr;

 private:
  bool started_ = false;
};

/// Owns an object of libcurl.
template <class T, class Result = void>
using CurlOwner = std::unique_ptr<T, Result (*)(T*)>;

}  // namespace quorvel::platform
