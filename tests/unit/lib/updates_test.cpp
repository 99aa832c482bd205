#include <gtest/gtest.h>

#include "corvel/build_settings.hpp"
#include "lib/updates/check.hpp"
#include "lib/updates/install.hpp"
#include "lib/updates/updates.hpp"
#include "support/app_fixture.hpp"
#include "support/scripted_update_service.hpp"

namespace corvel::testing {
namespace {

using namespace std::chrono_literals;
using updates::CheckOutcome;

constexpr char kFailed[] = "Couldn't reach Corvel. Check your connection and try again.";

struct UpdatesFixture : AppFixture {
  UpdatesFixture() {
    manage_updates();
    auto owned = std::make_unique<ScriptedUpdateService>(script);
    service = owned.get();
    shell.set_update_service(std::move(owned));
  }
  platform::MenuEntrySpec install_item() { return shell.menu_entry("install")->state(); }
  void pend(const std::string& version) { app.updates().store({descriptor(version), {9}}); }

  UpdateScript script;
  ScriptedUpdateService* service = nullptr;
};

std::string describe(const platform::Result<CheckOutcome>& outcome) {
  if (!outcome) return "failed: " + outcome.error();
  if (std::holds_alternative<updates::UpToDate>(*outcome)) return "up to date";
  if (auto* d = std::get_if<updates::Downloaded>(&*outcome)) return "downloaded " + d->version;
  return "ready " + std::get<updates::Ready>(*outcome).version;
}

TEST(UpdateStatus, NamesThePendingVersionWithoutSpaces) {
  UpdatesFixture f;
  EXPECT_EQ(updates::read_status(f.app), R"({"current":"1.3.3","ready":null})");
  f.pend("1.3.4-beta.2+build.7");
  EXPECT_EQ(updates::read_status(f.app), R"({"current":"1.3.3","ready":"1.3.4-beta.2+build.7"})");
  f.app.updates().take();
  EXPECT_EQ(updates::read_status(f.app), R"({"current":"1.3.3","ready":null})");
}

TEST(CheckAndDownload, OutcomeOfEachServiceAnswer) {
  struct Case {
    const char* name;
    std::optional<std::string> create_error;
    platform::Result<std::optional<platform::UpdateDescriptor>> check;
    platform::Result<std::vector<std::uint8_t>> download;
    std::string outcome;
    int downloads;
  };
  const std::vector<Case> cases = {
      {"service cannot start",
       "no endpoint configured",
       std::nullopt,
       {},
       "failed: no endpoint configured",
       0},
      {"check fails",
       std::nullopt,
       platform::fail("HTTP 500"),
       {},
       std::string("failed: ") + kFailed,
       0},
      {"nothing newer", std::nullopt, std::nullopt, {}, "up to date", 0},
      {"download fails", std::nullopt, descriptor("1.3.4"), platform::fail("bad signature"),
       std::string("failed: ") + kFailed, 1},
      {"downloaded", std::nullopt, descriptor("1.3.4"), std::vector<std::uint8_t>{7},
       "downloaded 1.3.4", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    UpdatesFixture f;
    f.script.create_error = c.create_error;
    f.script.check = c.check;
    f.script.download = c.download;
    EXPECT_EQ(describe(updates::check_and_download(f.app)), c.outcome);
    EXPECT_EQ(f.service->downloads, c.downloads);
    const bool stored = c.outcome == "downloaded 1.3.4";
    EXPECT_EQ(f.app.updates().pending_version().has_value(), stored);
    // The tray item changes only with a stored update.
    EXPECT_EQ(f.install_item().enabled, stored);
    EXPECT_EQ(f.install_item().label, stored ? "Restart to update to 1.3.4" : "Restart to update");
  }
}

TEST(CheckAndDownload, PendingUpdateAnswersReadyWithoutAnyRequest) {
  UpdatesFixture f;
  f.pend("1.3.4");
  f.script.check = platform::fail("offline");
  EXPECT_EQ(describe(updates::check_and_download(f.app)), "ready 1.3.4");
  EXPECT_EQ(f.service->checkers, 0);
}

TEST(CheckAndDownload, TrayItemFailuresDoNotStopTheStore) {
  UpdatesFixture f;
  f.shell.fail("menu.set_text");
  f.shell.fail("menu.set_enabled");
  f.script.check = descriptor("1.3.4");
  EXPECT_EQ(describe(updates::check_and_download(f.app)), "downloaded 1.3.4");
  EXPECT_EQ(f.app.updates().pending_version(), "1.3.4");
}

TEST(CheckAndDownload, OverlappingChecksKeepTheOneThatFinishedLast) {
  UpdatesFixture f;
  f.script.check = descriptor("1.3.4");
  // While the first check downloads, a second one starts, finds 1.3.5 and finishes first.
  f.script.during_download = [&f] {
    f.script.check = descriptor("1.3.5");
    EXPECT_EQ(describe(updates::check_and_download(f.app)), "downloaded 1.3.5");
  };
  EXPECT_EQ(describe(updates::check_and_download(f.app)), "downloaded 1.3.4");
  EXPECT_EQ(f.service->downloads, 2);
  EXPECT_EQ(f.app.updates().pending_version(), "1.3.4");
  EXPECT_EQ(f.install_item().label, "Restart to update to 1.3.4");
}

TEST(RunCheck, NoticeForEachOutcomeAndTrigger) {
  struct Case {
    const char* name;
    bool manual;
    std::function<void(UpdatesFixture&)> arrange;
    std::vector<std::string> notices;  // "title | body"
  };
  const auto fails = [](UpdatesFixture& f) { f.script.check = platform::fail("offline"); };
  const auto current = [](UpdatesFixture&) {};
  const auto newer = [](UpdatesFixture& f) { f.script.check = descriptor("1.3.4"); };
  const auto pending = [](UpdatesFixture& f) { f.pend("1.3.4"); };
  const std::string has_update =
      "Corvel has an update | Version 1.3.4 is ready. Choose \"Restart to update\" in the tray "
      "menu.";
  const std::vector<Case> cases = {
      {"manual failure", true, fails, {std::string("Couldn't check for updates | ") + kFailed}},
      {"manual up to date",
       true,
       current,
       {"Corvel is up to date | You have the latest version, 1.3.3."}},
      {"manual download", true, newer, {has_update}},
      {"manual ready",
       true,
       pending,
       {"An update is ready | Choose \"Restart to update\" in the tray menu to install Corvel "
        "1.3.4."}},
      {"background failure", false, fails, {}},
      {"background up to date", false, current, {}},
      {"background download", false, newer, {has_update}},
      {"background ready", false, pending, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    UpdatesFixture f;
    c.arrange(f);
    updates::run_check(f.app, c.manual);
    EXPECT_EQ(f.shell.log.matching("notify"), [&] {
      std::vector<std::string> lines;
      for (const auto& n : c.notices) lines.push_back("notify " + n);
      return lines;
    }());
  }
}

TEST(RunCheck, ServiceSetupFailureShowsTheServiceText) {
  UpdatesFixture f;
  f.script.create_error = "the public key does not parse";
  updates::run_check(f.app, true);
  EXPECT_EQ(f.shell.log.matching("notify"),
            std::vector<std::string>{
                "notify Couldn't check for updates | the public key does not parse"});
}

TEST(RunCheck, NotifierFailureKeepsTheStoredUpdate) {
  UpdatesFixture f;
  f.shell.fail("notify");
  f.script.check = descriptor("1.3.4");
  updates::run_check(f.app, false);
  EXPECT_EQ(f.app.updates().pending_version(), "1.3.4");
}

TEST(BackgroundChecks, FirstDelayThenSixHoursAfterEachCheck) {
  UpdatesFixture f;
  f.shell.fake_clock().budget = 3;  // the fourth sleep reports a stop
  updates::background_checks(f.app, std::stop_token{});
  const std::vector<std::chrono::milliseconds> expected = {
      std::chrono::seconds(build::kFirstCheckDelaySeconds), 21'600s, 21'600s, 21'600s};
  EXPECT_EQ(f.shell.fake_clock().sleeps(), expected);
  EXPECT_EQ(f.service->checks, 3);
  EXPECT_TRUE(
      f.shell.log.matching("notify").empty());  // background checks finding nothing are silent
}

TEST(BackgroundChecks, EndsAtOnceWhenStopped) {
  UpdatesFixture f;
  std::stop_source stop;
  stop.request_stop();
  updates::background_checks(f.app, stop.get_token());
  EXPECT_EQ(f.service->checkers, 0);
}

TEST(InstallUpdate, NothingPendingDoesNothing) {
  UpdatesFixture f;
  updates::install_update(f.app);
  EXPECT_TRUE(f.service->installed.empty());
  EXPECT_EQ(f.shell.restarts, 0);
  EXPECT_TRUE(f.shell.log.lines().empty());
}

TEST(InstallUpdate, SuccessRestarts) {
  UpdatesFixture f;
  f.pend("1.3.4");
  updates::install_update(f.app);
  EXPECT_EQ(f.service->installed, std::vector<std::string>{"1.3.4"});
  EXPECT_EQ(f.shell.restarts, 1);
  EXPECT_TRUE(f.shell.log.matching("notify").empty());
}

TEST(InstallUpdate, FailureForgetsTheUpdateAndNamesTheSiteHost) {
  UpdatesFixture f;
  f.script.check = descriptor("1.3.4");
  ASSERT_TRUE(updates::check_and_download(f.app));
  f.script.install = platform::fail("not writable");
  updates::install_update(f.app);
  EXPECT_EQ(f.shell.restarts, 0);
  EXPECT_EQ(f.shell.log.matching("notify"),
            std::vector<std::string>{
                "notify Couldn't install the update | Download Corvel again from corvel.example."});
  EXPECT_EQ(updates::read_status(f.app), R"({"current":"1.3.3","ready":null})");
  // The item keeps offering the version; choosing it again does nothing.
  EXPECT_EQ(f.install_item().label, "Restart to update to 1.3.4");
  EXPECT_TRUE(f.install_item().enabled);
  updates::install_update(f.app);
  EXPECT_EQ(f.service->installed.size(), 1u);
}

}  // namespace
}  // namespace corvel::testing
