// What belongs to the socket class as a whole: the binding of the system's library, and the registry.

#include "net/socket_class.hpp"

#include <unordered_map>
#include <utility>

#include "quorvel/foundation/error_log.hpp"
#include "quorvel/foundation/errors.hpp"
#include "quorvel/foundation/version.hpp"
#include "quorvel/host/dll.hpp"
#include "quorvel/host/text.hpp"
#include "quorvel/net/socket.hpp"

#include "platform/immortal.hpp"
#include "platform/system.hpp"

namespace quorvel {
namespace {

constexpr int startAttempts = 5;
// Five attempts have four pauses between them, 160 hundredths of a second in all.
constexpr Hundredths startPause = 40;

// Stays true once set, even after `DllUnload`, so `initClass` loads the library at most once.
// `started`, in contrast, follows each start and cleanup.
std::atomic<bool> initialized = false;
std::atomic<bool> started = false;

struct WinSockVersion {
  int major = 0;
  int minor = 0;

  // The low byte is the major version: 0x0102 gives 2.1.
  static WinSockVersion FromWord(int word) { return {word & 0xFF, word >> 8 & 0xFF}; }
  // Compares in the order of the fields, major before minor, so 1.1 is older than 2.0.
  auto operator<=>(const WinSockVersion&) const = default;
};

constexpr WinSockVersion oldestVersion{1, 0};
constexpr WinSockVersion newestVersion{2, 2};

// `changing` is recursive because `DllLoad` holds it while calling `DllUnload`. The version and
// the name have a mutex of their own, so they can be read while a load or the closing of sockets
// is under way.
struct Binding {
  std::recursive_mutex changing;  // held while sockets are closed, and taken by no socket
  Dll library;

  std::mutex textsMutex;
  WinSockVersion version;  // 0.0 until the first start
  std::string localName;
};

Binding& TheBinding() {
  static const Immortal<Binding> binding;
  return *binding;
}

struct Registry {
  std::mutex mutex;
  // Weak pointers, so that being registered keeps no socket alive. The address is the key because
  // a destructor, which can no longer get a shared pointer, has to find its entry too.
  std::unordered_map<const qvSocket*, std::weak_ptr<qvSocket>> sockets;
};

Registry& TheRegistry() {
  static const Immortal<Registry> registry;
  return *registry;
}

WinSockVersion VersionInUse() {
  const std::lock_guard lock(TheBinding().textsMutex);
  return TheBinding().version;
}

// Agrees on a version and lets sockets be opened. Returns an error or 0.
int StartUp(WinSockVersion wanted) {
  if (wanted < oldestVersion) return WSAVERNOTSUPPORTED;
  Binding& binding = TheBinding();
  const std::lock_guard lock(binding.textsMutex);
  // A request for 3.0 gets 2.2, while 1.1 stays 1.1.
  binding.version = std::min(wanted, newestVersion);
  // If the system gives no name, the one from an earlier start is kept.
  if (std::string name = platform::HostName(); !name.empty()) binding.localName = std::move(name);
  started = true;
  return 0;
}

void RaiseStartFailure(int error, std::string_view operation) {
  __RAISEERROR(error, "Unable to initialize WinSock: " + QVSOCKETERRORTEXT(error), operation);
}

// Lets no more sockets be opened, and closes those that are registered.
void CleanUp() {
  // Cleared first, because `Open` checks it: a `Closing` callback below can then no longer open a
  // socket.
  started = false;
  std::unique_lock lock(TheRegistry().mutex);
  // The entries are moved out and the mutex freed before anything is closed. `Close` runs
  // callbacks, and a socket that is destroyed takes this same mutex in `RemoveInstance`, which
  // would deadlock. A socket that opens again later is registered anew by `Open`.
  const auto sockets = std::exchange(TheRegistry().sockets, {});
  lock.unlock();
  for (const auto& entry : sockets) {
    if (const auto socket = entry.second.lock()) socket->Close();
  }
}

}  // namespace

bool detail::SocketLibraryStarted() { return started; }

bool __ISINITIALIZED(bool set) {
  if (set) initialized = true;
  return initialized;
}

void qvSocket::initClass(std::string_view dllName, int version) {
  // The exchange lets just one of several simultaneous callers load the library; the others return
  // without waiting for it.
  if (!initialized.exchange(true)) DllLoad(dllName, version);
}

bool qvSocket::DllLoad(std::string_view dllName, int version) {
  Binding& binding = TheBinding();
  const std::lock_guard lock(binding.changing);
  // Closes the registered sockets of the former binding, and does so even if the load that follows
  // fails.
  DllUnload();

  int error = 0;
  for (int attempt = 0; attempt < startAttempts; ++attempt) {
    if (attempt > 0) Sleep(startPause);
    Dll library = Dll::Load(dllName);
    // Only a failed start is tried again; a library that cannot be loaded ends the call at once.
    if (!library) {
      __RAISEERROR(LibraryError::DllLoad, text::Concat("Unable to load ", dllName), "DllLoad");
      return false;
    }
    error = StartUp(WinSockVersion::FromWord(version));
    if (error == 0) {
      binding.library = std::move(library);
      return true;
    }
  }
  RaiseStartFailure(error, "DllLoad");
  return false;
}

bool qvSocket::DllUnload() {
  Binding& binding = TheBinding();
  const std::lock_guard lock(binding.changing);
  // Without a library no cleanup takes place, so a second unload closes nothing.
  if (binding.library) {
    CleanUp();
    binding.library.Unload();
  }
  return true;
}

// Closes the registered sockets but keeps the library. The new start asks for the version in use
// or the default, whichever is newer. Without a library the sockets are closed all the same, and
// the call fails.
bool qvSocket::DllReset() {
  Binding& binding = TheBinding();
  const std::lock_guard lock(binding.changing);
  CleanUp();
  const int error = binding.library
                        ? StartUp(std::max(VersionInUse(), WinSockVersion::FromWord(defaultDllVersion)))
                        : WSANOTINITIALISED;
  if (error != 0) RaiseStartFailure(error, "DllReset");
  return error == 0;
}

void qvSocket::Register() {
  isFree = false;
  const auto self = SharedFrom(this);
  // A socket under construction has no owner yet; `Created` registers it later.
  if (!self) return;
  const std::lock_guard lock(TheRegistry().mutex);
  // Leaves an existing entry alone, so a socket may register repeatedly.
  TheRegistry().sockets.try_emplace(this, self);
}

void qvSocket::RemoveInstance(const qvSocket& socket) {
  const std::lock_guard lock(TheRegistry().mutex);
  TheRegistry().sockets.erase(&socket);
}

std::string qvSocket::Version() { return std::string(__GETVERSION(VersionField::ProductVersion)); }
std::string qvSocket::Copyright() { return std::string(__GETVERSION(VersionField::LegalNotice)); }

std::string qvSocket::DllVersion() {
  const auto [major, minor] = VersionInUse();
  // A major version of 0 means that there has been no successful start.
  return major == 0 ? "" : text::Concat(std::to_string(major), ".", std::to_string(minor));
}

std::string qvSocket::DllDescription() { return VersionInUse().major == 0 ? "" : "POSIX sockets"; }
std::string qvSocket::DllStatus() { return VersionInUse().major == 0 ? "" : "Running"; }

std::string qvSocket::LocalName() {
  const std::lock_guard lock(TheBinding().textsMutex);
  return TheBinding().localName;
}

std::string qvSocket::ErrorLogFile() { return quorvel::ErrorLogFile(); }
void qvSocket::ErrorLogFile(std::string_view fileName) { quorvel::ErrorLogFile(fileName); }

}  // namespace quorvel
