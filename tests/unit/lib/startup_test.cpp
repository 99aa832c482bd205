/*
 * Tests for start-up. app::run registers services and handlers with the shell builder before
 * building and running, and app::setup builds the tray, main window, login item and update
 * schedule. The file also covers the helpers for the hidden-start flag, showing the main window
 * and refusing to close it. MemoryShellBuilder records registrations in order, and MemoryShell
 * logs each platform call with its kind as the first word, so most tests compare these logs.
 * Calling fail() on either one makes the named step return an error.
 */
#include <gtest/gtest.h>
#include <cctype>

#include "lib/app/main_window.hpp"
#include "lib/app/run.hpp"
#include "lib/app/setup.hpp"
#include "support/app_fixture.hpp"

namespace corvel::testing {
namespace {

using Lines = std::vector<std::string>;

// Services come first, then the three handlers, then build and run. Window state restores size,
// position, maximised, decorations and fullscreen but not visibility. The updater gets one
// endpoint ending in latest.json and passive install mode.
TEST(Run, RegistersServicesThenHandlersThenBuildsAndRuns) {
  MemoryShellBuilder builder;
  builder.shell.fail("tray.create");  // stop the setup early; only the order matters here
  app::run(builder, {"corvel"});
  EXPECT_EQ(builder.registrations.lines(),
            (Lines{"service.single_instance", "service.login_items --hidden",
                   "service.notifications", "service.url_opener", "service.process_control",
                   "service.updater", "service.window_state .window-state.json", "handler.invoke",
                   "handler.setup", "handler.window_event", "shell.build", "shell.run"}));
  const auto& state = builder.window_state_settings;
  EXPECT_TRUE(state.size && state.position && state.maximized && state.decorations &&
              state.fullscreen);
  EXPECT_FALSE(state.visible);
  EXPECT_EQ(builder.updater_settings.endpoints.size(), 1u);
  EXPECT_TRUE(builder.updater_settings.endpoints[0].ends_with("/downloads/desktop/latest.json"));
  EXPECT_EQ(builder.updater_settings.install_mode, "passive");
}

// A build failure prints exactly one line to standard error and returns nonzero, and run is never
// called.
TEST(Run, ShellBuildFailureStopsWithMessage) {
  MemoryShellBuilder builder;
  builder.registrations.fail("shell.build");
  ::testing::internal::CaptureStderr();
  const int status = app::run(builder, {"corvel"});
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(status, 0);
  EXPECT_EQ(err, "error while starting Corvel: shell.build failed\n");
  EXPECT_TRUE(builder.registrations.matching("shell.run").empty());
}

// The log kinds give the order: the login query for the menu's mark, seven menu entries, the menu,
// tray and window, then first-run registration with its re-query and mark update, and finally one
// spawned task left in the queue.
TEST(Run, SetupBuildsTrayThenWindowThenLoginItemThenSchedule) {
  MemoryShellBuilder builder;
  TempFolder config;
  builder.shell.config_folder = config.path();
  ASSERT_EQ(app::run(builder, {"corvel"}), 0);  // the queued schedule task is never run
  EXPECT_FALSE(builder.fatal);
  Lines kinds;
  // Keeps only the first word of each log line, the call kind, dropping its arguments.
  for (auto& line : builder.shell.log.lines()) kinds.push_back(line.substr(0, line.find(' ')));
  EXPECT_EQ(kinds,
            (Lines{"login.query", "menu.create_entry", "menu.create_entry", "menu.create_entry",
                   "menu.create_entry", "menu.create_entry", "menu.create_entry",
                   "menu.create_entry", "menu.create", "tray.create", "window.create",
                   "login.register", "login.query", "menu.set_checked", "task.spawn"}));
  EXPECT_EQ(builder.shell.pending_tasks(), 1u);
}

// A step to fail, and the text setup must report for it.
struct FatalCase {
  const char* failing;
  const char* text;
};

class SetupFatal : public ::testing::TestWithParam<FatalCase> {};

// Each of these failures makes run return nonzero with the step's text as the fatal message.
// Nothing after the failing step happens: no login registration and no update task.
TEST_P(SetupFatal, StopsStartWithTheFailureText) {
  MemoryShellBuilder builder;
  builder.shell.fail(GetParam().failing);
  EXPECT_NE(app::run(builder, {"corvel"}), 0);
  EXPECT_EQ(builder.fatal, GetParam().text);
  EXPECT_TRUE(builder.shell.log.matching("task.spawn").empty());
  EXPECT_TRUE(builder.shell.log.matching("login.register").empty());
}

INSTANTIATE_TEST_SUITE_P(Steps, SetupFatal,
                         ::testing::Values(FatalCase{"menu.create_entry",
                                                     "menu.create_entry failed"},
                                           FatalCase{"menu.create", "menu.create failed"},
                                           FatalCase{"tray.create", "tray.create failed"},
                                           FatalCase{"window.create", "window.create failed"}),
                         [](const auto& info) {
                           // Parameter names in the test may hold only letters, digits and
                           // underscores, so the dot in each step name becomes an underscore.
                           std::string name = info.param.failing;
                           // The cast to unsigned char keeps bytes above 127 in the range
                           // std::isalnum accepts.
                           for (auto& c : name)
                             c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                           return name;
                         });

// An origin containing a space cannot be parsed. The tray is already created when setup returns
// this error, but the window never is.
TEST(Setup, UnparsableSiteAddressStopsBeforeTheWindow) {
  MemoryShell shell;
  auto config = test_config();
  config.site_origin = "https://corvel example";
  app::App app(shell, config, {"corvel"});
  EXPECT_EQ(app::setup(app), std::unexpected<std::string>("CORVEL_URL is a URL"));
  EXPECT_TRUE(shell.log.matching("window.create").empty());
  EXPECT_EQ(shell.log.matching("tray.create").size(), 1u);
}

// Failing login calls and a missing configuration folder still let setup succeed and queue the
// update task.
TEST(Setup, LoginItemAndConfigFailuresDoNotStopTheStart) {
  AppFixture f;
  f.shell.fail("login.query");
  f.shell.fail("login.register");
  EXPECT_TRUE(app::setup(f.app));  // no configuration folder either
  EXPECT_EQ(f.shell.pending_tasks(), 1u);
}

// The window loads the site with ?source=app added. It is 1280 by 820 with an 880 by 560 minimum,
// visible on a normal start, and has all five hooks set.
TEST(Setup, SiteAddressAndWindowSettings) {
  AppFixture f;
  ASSERT_TRUE(app::setup(f.app));
  auto* window = f.shell.find_window("main");
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->settings.url, "https://corvel.example/?source=app");
  EXPECT_EQ(window->settings.title, "Corvel");
  EXPECT_EQ(std::tie(window->settings.width, window->settings.height), std::tuple(1280, 820));
  EXPECT_EQ(std::tie(window->settings.min_width, window->settings.min_height),
            std::tuple(880, 560));
  EXPECT_TRUE(window->settings.visible);
  EXPECT_TRUE(window->hooks.navigate && window->hooks.new_window && window->hooks.permission &&
              window->hooks.download_requested && window->hooks.download_finished);
}

// Only an argument equal to --hidden byte for byte counts, wherever it sits, the first position
// included. Other case, suffixes, leading spaces, an embedded NUL or extra leading bytes do not
// match.
TEST(HiddenFlag, ExactArgumentAnywhere) {
  const std::vector<std::pair<std::vector<std::string>, bool>> cases = {
      {{"corvel"}, false},
      {{"corvel", "--hidden"}, true},
      {{"corvel", "--hidden", "x"}, true},
      {{"corvel", "a", "b", "--hidden"}, true},
      {{"--hidden"}, true},  // the program path counts too
      {{"corvel", "--HIDDEN"}, false},
      {{"corvel", "--Hidden"}, false},
      {{"corvel", "--hidden=1"}, false},
      {{"corvel", "-hidden"}, false},
      {{"corvel", " --hidden"}, false},
      {{"corvel", std::string("--hidden\0", 9)}, false},
      {{"corvel", "\xff\xfe--hidden"}, false},
  };
  for (const auto& [args, hidden] : cases) EXPECT_EQ(app::is_hidden_start(args), hidden);
}

TEST(Setup, HiddenStartCreatesAnInvisibleWindow) {
  AppFixture f({"corvel", "--hidden"});
  ASSERT_TRUE(app::setup(f.app));
  EXPECT_FALSE(f.shell.find_window("main")->settings.visible);
}

// The window is created and the log cleared first. Each step's failure is dropped and the later
// steps still run, so all three calls appear in the same order every time.
TEST(ShowMainWindow, UnminimisesShowsFocusesEvenWhenStepsFail) {
  for (const char* failing : {"", "window.unminimise", "window.show", "window.focus"}) {
    AppFixture f;
    ASSERT_TRUE(f.shell.create_window(app::main_window_settings("https://x/", true), {}));
    f.shell.log.clear();
    // The empty string means no step fails.
    if (*failing) f.shell.fail(failing);
    app::show_main_window(f.app);
    EXPECT_EQ(f.shell.log.lines(),
              (Lines{"window.unminimise main", "window.show main", "window.focus main"}))
        << failing;
  }
}

// Without a main window no shell call is made.
TEST(ShowMainWindow, NoWindowDoesNothing) {
  AppFixture f;
  app::show_main_window(f.app);
  EXPECT_TRUE(f.shell.log.lines().empty());
}

// request_close returns whether the close was refused. The main window is hidden and kept, while
// another window is not refused. A failed hide still refuses the close.
TEST(CloseRule, MainWindowHidesInsteadOfClosing) {
  MemoryShellBuilder builder;
  builder.on_window_event(app::close_rule);
  auto& shell = builder.shell;
  ASSERT_TRUE(shell.create_window(app::main_window_settings("https://x/", false), {}));
  platform::WindowSettings other;
  other.label = "other";
  ASSERT_TRUE(shell.create_window(other, {}));
  EXPECT_TRUE(builder.request_close("main"));
  EXPECT_FALSE(shell.find_window("main")->visible);
  EXPECT_FALSE(builder.request_close("other"));
  EXPECT_TRUE(shell.find_window("other")->visible);

  shell.find_window("main")->visible = true;
  shell.fail("window.hide");
  EXPECT_TRUE(builder.request_close("main"));  // refused even when hiding fails
}

// An event other than a close request leaves refuse_close false and the window visible.
TEST(CloseRule, OtherEventsAreLeftAlone) {
  MemoryShell shell;
  ASSERT_TRUE(shell.create_window(app::main_window_settings("https://x/", false), {}));
  platform::WindowEvent event{platform::WindowEvent::Kind::Other};
  app::close_rule(*shell.find_window("main"), event);
  EXPECT_FALSE(event.refuse_close);
  EXPECT_TRUE(shell.find_window("main")->visible);
}

// while_running executes during the shell's run loop. The hidden start leaves the window
// invisible; a second launch shows it and focuses it once.
TEST(SecondLaunch, ShowsTheMainWindowWhateverTheArguments) {
  MemoryShellBuilder builder;
  builder.while_running = [&builder] {
    auto* window = builder.shell.find_window("main");
    ASSERT_FALSE(window->visible);
    builder.second_launch();
    EXPECT_TRUE(window->visible);
    EXPECT_EQ(builder.shell.log.matching("window.focus").size(), 1u);
  };
  ASSERT_EQ(app::run(builder, {"corvel", "--hidden"}), 0);
}

}  // namespace
}  // namespace corvel::testing
