#pragma once

namespace quorvel {

/// Starts the library. Runs when it is loaded.
void QVSOCKETINIT();

/// Releases what was bound, except zlib, and reports no error. Runs when the process exits.
void QVSOCKETEXIT();

}  // namespace quorvel
