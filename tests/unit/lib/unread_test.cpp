#include <gtest/gtest.h>

#include "lib/app/main_window.hpp"
#include "lib/tray/unread.hpp"
#include "support/app_fixture.hpp"

namespace corvel::testing {
namespace {

TEST(UnreadTooltip, CountsInPlainDecimal) {
  const std::vector<std::pair<std::uint32_t, std::string>> cases = {
      {0, "Corvel"},
      {1, "Corvel \u00b7 1 unread"},
      {12, "Corvel \u00b7 12 unread"},
      {4294967295u, "Corvel \u00b7 4294967295 unread"},
  };
  for (const auto& [count, text] : cases) EXPECT_EQ(tray::unread_tooltip(count), text);
}

struct UnreadFixture : AppFixture {
  explicit UnreadFixture(bool with_tray = true, bool with_window = true) {
    if (with_tray) {
      platform::TraySpec tray;
      tray.id = "main";
      tray.tooltip = "Corvel";
      EXPECT_TRUE(shell.create_tray(std::move(tray)));
    }
    if (with_window) {
      EXPECT_TRUE(shell.create_window(app::main_window_settings("https://x/", false), {}));
    }
    shell.log.clear();
  }
};

TEST(ApplyUnread, SetsTooltipAndBadgeAndRemovesThemAtZero) {
  UnreadFixture f;
  tray::apply_unread_count(f.app, 12);
  tray::apply_unread_count(f.app, 3);
  EXPECT_EQ(f.shell.find_tray("main")->tooltip(), "Corvel \u00b7 3 unread");
  auto& overlay = f.shell.find_window("main")->overlay;
  ASSERT_TRUE(overlay);
  EXPECT_EQ(overlay->width, 32u);
  EXPECT_EQ(overlay->height, 32u);

  tray::apply_unread_count(f.app, 0);
  EXPECT_EQ(f.shell.find_tray("main")->tooltip(), "Corvel");
  EXPECT_FALSE(f.shell.find_window("main")->overlay);
  EXPECT_EQ(f.shell.log.lines().back(), "window.set_overlay main none");
}

TEST(ApplyUnread, AppliedOnEveryCallEvenWhenUnchanged) {
  UnreadFixture f;
  tray::apply_unread_count(f.app, 0);
  tray::apply_unread_count(f.app, 0);
  EXPECT_EQ(f.shell.log.matching("tray.set_tooltip").size(), 2u);
  EXPECT_EQ(f.shell.log.matching("window.set_overlay").size(), 2u);
}

TEST(ApplyUnread, StepsAreIndependent) {
  UnreadFixture no_tray(false, true);
  tray::apply_unread_count(no_tray.app, 7);
  EXPECT_TRUE(no_tray.shell.find_window("main")->overlay);

  UnreadFixture no_window(true, false);
  tray::apply_unread_count(no_window.app, 7);
  EXPECT_EQ(no_window.shell.find_tray("main")->tooltip(), "Corvel \u00b7 7 unread");

  UnreadFixture failing;
  failing.shell.fail("tray.set_tooltip");
  tray::apply_unread_count(failing.app, 7);
  EXPECT_TRUE(failing.shell.find_window("main")->overlay);
}

TEST(ApplyUnread, HiddenWindowStillGetsTheBadge) {
  UnreadFixture f;
  f.shell.find_window("main")->visible = false;
  tray::apply_unread_count(f.app, 7);
  EXPECT_TRUE(f.shell.find_window("main")->overlay);
  EXPECT_FALSE(f.shell.find_window("main")->visible);
}

}  // namespace
}  // namespace corvel::testing
