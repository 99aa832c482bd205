/*
 * Tests the XDG autostart login item against real files in a temporary folder. It covers how paths
 * and arguments become an Exec line, how register and unregister create, mask and remove entries,
 * and which entries count as registered. The fixture gives each test a user folder whose parent
 * has a space in its name, plus two system folders. Entries are read back through GLib's key-file
 * parser, and one test launches an entry through GLib's own launcher, so the quoting is checked
 * end to end. The last test uses the session's config folder, which ctest must point at a folder
 * of its own.
 */
#include <gio/gdesktopappinfo.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "platform/linux/autostart.hpp"
#include "support/temp_folder.hpp"

namespace corvel::testing {
namespace {

namespace fs = std::filesystem;
using platform::linux_shell::AutostartEntry;
using platform::linux_shell::AutostartFolders;
using platform::linux_shell::create_xdg_autostart;
using platform::linux_shell::desktop_exec_line;

constexpr char kAppId[] = "example.corvel.app.desktop";

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream out;
  out << in.rdbuf();
  return out.str();
}

// Parent folders are created first, so a test can place an entry before the code under test has
// made its folder.
void write_file(const fs::path& path, const std::string& content) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

// A key of the [Desktop Entry] group as GLib reads it, or nothing.
std::optional<std::string> key(const fs::path& file, const char* name) {
  // A file GLib cannot load and a missing key both give nothing, which lets tests assert that a
  // key is absent with std::nullopt.
  GKeyFile* keys = g_key_file_new();
  std::optional<std::string> out;
  if (g_key_file_load_from_file(keys, file.c_str(), G_KEY_FILE_NONE, nullptr)) {
    if (char* value = g_key_file_get_string(keys, "Desktop Entry", name, nullptr)) {
      out = value;
      g_free(value);
    }
  }
  g_key_file_free(keys);
  return out;
}

struct AutostartFixture : ::testing::Test {
  AutostartFolders folders() const {
    return {temp.path() / "home config" / "autostart",
            {temp.path() / "xdg1" / "autostart", temp.path() / "xdg2" / "autostart"}};
  }
  std::unique_ptr<platform::LoginItems> items(
      platform::Result<fs::path> exe = fs::path("/opt/corvel/corvel")) {
    return create_xdg_autostart(folders(), AutostartEntry{kAppId, "Corvel", exe, {"--hidden"}});
  }
  fs::path user_file() const { return folders().user / (std::string(kAppId) + ".desktop"); }
  // The second system folder is used, so the system-entry test only passes if later system folders
  // are searched too.
  fs::path system_file() const { return folders().system[1] / (std::string(kAppId) + ".desktop"); }

  corvel::testing::TempFolder temp;
};

TEST(DesktopExecLine, QuotesAndEscapesByTheDesktopEntryRules) {
  struct Case {
    std::string program;
    std::vector<std::string> args;
    std::string line;
  };
  const Case cases[] = {
      {"/usr/bin/corvel", {"--hidden"}, "/usr/bin/corvel --hidden"},
      {"/opt/My Apps/corvel", {"--hidden"}, "\"/opt/My Apps/corvel\" --hidden"},
      {"/opt/a\"b$c`d\\e/corvel", {}, "\"/opt/a\\\"b\\$c\\`d\\\\e/corvel\""},
      {"/opt/it's/corvel", {}, "\"/opt/it's/corvel\""},
      {"/opt/100%/corvel", {"--hidden"}, "/opt/100%%/corvel --hidden"},
      {"/opt/50% off/corvel", {}, "\"/opt/50%% off/corvel\""},
      {"/usr/bin/corvel", {"x y", "100%", "", "a;b"}, "/usr/bin/corvel \"x y\" 100%% \"\" \"a;b\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.program);
    auto line = desktop_exec_line(c.program, c.args);
    ASSERT_TRUE(line) << line.error();
    EXPECT_EQ(*line, c.line);
  }
  EXPECT_FALSE(desktop_exec_line("/opt/a=b/corvel", {}));  // the format has no way to carry it
  // An empty program is refused, and so is one that is not valid UTF-8.
  EXPECT_FALSE(desktop_exec_line("", {}));
  EXPECT_FALSE(desktop_exec_line("/opt/\xff/corvel", {}));
}

TEST_F(AutostartFixture, RegisterWritesAnEntryThatStartsTheProgramHidden) {
  auto login = items();
  EXPECT_EQ(login->is_registered(), false);
  ASSERT_TRUE(login->register_item());  // creates the missing folders
  EXPECT_EQ(login->is_registered(), true);
  EXPECT_EQ(key(user_file(), "Type"), "Application");
  EXPECT_EQ(key(user_file(), "Name"), "Corvel");
  EXPECT_EQ(key(user_file(), "Exec"), "/opt/corvel/corvel --hidden");
  EXPECT_EQ(key(user_file(), "X-GNOME-Autostart-enabled"), "true");
  EXPECT_EQ(key(user_file(), "Hidden"), std::nullopt);
  // Written whole through a temporary file: nothing else is left in the folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(folders().user), fs::directory_iterator()), 1);

  ASSERT_TRUE(login->register_item());  // again: still one entry
  ASSERT_TRUE(login->unregister_item());
  EXPECT_FALSE(fs::exists(user_file()));
  EXPECT_EQ(login->is_registered(), false);
  EXPECT_TRUE(login->unregister_item());  // nothing to remove is no failure
}

TEST_F(AutostartFixture, RegisteredFollowsWhatASessionWouldStart) {
  struct Case {
    const char* content;
    bool registered;
  };
  // By these cases an entry counts only with Type=Application and an Exec key, and with neither
  // Hidden=true nor X-GNOME-Autostart-enabled=false. Name is not needed, and an unreadable or
  // empty file counts as absent.
  const Case cases[] = {
      {"[Desktop Entry]\nType=Application\nName=Corvel\nExec=corvel\n", true},
      {"[Desktop "
       "Entry]\nType=Application\nExec=corvel\nHidden=false\nX-GNOME-Autostart-enabled=true\n",
       true},
      {"[Desktop Entry]\nType=Application\nExec=corvel\nHidden=true\n", false},
      {"[Desktop Entry]\nType=Application\nExec=corvel\nX-GNOME-Autostart-enabled=false\n", false},
      {"[Desktop Entry]\nType=Link\nURL=https://example.com\n", false},
      {"[Desktop Entry]\nExec=corvel\n", false},
      {"this is not a key file", false},
      {"", false},
  };
  auto login = items();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content);
    // The same item is asked after each rewrite, so its answer must come from the file on every
    // call.
    write_file(user_file(), c.content);
    EXPECT_EQ(login->is_registered(), c.registered);
  }
}

TEST_F(AutostartFixture, ASystemEntryIsMaskedNotDeleted) {
  const std::string system =
      "[Desktop Entry]\nType=Application\nName=Corvel\nExec=/usr/bin/corvel --hidden\n";
  write_file(system_file(), system);
  auto login = items();
  EXPECT_EQ(login->is_registered(), true);

  // Unregistering leaves the system file byte for byte and writes a user entry with Hidden=true,
  // which by the previous test is not registered. Registering again rewrites that user entry
  // without Hidden.
  ASSERT_TRUE(login->unregister_item());
  EXPECT_EQ(read_file(system_file()), system);
  EXPECT_EQ(key(user_file(), "Hidden"), "true");
  EXPECT_EQ(login->is_registered(), false);

  ASSERT_TRUE(login->register_item());
  EXPECT_EQ(key(user_file(), "Hidden"), std::nullopt);
  EXPECT_EQ(login->is_registered(), true);
}

TEST_F(AutostartFixture, FailuresAreReturned) {
  // The user folder cannot be created: a file is in the way.
  write_file(temp.path() / "home config", "not a folder");
  EXPECT_FALSE(items()->register_item());
  EXPECT_EQ(items()->is_registered(), false);

  auto no_exe =
      create_xdg_autostart({temp.path() / "other", {}},
                           AutostartEntry{kAppId, "Corvel", platform::fail("gone"), {"--hidden"}});
  // The executable's own error text reaches the caller, and the folder is never created, so the
  // path is resolved before anything is written.
  auto refused = no_exe->register_item();
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("gone"), std::string::npos);
  EXPECT_FALSE(fs::exists(temp.path() / "other"));

  auto bad_id =
      create_xdg_autostart({temp.path() / "other", {}},
                           AutostartEntry{"../escape", "Corvel", fs::path("/bin/true"), {}});
  // An id that would leave the folder is refused for reading as well as writing. An executable
  // path containing = is refused as desktop_exec_line refuses it.
  EXPECT_FALSE(bad_id->register_item());
  EXPECT_FALSE(bad_id->is_registered());
  EXPECT_FALSE(items(fs::path("/opt/a=b/corvel"))->register_item());
}

TEST_F(AutostartFixture, UnregisterFailureIsReturned) {
  // Something that cannot be deleted sits where the entry would be.
  fs::create_directories(user_file() / "content");
  auto login = items();
  EXPECT_EQ(login->is_registered(), false);
  EXPECT_FALSE(login->unregister_item());
  EXPECT_TRUE(fs::exists(user_file() / "content"));
}

// GLib's own launcher reads the entry back: the program at an awkward path gets exactly the
// arguments it was registered with.
TEST_F(AutostartFixture, GlibLaunchesTheEntryWithTheIntendedArguments) {
  // The folder name holds the shell-special characters the Exec quoting must survive: a space, $,
  // both quotes and a backquote.
  fs::path dir = temp.path() / "My Apps $HOME \"q\" 'x' `y`";
  fs::path script = dir / "launch probe.sh";
  // The script writes its arguments one per line to a temporary file and then renames it, so the
  // poll below never reads a half-written result.
  write_file(script,
             "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$0.out.tmp\"\n"
             "mv \"$0.out.tmp\" \"$0.out\"\n");
  fs::permissions(script, fs::perms::owner_all);
  const std::vector<std::string> args = {"--hidden", "100%", "back\\slash", "x y", "$HOME"};
  auto login = create_xdg_autostart(folders(), AutostartEntry{kAppId, "Corvel", script, args});
  ASSERT_TRUE(login->register_item());

  GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(user_file().c_str());
  ASSERT_NE(info, nullptr) << read_file(user_file());
  GError* error = nullptr;
  ASSERT_TRUE(g_app_info_launch(G_APP_INFO(info), nullptr, nullptr, &error))
      << (error ? error->message : "");
  g_object_unref(info);

  fs::path out = script.string() + ".out";
  // The launch does not wait for the child, so this polls for up to 1000 × 10 ms, which is ten
  // seconds.
  for (int i = 0; i < 1000 && !fs::exists(out); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::string expected;
  for (const auto& a : args) expected += a + "\n";
  EXPECT_EQ(read_file(out), expected);
}

// The program's own entry: the session's config folder and this executable.
TEST(XdgAutostart, UsesTheSessionFoldersAndTheRunningExecutable) {
  const char* config = g_getenv("XDG_CONFIG_HOME");
  ASSERT_NE(config, nullptr) << "run through ctest, which gives the test its own XDG_CONFIG_HOME";
  ASSERT_EQ(fs::path(g_get_user_config_dir()), fs::path(config));
  // The pid keeps concurrent runs from sharing one entry.
  const std::string app_id = "example.corvel.selftest" + std::to_string(getpid()) + ".desktop";
  auto login = create_xdg_autostart(app_id, "Corvel", {"--hidden"});
  ASSERT_TRUE(login->register_item());
  fs::path file = fs::path(config) / "autostart" / (app_id + ".desktop");
  auto exec = key(file, "Exec");
  ASSERT_TRUE(exec);
  int argc = 0;
  char** argv = nullptr;
  // Exec is split by GLib's shell rules, and the result must be exactly the running executable's
  // resolved path and --hidden.
  ASSERT_TRUE(g_shell_parse_argv(exec->c_str(), &argc, &argv, nullptr));
  ASSERT_EQ(argc, 2);
  EXPECT_EQ(fs::path(argv[0]), fs::read_symlink("/proc/self/exe"));
  EXPECT_STREQ(argv[1], "--hidden");
  g_strfreev(argv);
  EXPECT_TRUE(login->unregister_item());
  EXPECT_FALSE(fs::exists(file));
}

}  // namespace
}  // namespace corvel::testing
