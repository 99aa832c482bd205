/*
 * Resolves the per-user folders from GLib's XDG lookups. The config folder is created when it is
 * missing. The web data and cache folders are only named, never created. The Downloads lookup is
 * reloaded, then judged apart from GLib by downloads_folder_from.
 */
#include "platform/linux/folders.hpp"

#include <glib.h>
#include <glib/gstdio.h>

#include <system_error>

namespace corvel::platform::linux_shell {

namespace fs = std::filesystem;

namespace {

// Normalizes lexically, then drops trailing slashes but keeps a lone root, so /home/u/ and
// /home/u/./ both become /home/u.
std::string normal_text(const fs::path& path) {
  std::string text = path.lexically_normal().string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

bool same_folder(const fs::path& a, const fs::path& b) {
  return normal_text(a) == normal_text(b);
}

}  // namespace

Result<fs::path> config_folder(const std::string& app_id) {
  fs::path folder = fs::path(g_get_user_config_dir()) / app_id;
  if (g_mkdir_with_parents(folder.c_str(), 0700) != 0) {
    return fail("cannot create the configuration folder " + folder.string() + ": " +
                g_strerror(errno));
  }
  return folder;
}

fs::path web_data_folder(const std::string& app_id) {
  return fs::path(g_get_user_data_dir()) / app_id;
}

fs::path web_cache_folder(const std::string& app_id) {
  return fs::path(g_get_user_cache_dir()) / app_id;
}

Result<fs::path> downloads_folder_from(const char* dir, const fs::path& home) {
  if (dir == nullptr || *dir == '\0') return fail("no Downloads folder is configured");
  const fs::path folder(dir);
  std::error_code error;
  // The text comparison catches a home setting even when the folder does not exist. equivalent
  // also catches links to home; its error, such as a missing folder, only makes it false.
  if (same_folder(folder, home) || fs::equivalent(folder, home, error)) {
    return fail("the Downloads folder is switched off");
  }
  return folder;
}

Result<fs::path> downloads_folder() {
  // GLib caches user-dirs.dirs per process; a user who just set the folder expects it used.
  g_reload_user_special_dirs_cache();
  return downloads_folder_from(g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD), g_get_home_dir());
}

}  // namespace corvel::platform::linux_shell
