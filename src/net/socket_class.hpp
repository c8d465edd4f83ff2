#pragma once

namespace quorvel::detail {

/// True from `qvSocket::DllLoad` until `qvSocket::DllUnload`.
bool SocketLibraryStarted();

}  // namespace quorvel::detail
