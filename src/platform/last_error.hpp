#pragma once

namespace quorvel::platform {

/// The code of the calling thread's last failed system operation. Unlike `errno`, it changes only when the
/// library sets it.
int LastError();
void SetLastError(int code);

}  // namespace quorvel::platform
