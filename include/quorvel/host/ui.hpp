#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

// The library draws nothing itself. An application that wants its messages and questions shown implements
// `UserInterface`; without one, nothing is shown and every question is declined.

namespace quorvel {

/// A window, as the application's toolkit numbers it.
using WindowHandle = std::uintptr_t;

/// The parent of dialogs in an application that has no window.
inline constexpr WindowHandle desktopWindow = 0x10000;

/// Whether messages are shown as alerts or in dialogs.
enum class ApplicationType { Text = 2, Gui = 3 };

/// In pixels, from the bottom left corner of the parent.
struct Position {
  int x = 0;
  int y = 0;
  bool operator==(const Position&) const = default;
};

/// In pixels.
struct Extent {
  int width = 0;
  int height = 0;
  bool operator==(const Extent&) const = default;
};

/// The application's main window, or its console.
struct AppWindow {
  WindowHandle handle = 0;
  Extent size;
};

/// A line of text in a dialog's drawing area.
struct XbpStatic {
  Position position;
  Extent size;
  int background = 0;  ///< An index into the toolkit's palette.
  std::string caption;
};

/// A window that is not modal. It is hidden until `Show`, and goes when the object does.
class XbpDialog {
 public:
  struct Settings {
    WindowHandle parent = 0;
    Position position;
    Extent size;
    std::string title;
    int border = 0;  ///< The toolkit's border style.
    bool moveWithOwner = false;
    bool sysMenu = true;
    bool titleBar = true;
    int background = 0;  ///< Of the drawing area: an index into the toolkit's palette.
    std::string font;    ///< Of the drawing area.
  };

  virtual ~XbpDialog() = default;

  /// The size of the drawing area.
  virtual Extent ClientSize() const = 0;
  virtual void Add(const XbpStatic& line) = 0;
  virtual void Show() = 0;
};

/// A request of `qvWinInet` that cannot go on without the user.
struct InternetProblem {
  WindowHandle parent = 0;
  int errorCode =
      0;  ///< The transport's error, such as 12045 for an unknown authority; 0 if it got an answer.
  int statusCode = 0;  ///< Of that answer: 401 if the server wants credentials, 407 if the proxy does.
  std::string host;
};

/// The user's wish to go on: to accept the certificate, or to try again with these credentials.
struct InternetAnswer {
  std::string user;
  std::string password;
};

/// What an application shows for the library. Any thread may call it, and several at once.
class UserInterface {
 public:
  virtual ~UserInterface() = default;

  virtual ApplicationType AppType() { return ApplicationType::Text; }

  /// Without a window, the library shows no message.
  virtual std::optional<AppWindow> Window() { return std::nullopt; }

  /// The name of the font for messages.
  virtual std::string MessageFont() { return {}; }

  /// For a GUI application. Null if the dialog cannot be made.
  virtual std::unique_ptr<XbpDialog> CreateDialog(const XbpDialog::Settings& /*settings*/) { return nullptr; }

  /// For a text application: shows `text`, whose lines are separated by ";", until the user answers.
  virtual void Alert(std::string_view /*text*/) {}

  /// Asks the user. Nothing declines, and leaves the request's outcome as it is.
  virtual std::optional<InternetAnswer> InternetErrorDlg(const InternetProblem& /*problem*/) {
    return std::nullopt;
  }
};

/// Installs the application's interface; null takes it away. Thread-safe.
void SetUserInterface(std::shared_ptr<UserInterface> ui);

/// The application's interface, or else one that shows nothing; never null. Thread-safe.
std::shared_ptr<UserInterface> CurrentUserInterface();

}  // namespace quorvel
