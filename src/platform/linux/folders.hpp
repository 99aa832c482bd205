// The per-user folders, from the XDG base and user directories.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "platform/ports.hpp"

namespace corvel::platform::linux_shell {

// $XDG_CONFIG_HOME/<app id>, created (mode 0700) when missing.
Result<std::filesystem::path> config_folder(const std::string& app_id);

// The web view's data and cache folders: $XDG_DATA_HOME/<app id>, $XDG_CACHE_HOME/<app id>.
std::filesystem::path web_data_folder(const std::string& app_id);
std::filesystem::path web_cache_folder(const std::string& app_id);

// The XDG Downloads user directory. A directory that is missing from user-dirs.dirs, or set to
// the home folder itself (xdg-user-dirs' way of switching one off), counts as none.
Result<std::filesystem::path> downloads_folder();

// The decision above, apart from GLib: dir is what the lookup gave, home the home folder.
Result<std::filesystem::path> downloads_folder_from(const char* dir,
                                                    const std::filesystem::path& home);

}  // namespace corvel::platform::linux_shell
