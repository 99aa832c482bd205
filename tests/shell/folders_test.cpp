/*
 * Checks downloads_folder_from, which turns the configured downloads directory (possibly null) and
 * the home folder into a path. It fails when the setting is absent or empty or names home itself
 * in any spelling, and otherwise returns the setting unchanged.
 */
#include "platform/linux/folders.hpp"

#include <gtest/gtest.h>

namespace corvel::platform::linux_shell {
namespace {

TEST(DownloadsFolder, AMissingOrSwitchedOffFolderIsAFailure) {
  const std::filesystem::path home = "/home/ann";
  // A trailing slash or "/." still counts as home.
  for (const char* dir :
       {static_cast<const char*>(nullptr), "", "/home/ann", "/home/ann/", "/home/ann/."}) {
    EXPECT_FALSE(downloads_folder_from(dir, home)) << (dir ? dir : "(none)");
  }
}

TEST(DownloadsFolder, AConfiguredFolderIsUsedAsItIs) {
  auto folder = downloads_folder_from("/home/ann/My Downloads", "/home/ann");
  ASSERT_TRUE(folder);
  EXPECT_EQ(*folder, "/home/ann/My Downloads");
}

}  // namespace
}  // namespace corvel::platform::linux_shell
