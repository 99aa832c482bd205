// The login item as an XDG autostart entry: $XDG_CONFIG_HOME/autostart/<app id>.desktop.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/ports.hpp"

namespace corvel::platform::linux_shell {

struct AutostartEntry {
  std::string app_id;                        // the file name, without ".desktop"
  std::string name;                          // Name=
  Result<std::filesystem::path> executable;  // the program to start (its failure is reported)
  std::vector<std::string> args;
};

struct AutostartFolders {
  std::filesystem::path user;                 // written and deleted
  std::vector<std::filesystem::path> system;  // read only: entries here are masked, not deleted
};

// The Exec value (before key-file escaping) that starts program with args, quoted by the
// Desktop Entry rules; fails for a program path the format cannot carry.
Result<std::string> desktop_exec_line(const std::filesystem::path& program,
                                      const std::vector<std::string>& args);

std::unique_ptr<LoginItems> create_xdg_autostart(AutostartFolders folders, AutostartEntry entry);

// The entry for this user and this process: the XDG config folders, the running executable.
std::unique_ptr<LoginItems> create_xdg_autostart(std::string app_id, std::string name,
                                                 std::vector<std::string> args);

}  // namespace corvel::platform::linux_shell
