/*
 * Tests for the "Open at login" tray entry. They cover the first-run step, which registers the app
 * once and records that in a marker file in the configuration folder, and the toggle, which flips
 * the registration. LoginFixture gives each test a check entry with id "login" and a configuration
 * folder that does not exist yet. It also clears the shell log, so assertions see only the calls
 * made by the code under test.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "lib/tray/login_item.hpp"
#include "support/app_fixture.hpp"

namespace corvel::testing {
namespace {

namespace fs = std::filesystem;

struct LoginFixture : AppFixture {
  LoginFixture() {
    login = *shell.create_menu_entry({platform::MenuEntryKind::Check, "login", "Open at login"});
    // The folder sits two levels under the temp directory and is absent, so first_run_login_item
    // must create it before writing the marker.
    shell.config_folder = temp.path() / "nested" / "example.corvel.app.desktop";
    // Drops the menu-entry creation from the log.
    shell.log.clear();
  }
  fs::path marker() const { return *shell.config_folder / "login-item-set"; }
  bool checked() { return shell.menu_entry("login")->state().checked; }

  TempFolder temp;
  platform::MenuItemPtr login;
};

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream out;
  out << in.rdbuf();
  return out.str();
}

// The marker holds "1". Once it exists, later runs make no shell calls at all, even though the
// service now reports unregistered.
TEST(FirstRun, RegistersOnceAndWritesTheMarker) {
  LoginFixture f;
  tray::first_run_login_item(f.app, *f.login);
  EXPECT_TRUE(f.shell.login().registered);
  EXPECT_TRUE(f.checked());
  EXPECT_EQ(read_file(f.marker()), "1");

  // Later starts never register again, even after the user turned it off.
  f.shell.login().registered = false;
  f.shell.log.clear();
  tray::first_run_login_item(f.app, *f.login);
  EXPECT_TRUE(f.shell.log.lines().empty());

  fs::remove(f.marker());  // deleting the marker brings the first run back
  tray::first_run_login_item(f.app, *f.login);
  EXPECT_TRUE(f.shell.login().registered);
}

// Without a configuration folder the step makes no shell call, not even a query.
TEST(FirstRun, NoConfigurationFolderDoesNothing) {
  LoginFixture f;
  f.shell.config_folder.reset();
  tray::first_run_login_item(f.app, *f.login);
  EXPECT_TRUE(f.shell.log.lines().empty());
}

// A file called "nested" blocks creating the folder, so no marker can be written and each start
// registers again: two starts give two register calls.
TEST(FirstRun, FolderThatCannotBeCreatedRegistersEveryStart) {
  LoginFixture f;
  f.temp.touch("nested");  // a file where the folder's parent should be
  for (int start = 0; start < 2; ++start) {
    f.shell.login().registered = false;
    tray::first_run_login_item(f.app, *f.login);
    EXPECT_TRUE(f.shell.login().registered);
  }
  EXPECT_EQ(f.shell.log.matching("login.register").size(), 2u);
}

// A failed registration leaves the mark clear, because the mark follows what the service reports.
// The marker is still written, so the next run does not try again.
TEST(FirstRun, FailedRegistrationStillWritesTheMarkerAndTheMarkFollowsTheService) {
  LoginFixture f;
  f.shell.fail("login.register");
  tray::first_run_login_item(f.app, *f.login);
  EXPECT_FALSE(f.checked());
  EXPECT_TRUE(fs::exists(f.marker()));
  f.shell.log.clear();
  tray::first_run_login_item(f.app, *f.login);
  EXPECT_TRUE(f.shell.log.matching("login.register").empty());
}

// When the service cannot be queried, the mark is set to the intended state, which is checked.
TEST(FirstRun, UnansweredQuestionSetsTheMarkToTheAim) {
  LoginFixture f;
  f.shell.fail("login.query");
  tray::first_run_login_item(f.app, *f.login);
  EXPECT_TRUE(f.checked());
}

// Starting unregistered, the first toggle registers and the second unregisters, and the mark
// follows each time.
TEST(Toggle, FlipsTheRegistrationAndTwiceReturns) {
  LoginFixture f;
  tray::toggle_login_item(f.app, *f.login);
  EXPECT_TRUE(f.shell.login().registered);
  EXPECT_TRUE(f.checked());
  tray::toggle_login_item(f.app, *f.login);
  EXPECT_FALSE(f.shell.login().registered);
  EXPECT_FALSE(f.checked());
}

// No failure shows a notice. With a working query the mark shows the re-read state. With a failing
// query, both starting states end checked. A failing set_checked leaves the mark at its old, clear
// value.
TEST(Toggle, FailuresAreSilentAndTheMarkShowsTheOutcome) {
  struct Case {
    bool registered;
    const char* failing;
    bool mark;
  };
  const std::vector<Case> cases = {
      {false, "login.register", false},  // the re-read shows it is still off
      {true, "login.unregister", true},
      {false, "login.query", true},      // unknown: register, and keep the aim
      {true, "login.query", true},
      {false, "menu.set_checked", false},
  };
  for (const auto& c : cases) {
    LoginFixture f;
    f.shell.login().registered = c.registered;
    f.shell.fail(c.failing);
    tray::toggle_login_item(f.app, *f.login);
    EXPECT_EQ(f.checked(), c.mark) << c.failing;
    EXPECT_TRUE(f.shell.notices().shown().empty());
  }
}

}  // namespace
}  // namespace corvel::testing
