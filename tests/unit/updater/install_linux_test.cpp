#include "updater/install_linux.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "test_server.hpp"
#include "updater/update_service.hpp"

namespace corvel::updater {
namespace {

namespace fs = std::filesystem;
using testing::bytes_of;
using testing::read_text;
using testing::TempFolder;
using testing::TestKey;

const auto kOld = bytes_of(
    "\x7f"
    "ELF old program");
const auto kNew = bytes_of(
    "\x7f"
    "ELF new program, a little longer");

std::size_t entries(const fs::path& folder) {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), {}));
}

TEST(LinuxInstall, SwapsTheExecutableInPlace) {
  TempFolder dir;
  const auto target = dir.path() / "corvel";
  testing::write_file(target, kOld);
  fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write);
  struct stat before;
  ASSERT_EQ(::stat(target.c_str(), &before), 0);

  ASSERT_TRUE(replace_executable(kNew, target).has_value());
  EXPECT_EQ(read_text(target), std::string(kNew.begin(), kNew.end()));
  struct stat after;
  ASSERT_EQ(::stat(target.c_str(), &after), 0);
  EXPECT_EQ(after.st_mode & 07777, 0755u);
  EXPECT_NE(after.st_ino, before.st_ino);  // a new file renamed over the old, not rewritten
  EXPECT_EQ(entries(dir.path()), 1u);      // no temporary file left
}

TEST(LinuxInstall, RefusesBytesThatAreNotAnExecutable) {
  TempFolder dir;
  const auto target = dir.path() / "corvel";
  testing::write_file(target, kOld);
  EXPECT_FALSE(replace_executable(bytes_of("MZ a Windows installer"), target).has_value());
  EXPECT_FALSE(replace_executable({}, target).has_value());
  EXPECT_EQ(read_text(target), std::string(kOld.begin(), kOld.end()));
  EXPECT_EQ(entries(dir.path()), 1u);
}

// The folder of the executable cannot be written to: the swap fails and the old file stays.
// Root ignores permission bits, so the attempt runs in a child that gives up root first.
TEST(LinuxInstall, UnwritableFolderFailsCleanly) {
  TempFolder dir;
  const auto folder = dir.path() / "bin";
  fs::create_directory(folder);
  const auto target = folder / "corvel";
  testing::write_file(target, kOld);
  fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                              fs::perms::group_exec | fs::perms::others_read |
                              fs::perms::others_exec);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::geteuid() == 0 && ::setuid(65534) != 0) ::_exit(3);
    auto result = replace_executable(kNew, target);
    ::_exit(
        result.has_value()
            ? 0
            : (result.error().find(target.parent_path().string()) != std::string::npos ? 1 : 2));
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);  // failed, naming where it could not write
  EXPECT_EQ(read_text(target), std::string(kOld.begin(), kOld.end()));
  EXPECT_EQ(entries(folder), 1u);
}

TEST(LinuxInstall, ServiceVerifiesAgainBeforeWriting) {
  TempFolder dir;
  const auto target = dir.path() / "corvel";
  testing::write_file(target, kOld);
  const TestKey key;
  platform::UpdaterSettings settings{
      {"https://localhost/latest.json"}, key.pubkey_base64(), "passive", "1.3.3"};
  HttpUpdateService service(settings, linux_target(), HttpOptions{}, linux_installer(target));
  const platform::UpdateDescriptor update{"2.0.0", "https://localhost/pkg", key.sign_base64(kNew),
                                          "", ""};

  auto tampered = kNew;
  tampered.back() ^= 1;
  EXPECT_FALSE(service.install(update, tampered).has_value());
  const TestKey stranger;
  auto foreign = update;
  foreign.signature = stranger.sign_base64(kNew);
  EXPECT_FALSE(service.install(foreign, kNew).has_value());
  EXPECT_EQ(read_text(target), std::string(kOld.begin(), kOld.end()));

  ASSERT_TRUE(service.install(update, kNew).has_value());
  EXPECT_EQ(read_text(target), std::string(kNew.begin(), kNew.end()));
}

}  // namespace
}  // namespace corvel::updater
