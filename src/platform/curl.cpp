#include "platform/curl.hpp"

#include <algorithm>
#include <array>
#include <string_view>
#include <type_traits>

#include "platform/internet.hpp"

namespace quorvel::platform {
namespace {

struct Import {
  std::string_view name;
  void (*bind)(Curl& curl, void* address);
};

template <auto member>
void Bind(Curl& curl, void* address) {
  curl.*member = reinterpret_cast<std::remove_reference_t<decltype(curl.*member)>>(address);
}

constexpr auto imports = std::to_array<Import>({
    {"curl_global_init", Bind<&Curl::globalInit>},
    {"curl_global_cleanup", Bind<&Curl::globalCleanup>},
    {"curl_version_info", Bind<&Curl::versionInfo>},
    {"curl_free", Bind<&Curl::freeText>},
    {"curl_easy_init", Bind<&Curl::easyInit>},
    {"curl_easy_cleanup", Bind<&Curl::easyCleanup>},
    {"curl_easy_setopt", Bind<&Curl::easySetopt>},
    {"curl_easy_getinfo", Bind<&Curl::easyGetinfo>},
    {"curl_easy_pause", Bind<&Curl::easyPause>},
    {"curl_multi_init", Bind<&Curl::multiInit>},
    {"curl_multi_cleanup", Bind<&Curl::multiCleanup>},
    {"curl_multi_add_handle", Bind<&Curl::multiAddHandle>},
    {"curl_multi_remove_handle", Bind<&Curl::multiRemoveHandle>},
    {"curl_multi_perform", Bind<&Curl::multiPerform>},
    {"curl_multi_poll", Bind<&Curl::multiPoll>},
    {"curl_multi_info_read", Bind<&Curl::multiInfoRead>},
    {"curl_slist_append", Bind<&Curl::slistAppend>},
    {"curl_slist_free_all", Bind<&Curl::slistFreeAll>},
    {"curl_url", Bind<&Curl::urlInit>},
    {"curl_url_cleanup", Bind<&Curl::urlCleanup>},
    {"curl_url_set", Bind<&Curl::urlSet>},
    {"curl_url_get", Bind<&Curl::urlGet>},
});

}  // namespace

std::vector<std::string_view> InternetFunctionNames() {
  std::vector<std::string_view> names(imports.size());
  std::ranges::transform(imports, names.begin(), &Import::name);
  return names;
}

Curl::Curl(std::span<void* const> functions, WatchHandshakes watch) {
  if (functions.size() != imports.size() || std::ranges::count(functions, nullptr) > 0) return;
  auto address = functions.begin();
  std::ranges::for_each(imports, [&](const Import& import) { import.bind(*this, *address++); });
  started_ = globalInit(CURL_GLOBAL_DEFAULT) == CURLE_OK;

  const char* tlsLibrary = versionInfo(CURLVERSION_NOW)->ssl_version;
  if (tlsLibrary && std::string_view(tlsLibrary).starts_with("OpenSSL/3.")) watchHandshakes = watch;
}

Curl::~Curl() {
  if (started_) globalCleanup();
}

std::string Curl::OriginOf(const std::string& url) const {
  const CurlOwner<CURLU> parsed(urlInit(), urlCleanup);
  if (!parsed || urlSet(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return {};

  const auto part = [&](CURLUPart which) {
    char* text = nullptr;
    urlGet(parsed.get(), which, &text, CURLU_DEFAULT_PORT);
    const CurlOwner<void> owner(text, freeText);
    return std::string(text ? text : "");
  };
  const std::string scheme = part(CURLUPART_SCHEME);
  if (scheme != "http" && scheme != "https") return {};
  return scheme + "://" + part(CURLUPART_HOST) + ':' + part(CURLUPART_PORT);
}

}  // namespace quorvel::platform
