#pragma once

#include <optional>
#include <string_view>

#include "quorvel/host/ui.hpp"

namespace quorvel {

/// Shows `text`, whose lines end with CR LF, through the application's `UserInterface`: for one second in a
/// dialog of a GUI application, otherwise as an alert. Blocks meanwhile. Shows nothing for an empty text, or
/// if the application has no window.
void __FLASH(std::string_view text, std::string_view title);

/// A parent for dialogs: `handle` if there is one; otherwise the window of a GUI application, or else
/// `desktopWindow`, as the first such call found it. Thread-safe.
WindowHandle QVWINDOWHANDLE(std::optional<WindowHandle> handle = {});

}  // namespace quorvel
