/*
 * Flashes a message for about a second and finds a window handle to use as a parent. In a
 * graphical application the text is split into lines, a dialog is sized from estimates, and the
 * lines are then laid out in the client area that the dialog reports. In other applications the
 * text goes to the interface's alert, with semicolons for line ends.
 */
#include "quorvel/foundation/window.hpp"

#include <algorithm>
#include <vector>

#include "quorvel/host/clock.hpp"
#include "quorvel/host/text.hpp"

namespace quorvel {
namespace {

// In pixels.
constexpr int margin = 10;
constexpr int characterWidth = 7;
constexpr int nominalLineHeight = 14;
constexpr int frameHeight = 33;
constexpr int leastWidth = 150;

constexpr int borderStyle = 9;
constexpr int background = 6;
constexpr Hundredths showTime = 100;

using Lines = std::vector<std::string_view>;

// A dialog that fits `lines`, in the middle of `owner`.
XbpDialog::Settings DialogFor(const Lines& lines, const AppWindow& owner) {
  // There must be at least one line, since the maximum of an empty range is undefined; `__FLASH`
  // returns early for an empty text.
  const auto longest = static_cast<int>(std::ranges::max(lines, {}, &std::string_view::size).size());
  // Two lines of at most 30 characters give a width of 30 * 7 + 20 = 230 and a height of 2 * 14 +
  // 20 + 33 = 81.
  const Extent size{std::max(longest * characterWidth + 2 * margin, leastWidth),
                    static_cast<int>(lines.size()) * nominalLineHeight + 2 * margin + frameHeight};
  return {.parent = owner.handle,
          .position = {std::max((owner.size.width - size.width) / 2, 0),
                       std::max((owner.size.height - size.height) / 2, 0)},
          .size = size,
          .border = borderStyle,
          .moveWithOwner = true,
          .sysMenu = false,
          .titleBar = true,
          .background = background};
}

void AddLines(XbpDialog& dialog, const Lines& lines) {
  const Extent client = dialog.ClientSize();
  const int usableHeight = client.height - 2 * margin;
  const int lineHeight = std::max(1, usableHeight / static_cast<int>(lines.size()));
  // Positions count up from the bottom edge, so the first line gets the highest one. With a client
  // height of 48 and two lines, `bottom` starts at 38 and the lines go to 24 and 10.
  int bottom = usableHeight + margin;
  for (const std::string_view line : lines) {
    bottom -= lineHeight;
    dialog.Add({{margin, bottom}, {client.width - margin, lineHeight}, background, std::string(line)});
  }
}

WindowHandle FindParentWindow() {
  const auto ui = CurrentUserInterface();
  const auto window = ui->Window();
  return window && ui->AppType() == ApplicationType::Gui ? window->handle : desktopWindow;
}

}  // namespace

void __FLASH(std::string_view text, std::string_view title) {
  const auto ui = CurrentUserInterface();
  const auto window = ui->Window();
  if (!window || text.empty()) return;
  if (ui->AppType() != ApplicationType::Gui) {
    ui->Alert(text::Replace(text, text::crlf, ";"));
    return;
  }

  const Lines lines = text::Split(text, text::crlf);
  XbpDialog::Settings settings = DialogFor(lines, *window);
  settings.title = title;
  settings.font = ui->MessageFont();
  const auto dialog = ui->CreateDialog(settings);
  if (!dialog) return;
  AddLines(*dialog, lines);
  dialog->Show();
  Sleep(showTime);
}

WindowHandle QVWINDOWHANDLE(std::optional<WindowHandle> handle) {
  if (handle) return *handle;
  // Looked up once, on the first call without a handle; later calls get the same window.
  static const WindowHandle parent = FindParentWindow();
  return parent;
}

}  // namespace quorvel
