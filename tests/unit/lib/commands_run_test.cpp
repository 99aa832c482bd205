/*
 * Drives the handler from make_invoke_handler against AppFixture's in-memory shell, calling it as
 * the site's page in the main window would. CommandsFixture creates a tray, the main window and a
 * scripted update service, then clears the shell log so that each test sees only its own calls'
 * effects. start hands the handler a callback that fills a shared Answer, which stays empty until
 * a reply arrives. That lets a test tell an immediate reply from one given later by a queued task,
 * or from no reply at all. run_tasks runs the queued tasks, and the service's counters show
 * whether the update service was contacted.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "corvel/build_settings.hpp"
#include "lib/app/main_window.hpp"
#include "lib/commands/invoke.hpp"
#include "lib/commands/names.hpp"
#include "lib/updates/updates.hpp"
#include "support/app_fixture.hpp"
#include "support/scripted_update_service.hpp"

namespace corvel::testing {
namespace {

using Answer = std::optional<platform::Result<std::string>>;

constexpr char kNull[] = "null";
// The single text the page gets for any failed check or download; the underlying error is not
// passed on.
constexpr char kCheckFailed[] = "Couldn't reach Corvel. Check your connection and try again.";

// The application as the setup step leaves it, with the command handler start-up registers,
// called by the site's page in the main window.
struct CommandsFixture : AppFixture {
  CommandsFixture() {
    manage_updates();
    platform::TraySpec tray;
    tray.id = "main";
    tray.tooltip = "Corvel";
    EXPECT_TRUE(shell.create_tray(std::move(tray)));
    // The log is cleared last, so the lines written while setting up never count against a test.
    EXPECT_TRUE(shell.create_window(app::main_window_settings(site_address(), false), {}));
    // service is a borrowed pointer into the object the shell now owns, used to read the service's
    // counters.
    auto owned = std::make_unique<ScriptedUpdateService>(script);
    service = owned.get();
    shell.set_update_service(std::move(owned));
    shell.log.clear();
  }

  static std::string site_address() { return std::string(build::kSiteOrigin) + "/?source=app"; }

  // Address and both reported origins agree on the configured site, so the built-in rules admit
  // this caller.
  static platform::CallerContext site_page() {
    return {false, site_address(), build::kSiteOrigin, build::kSiteOrigin};
  }

  // Makes a call; its answer is filled in when the handler replies.
  std::shared_ptr<Answer> start(const std::string& command, const std::string& args = "{}",
                                const std::string& window = "main",
                                const platform::CallerContext& caller = site_page()) {
    // Shared so that the callback can still fill the answer after start returns, for replies given
    // by a later task.
    auto answer = std::make_shared<Answer>();
    handler({command, args, false, window, caller}, [answer](platform::Result<std::string> reply) {
      // A handler must reply at most once per call.
      EXPECT_FALSE(answer->has_value()) << "answered twice";
      *answer = std::move(reply);
    });
    return answer;
  }

  // The answer, or nothing while the call is still open.
  Answer call(const std::string& command, const std::string& args = "{}") {
    // Copies the answer as it stands at return, so a reply given later by a task is not seen;
    // asynchronous commands use start.
    return *start(command, args);
  }

  std::string tooltip() { return shell.find_tray("main")->tooltip(); }
  MemoryWindow& window() { return *shell.find_window("main"); }
  void pend(const std::string& version) { app.updates().store({descriptor(version), {9}}); }

  // Members are initialised before the constructor body runs, so the handler is built with the
  // default rules; a test may replace it afterwards.
  platform::InvokeHandler handler = commands::make_invoke_handler(app);
  UpdateScript script;
  ScriptedUpdateService* service = nullptr;
};

platform::Result<std::string> answer_null() {
  return kNull;
}

// show_window clears both the hidden and minimised states and focuses once. It still answers null
// when the shell fails to show or focus the window.
TEST(ShowWindowCommand, BringsBackAHiddenMinimisedWindow) {
  CommandsFixture f;
  f.window().visible = false;
  f.window().minimised = true;
  EXPECT_EQ(f.call("show_window"), answer_null());
  EXPECT_TRUE(f.window().visible);
  EXPECT_FALSE(f.window().minimised);
  EXPECT_EQ(f.shell.log.matching("window.focus").size(), 1u);

  f.shell.fail("window.show");
  f.shell.fail("window.focus");
  EXPECT_EQ(f.call("show_window"), answer_null());
}

// A count of 0 returns the tooltip to the bare name and removes the window overlay.
TEST(SetUnreadCommand, AppliesTheCountAndAnswersNull) {
  CommandsFixture f;
  EXPECT_EQ(f.call("set_unread", R"({"count":3})"), answer_null());
  EXPECT_EQ(f.tooltip(), "Corvel \u00b7 3 unread");
  EXPECT_TRUE(f.window().overlay);

  EXPECT_EQ(f.call("set_unread", R"({"count":4294967295})"), answer_null());
  EXPECT_EQ(f.tooltip(), "Corvel \u00b7 4294967295 unread");

  EXPECT_EQ(f.call("set_unread", R"({"count":0})"), answer_null());
  EXPECT_EQ(f.tooltip(), "Corvel");
  EXPECT_FALSE(f.window().overlay);
}

// A fresh fixture for each argument text. The log is cleared after the valid call, so an empty log
// proves that the rejected call applied nothing, and the count of 5 stays visible.
TEST(SetUnreadCommand, InvalidCountChangesNothing) {
  for (const std::string args : {R"({"count":-1})", R"({"count":4294967296})", R"({"count":2.5})",
                                 R"({"count":2.0})", R"({"count":"3"})", R"({})"}) {
    SCOPED_TRACE(args);
    CommandsFixture f;
    ASSERT_EQ(f.call("set_unread", R"({"count":5})"), answer_null());
    f.shell.log.clear();
    const auto answer = f.call("set_unread", args);
    ASSERT_TRUE(answer && !*answer);
    EXPECT_TRUE(answer->error().starts_with("invalid args `count` for command `set_unread`: "));
    EXPECT_EQ(f.tooltip(), "Corvel \u00b7 5 unread");
    EXPECT_TRUE(f.window().overlay);
    EXPECT_TRUE(f.shell.log.lines().empty());
  }
}

// Without a tray or window the handler still replies, and it replies before returning, so answer
// is set by the time it is checked.
TEST(SetUnreadCommand, StillAnswersNullWithoutTrayOrWindow) {
  AppFixture bare;
  bare.manage_updates();
  auto handler = commands::make_invoke_handler(bare.app);
  std::optional<platform::Result<std::string>> answer;
  handler({"set_unread", R"({"count":7})", false, "main", {true, "", "", ""}},
          [&answer](platform::Result<std::string> reply) { answer = std::move(reply); });
  EXPECT_EQ(answer, answer_null());
}

std::string repeat(const std::string& piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// Title is cut at 120 characters and body at 400, counted as characters, not bytes. multi119 is
// 118 x plus é, which is 119 characters; the added é makes 120, and the emoji, as the 121st
// character, is dropped. A body of 401 emoji keeps 400.
TEST(NotifyCommand, ShowsOneNotificationCutToItsLimits) {
  struct Case {
    const char* name;
    std::string args;
    std::string title;
    std::string body;
  };
  const std::string a120 = repeat("a", 120);
  const std::string b400 = repeat("b", 400);
  // "é" is two bytes, "😀" four: the cut must fall between characters, each counting once.
  const std::string multi119 = repeat("x", 118) + "\u00e9";
  const std::vector<Case> cases = {
      {"short", R"({"title":"Hi","body":"There"})", "Hi", "There"},
      {"no body", R"({"title":"Hi"})", "Hi", ""},
      {"null body", R"({"title":"Hi","body":null})", "Hi", ""},
      {"exactly at the limits", R"({"title":")" + a120 + R"(","body":")" + b400 + R"("})", a120,
       b400},
      {"one over the limits", R"({"title":")" + a120 + "z" + R"(","body":")" + b400 + "z" + R"("})",
       a120, b400},
      {"multi-byte at 120 and 121",
       R"({"title":")" + multi119 + "\u00e9\U0001F600" + R"(","body":")" +
           repeat("\U0001F600", 401) + R"("})",
       multi119 + "\u00e9", repeat("\U0001F600", 400)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CommandsFixture f;
    EXPECT_EQ(f.call("notify", c.args), answer_null());
    const auto shown = f.shell.notices().shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].title, c.title);
    EXPECT_EQ(shown[0].body, c.body);
  }
}

// Each invalid argument text gets an "invalid args" error and shows no notification.
TEST(NotifyCommand, BadArgumentsShowNothing) {
  for (const std::string args :
       {R"({})", R"({"title":42})", R"({"body":"text"})", R"({"title":"Hi","body":3})"}) {
    SCOPED_TRACE(args);
    CommandsFixture f;
    const auto answer = f.call("notify", args);
    ASSERT_TRUE(answer && !*answer);
    EXPECT_TRUE(answer->error().starts_with("invalid args `"));
    EXPECT_TRUE(f.shell.notices().shown().empty());
  }
}

// The shell refuses the notification, yet the page still gets null.
TEST(NotifyCommand, RefusedNotificationStillAnswersNull) {
  CommandsFixture f;
  f.shell.fail("notify");
  EXPECT_EQ(f.call("notify", R"({"title":"Hi"})"), answer_null());
}

// update_status reads the stored record without contacting the service; pend makes that version
// ready.
TEST(UpdateStatusCommand, AnswersTheRecord) {
  CommandsFixture f;
  EXPECT_EQ(f.call("update_status"),
            platform::Result<std::string>(R"({"current":"1.3.3","ready":null})"));
  f.pend("1.3.4");
  EXPECT_EQ(f.call("update_status"),
            platform::Result<std::string>(R"({"current":"1.3.3","ready":"1.3.4"})"));
  EXPECT_EQ(f.service->checkers, 0);
}

// check_updates queues one task and replies only when the task has run. The status is read after
// the check, so the version just downloaded is ready, and the tray install entry names it. A check
// started by the site shows no notice.
TEST(CheckUpdatesCommand, AnswersFromATaskAfterTheCheck) {
  CommandsFixture f;
  f.script.check = descriptor("1.3.4");
  const auto answer = f.start("check_updates");
  EXPECT_FALSE(*answer) << "answered before the task ran";
  EXPECT_EQ(f.shell.pending_tasks(), 1u);
  EXPECT_EQ(f.service->checkers, 0);

  f.shell.run_tasks();
  ASSERT_TRUE(*answer);
  // The status is read after the check: the version it downloaded is ready.
  EXPECT_EQ(**answer, platform::Result<std::string>(R"({"current":"1.3.3","ready":"1.3.4"})"));
  EXPECT_EQ(f.shell.menu_entry("install")->state().label, "Restart to update to 1.3.4");
  EXPECT_TRUE(f.shell.notices().shown().empty()) << "a check the site starts shows no notice";
}

// A failed check and a failed download both map to kCheckFailed; an empty download result is used
// only when there is no update.
TEST(CheckUpdatesCommand, UpToDateAndFailedChecks) {
  struct Case {
    const char* name;
    platform::Result<std::optional<platform::UpdateDescriptor>> check;
    platform::Result<std::vector<std::uint8_t>> download;
    platform::Result<std::string> answer;
  };
  const std::vector<Case> cases = {
      {"up to date", std::nullopt, {}, R"({"current":"1.3.3","ready":null})"},
      {"no connection", platform::fail("could not resolve host"), {}, platform::fail(kCheckFailed)},
      {"bad signature", descriptor("1.3.4"), platform::fail("signature mismatch"),
       platform::fail(kCheckFailed)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CommandsFixture f;
    f.script.check = c.check;
    f.script.download = c.download;
    const auto answer = f.start("check_updates");
    f.shell.run_tasks();
    EXPECT_EQ(*answer, c.answer);
    EXPECT_TRUE(f.shell.notices().shown().empty());
  }
}

// An update already pending is reported once the task runs, with no check against the service.
TEST(CheckUpdatesCommand, EarlierDownloadIsReadyWithoutContactingTheService) {
  CommandsFixture f;
  f.pend("1.4.0");
  const auto answer = f.start("check_updates");
  f.shell.run_tasks();
  EXPECT_EQ(*answer, platform::Result<std::string>(R"({"current":"1.3.3","ready":"1.4.0"})"));
  EXPECT_EQ(f.service->checkers, 0);
}

TEST(RestartToUpdateCommand, NothingPendingAnswersNull) {
  CommandsFixture f;
  EXPECT_EQ(f.call("restart_to_update"), answer_null());
  EXPECT_TRUE(f.service->installed.empty());
  EXPECT_EQ(f.shell.restarts, 0);
}

// Installing restarts the app, so the call is left with no reply.
TEST(RestartToUpdateCommand, InstallsAndRestartsWithoutAnswering) {
  CommandsFixture f;
  f.pend("1.3.4");
  EXPECT_FALSE(f.call("restart_to_update"));
  EXPECT_EQ(f.service->installed, std::vector<std::string>{"1.3.4"});
  EXPECT_EQ(f.shell.restarts, 1);
}

// A failed install shows one notice, skips the restart and answers null, and afterwards no update
// is reported ready.
TEST(RestartToUpdateCommand, FailedInstallShowsItsNoticeAndAnswersNull) {
  CommandsFixture f;
  f.pend("1.3.4");
  f.script.install = platform::fail("disk full");
  EXPECT_EQ(f.call("restart_to_update"), answer_null());
  EXPECT_EQ(f.shell.restarts, 0);
  const auto shown = f.shell.notices().shown();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].title, "Couldn't install the update");
  EXPECT_EQ(f.call("update_status"),
            platform::Result<std::string>(R"({"current":"1.3.3","ready":null})"));
}

// Each call is refused for a single reason: origin, window, name case, or a plugin-style name.
// Nothing refused writes to the log.
TEST(CommandHandler, RefusedCallsRunNothing) {
  CommandsFixture f;
  struct Case {
    std::string command;
    std::string window;
    platform::CallerContext caller;
  };
  const std::vector<Case> cases = {
      {"set_unread",
       "main",
       {false, "https://elsewhere.test/", "https://elsewhere.test", "https://elsewhere.test"}},
      {"set_unread", "settings", {true, "", "", ""}},
      {"Set_unread", "main", {true, "", "", ""}},
      {"plugin:window|close", "main", {true, "", "", ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command + " in " + c.window);
    EXPECT_EQ(*f.start(c.command, R"({"count":3})", c.window, c.caller),
              platform::Result<std::string>(
                  platform::fail("Command " + c.command + " not allowed by ACL")));
  }
  EXPECT_TRUE(f.shell.log.lines().empty());
}

TEST(CommandHandler, RulesThatAdmitNothingRefuseTheSite) {
  CommandsFixture f;
  // Empty rules replace the built-in ones, so every command is refused before any work and no task
  // is queued.
  f.handler = commands::make_invoke_handler(f.app, commands::AccessRules{});
  for (const auto command : commands::all_commands()) {
    const std::string name(commands::command_name(command));
    EXPECT_EQ(
        f.call(name, R"({"count":1,"title":"t"})"),
        platform::Result<std::string>(platform::fail("Command " + name + " not allowed by ACL")));
  }
  EXPECT_TRUE(f.shell.log.lines().empty());
  EXPECT_EQ(f.shell.pending_tasks(), 0u);
}

}  // namespace
}  // namespace corvel::testing
