#include "quorvel/foundation/window.hpp"

#include <gmock/gmock.h>

#include "quorvel/foundation/error_log.hpp"
#include "quorvel/host/clock.hpp"

#include "support/alone.hpp"
#include "support/files.hpp"

namespace quorvel {
namespace {

using testing::ElementsAre;
using testing::FieldsAre;

// Plays the application's user interface, and keeps what it was asked to show.
struct Screen : UserInterface {
  struct Dialog : XbpDialog {
    explicit Dialog(Screen& owner) : screen(owner) {}
    ~Dialog() override { screen.shownFor = TickCount() - shownAt; }

    Extent ClientSize() const override { return {140, 51}; }
    void Add(const XbpStatic& line) override { screen.lines.push_back(line); }
    void Show() override { shownAt = TickCount(); }

    Screen& screen;
    Milliseconds shownAt = TickCount() + 1'000'000;
  };

  ApplicationType AppType() override { return type; }
  std::optional<AppWindow> Window() override { return window; }
  std::string MessageFont() override { return "8.Sans"; }
  void Alert(std::string_view text) override { alerts.emplace_back(text); }
  std::unique_ptr<XbpDialog> CreateDialog(const XbpDialog::Settings& settings) override {
    dialogs.push_back(settings);
    return showsDialogs ? std::make_unique<Dialog>(*this) : nullptr;
  }

  ApplicationType type = ApplicationType::Gui;
  std::optional<AppWindow> window = AppWindow{77, {801, 600}};
  bool showsDialogs = true;

  std::vector<XbpDialog::Settings> dialogs;
  std::vector<XbpStatic> lines;
  std::vector<std::string> alerts;
  Milliseconds shownFor = 0;
};

class Window : public testing::Test {
 protected:
  Window() { SetUserInterface(screen); }
  ~Window() override { SetUserInterface(nullptr); }

  std::shared_ptr<Screen> screen = std::make_shared<Screen>();
};

TEST_F(Window, FlashLaysOutADialogAndShowsItForASecond) {
  __FLASH("first\r\n\r\nthird\r\n", "title");
  EXPECT_THAT(screen->dialogs, ElementsAre(FieldsAre(77U, Position{325, 252}, Extent{150, 95}, "title", 9,
                                                     true, false, true, 6, "8.Sans")));
  EXPECT_THAT(screen->lines, ElementsAre(FieldsAre(Position{10, 31}, Extent{130, 10}, 6, "first"),
                                         FieldsAre(Position{10, 21}, Extent{130, 10}, 6, ""),
                                         FieldsAre(Position{10, 11}, Extent{130, 10}, 6, "third")));
  EXPECT_GE(screen->shownFor, 1000);
}

TEST_F(Window, TheLogDisplaysItsErrorUnderItsFileName) {
  const test::TempDir dir;
  screen->showsDialogs = false;
  QVERRORLOG("not shown", 0, false, dir / "log");
  QVERRORLOG(std::string(200, 'x'), 0, false, dir / "log", true, false);
  ASSERT_EQ(screen->dialogs.size(), 1U);
  EXPECT_EQ(screen->dialogs[0].title, dir / "log");
  EXPECT_EQ(screen->dialogs[0].size, (Extent{1420, 67}));
  EXPECT_EQ(screen->dialogs[0].position.x, 0);
}

TEST_F(Window, FlashAlertsInTextModeAndNeedsAWindow) {
  __FLASH("", "title");
  screen->type = ApplicationType::Text;
  __FLASH("one\r\ntwo", "title");
  screen->window.reset();
  __FLASH("unseen", "title");
  EXPECT_THAT(screen->alerts, ElementsAre("one;two"));
  EXPECT_TRUE(screen->dialogs.empty());
}

TEST_F(Window, TheParentIsTheApplicationWindowOfTheFirstCall) {
  if (test::RanAlone()) return;
  EXPECT_EQ(QVWINDOWHANDLE(12345), 12345U);
  EXPECT_EQ(QVWINDOWHANDLE(), 77U);
  SetUserInterface(nullptr);
  EXPECT_EQ(QVWINDOWHANDLE(), 77U);
}

TEST_F(Window, TheParentOfATextApplicationIsTheDesktop) {
  if (test::RanAlone()) return;
  screen->type = ApplicationType::Text;
  EXPECT_EQ(QVWINDOWHANDLE(), desktopWindow);
}

}  // namespace
}  // namespace quorvel
