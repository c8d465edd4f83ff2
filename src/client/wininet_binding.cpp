#include "client/wininet_binding.hpp"

#include <mutex>

#include "quorvel/client/wininet.hpp"
#include "quorvel/foundation/binder.hpp"

#include "net/foreign_tls.hpp"
#include "platform/immortal.hpp"

namespace quorvel {
namespace {

// The service, and the library that must outlive it.
struct Binding {
  Dll library;
  platform::ServiceHandle service;
};

platform::ServiceHandle Load() {
  const auto binding = std::make_shared<Binding>();
  std::vector<CallTemplate> templates;
  if (!__DLLLOAD("WININET.DLL", platform::InternetFunctionNames(), templates, binding->library)) {
    return nullptr;
  }

  std::vector<void*> functions;
  functions.reserve(templates.size());
  for (const CallTemplate& function : templates) functions.push_back(function.As<void>());
  binding->service = platform::InternetStart(functions, detail::WatchHandshakes);
  return binding->service ? platform::ServiceHandle(binding, binding->service.get()) : nullptr;
}

struct Module {
  std::recursive_mutex mutex;  // The error block runs under it.
  platform::ServiceHandle service;
};

Module& TheModule() {
  static Immortal<Module> module;
  return *module;
}

}  // namespace

platform::ServiceHandle detail::BindInternetService() {
  const std::lock_guard lock(TheModule().mutex);
  if (!TheModule().service) TheModule().service = Load();
  return TheModule().service;
}

void __WININETCLOSE() {
  const std::lock_guard lock(TheModule().mutex);
  TheModule().service.reset();
}

void qvWinInet::initClass() { detail::BindInternetService(); }

std::optional<std::string> qvWinInet::DllVersion() {
  const std::lock_guard lock(TheModule().mutex);
  if (!TheModule().service) return std::nullopt;
  return platform::InternetVersion(*TheModule().service);
}

}  // namespace quorvel
