/*
 * Tests for the tray: the seven-entry menu, the icon spec, and how clicks and menu ids are
 * handled. TrayFixture builds the menu the way setup does and hands its install entry to an
 * Updates object managed by the app. It then creates the icon and a hidden main window, and clears
 * the log so tests see only the calls their event causes. Handlers are driven by calling the
 * on_click and on_menu callbacks stored in the tray spec.
 */
#include <gtest/gtest.h>

#include "lib/app/main_window.hpp"
#include "lib/tray/tray_menu.hpp"
#include "lib/updates/updates.hpp"
#include "support/app_fixture.hpp"

namespace corvel::testing {
namespace {

using platform::ButtonState;
using platform::MenuEntryKind;
using platform::MouseButton;
using platform::TrayEvent;

// The tray as the setup step builds it, plus a hidden main window.
struct TrayFixture : AppFixture {
  TrayFixture() {
    auto menu = tray::build_tray_menu(app);
    app.manage(std::make_unique<updates::Updates>(menu->install));
    EXPECT_TRUE(tray::create_tray_icon(app, *menu));
    EXPECT_TRUE(shell.create_window(app::main_window_settings("https://x/", false), {}));
    // main_window_settings with false yields a visible window, so it is hidden here to let tests
    // see whether a handler shows it.
    shell.find_window("main")->visible = false;
    shell.log.clear();
  }
  MemoryTray& tray() { return *shell.find_tray("main"); }
};

// Only the install entry starts disabled. The login mark is clear because the service starts
// unregistered.
TEST(TrayMenu, SevenEntriesInOrderWithTheirStates) {
  TrayFixture f;
  struct Row {
    MenuEntryKind kind;
    std::string id, label;
    bool enabled, checked;
  };
  const std::vector<Row> expected = {
      {MenuEntryKind::Item, "open", "Open Corvel", true, false},
      {MenuEntryKind::Separator, "", "", true, false},
      {MenuEntryKind::Check, "login", "Open at login", true, false},
      {MenuEntryKind::Item, "check", "Check for updates", true, false},
      {MenuEntryKind::Item, "install", "Restart to update", false, false},
      {MenuEntryKind::Separator, "", "", true, false},
      {MenuEntryKind::Item, "quit", "Quit Corvel", true, false},
  };
  auto entries = f.shell.tray_menu_entries();
  ASSERT_EQ(entries.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    auto state = entries[i]->state();
    EXPECT_EQ(state.kind, expected[i].kind) << i;
    EXPECT_EQ(state.id, expected[i].id) << i;
    EXPECT_EQ(state.label, expected[i].label) << i;
    EXPECT_EQ(state.enabled, expected[i].enabled) << i;
    EXPECT_EQ(state.checked, expected[i].checked) << i;
  }
}

// The mark matches the queried registration, and a failing query leaves it clear even when
// registered.
TEST(TrayMenu, LoginCheckFollowsTheServiceAndIsClearWhenItFails) {
  for (auto [registered, failing, checked] :
       {std::tuple{true, false, true}, {false, false, false}, {true, true, false}}) {
    AppFixture f;
    f.shell.login().registered = registered;
    if (failing) f.shell.fail("login.query");
    ASSERT_TRUE(tray::build_tray_menu(f.app));
    EXPECT_EQ(f.shell.menu_entry("login")->state().checked, checked);
  }
}

// The image is 64 by 64 with four bytes per pixel. A menu is attached but not opened by a left
// click.
TEST(TrayIcon, MainIconWithImageTooltipAndNoLeftClickMenu) {
  TrayFixture f;
  const auto& spec = f.tray().spec;
  EXPECT_EQ(spec.id, "main");
  EXPECT_EQ(spec.tooltip, "Corvel");
  EXPECT_EQ(spec.image.width, 64u);
  EXPECT_EQ(spec.image.height, 64u);
  EXPECT_EQ(spec.image.pixels.size(), 64u * 64u * 4u);
  EXPECT_FALSE(spec.menu_on_left_click);
  EXPECT_TRUE(spec.menu);
}

// Only a single left-button click on release shows and focuses the window. Presses, other buttons,
// double clicks and hover events do nothing.
TEST(TrayClick, OnlyALeftReleaseShowsTheWindow) {
  struct Case {
    TrayEvent event;
    bool shows;
  };
  const std::vector<Case> cases = {
      {{TrayEvent::Kind::Click, MouseButton::Left, ButtonState::Up}, true},
      {{TrayEvent::Kind::Click, MouseButton::Left, ButtonState::Down}, false},
      {{TrayEvent::Kind::Click, MouseButton::Right, ButtonState::Up}, false},
      {{TrayEvent::Kind::Click, MouseButton::Middle, ButtonState::Up}, false},
      {{TrayEvent::Kind::DoubleClick, MouseButton::Left, ButtonState::Up}, false},
      {{TrayEvent::Kind::Enter}, false},
      {{TrayEvent::Kind::Move}, false},
      {{TrayEvent::Kind::Leave}, false},
  };
  for (const auto& c : cases) {
    TrayFixture f;
    f.tray().spec.on_click(c.event);
    EXPECT_EQ(f.shell.find_window("main")->visible, c.shows);
    EXPECT_EQ(f.shell.log.matching("window.focus").size(), c.shows ? 1u : 0u);
  }
}

TEST(TrayMenuHandler, OpenShowsTheWindow) {
  TrayFixture f;
  f.tray().spec.on_menu("open");
  EXPECT_TRUE(f.shell.find_window("main")->visible);
}

TEST(TrayMenuHandler, LoginTogglesTheRegistrationAndTheMark) {
  TrayFixture f;
  f.tray().spec.on_menu("login");
  EXPECT_TRUE(f.shell.login().registered);
  EXPECT_TRUE(f.shell.menu_entry("login")->state().checked);
}

// The check runs as a spawned task, so no notice appears until the queued tasks run; then the
// failed check shows one notice.
TEST(TrayMenuHandler, CheckSpawnsAManualCheckWithoutWaiting) {
  TrayFixture f;
  f.tray().spec.on_menu("check");
  EXPECT_EQ(f.shell.pending_tasks(), 1u);
  EXPECT_TRUE(f.shell.notices().shown().empty());
  f.shell.run_tasks();  // the test's update service cannot even be set up
  ASSERT_EQ(f.shell.notices().shown().size(), 1u);
  EXPECT_EQ(f.shell.notices().shown()[0].title, "Couldn't check for updates");
}

// With no update pending, install neither restarts nor shows a notice.
TEST(TrayMenuHandler, InstallWithNothingPendingDoesNothing) {
  TrayFixture f;
  f.tray().spec.on_menu("install");
  EXPECT_EQ(f.shell.restarts, 0);
  EXPECT_TRUE(f.shell.notices().shown().empty());
}

// Ids must match exactly, so different case, trailing spaces and the empty id make no shell call.
// Only "quit" exits, with status 0.
TEST(TrayMenuHandler, QuitExitsWithZeroAndUnknownIdsDoNothing) {
  TrayFixture f;
  for (const char* id : {"", "Quit", "OPEN", "quit "}) f.tray().spec.on_menu(id);
  EXPECT_TRUE(f.shell.log.lines().empty());
  f.tray().spec.on_menu("quit");
  EXPECT_EQ(f.shell.exit_status, 0);
}

}  // namespace
}  // namespace corvel::testing
