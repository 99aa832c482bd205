#include "platform/linux/autostart.hpp"

#include <gio/gio.h>
#include <glib.h>

#include <cerrno>
#include <cstring>
#include <string_view>
#include <system_error>

#include "platform/linux/glib_ptr.hpp"
#include "updater/install_linux.hpp"

namespace corvel::platform::linux_shell {

namespace {

constexpr char kGroup[] = "Desktop Entry";

struct KeyFileFree {
  void operator()(GKeyFile* file) const { g_key_file_free(file); }
};
using KeyFilePtr = std::unique_ptr<GKeyFile, KeyFileFree>;

// Characters that make the Desktop Entry Exec rules quote an argument.
bool needs_quotes(std::string_view arg) {
  constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";
  return arg.empty() || arg.find_first_of(kReserved) != std::string_view::npos;
}

std::string quote_arg(std::string_view arg) {
  std::string out;
  bool quoted = needs_quotes(arg);
  if (quoted) out += '"';
  for (char c : arg) {
    if (quoted && (c == '"' || c == '`' || c == '$' || c == '\\')) out += '\\';
    if (c == '%') out += '%';  // a literal percent sign, not a field code
    out += c;
  }
  if (quoted) out += '"';
  return out;
}

bool is_utf8(std::string_view text) {
  return g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr);
}

// The entry's own file, or the first system file of that name: the one a session starts.
struct Found {
  std::filesystem::path path;
  bool user = false;
};

std::optional<Found> effective_file(const AutostartFolders& folders, const std::string& file_name) {
  std::error_code error;
  if (std::filesystem::exists(folders.user / file_name, error))
    return Found{folders.user / file_name, true};
  for (const auto& dir : folders.system) {
    if (std::filesystem::exists(dir / file_name, error)) return Found{dir / file_name, false};
  }
  return std::nullopt;
}

bool has_system_file(const AutostartFolders& folders, const std::string& file_name) {
  std::error_code error;
  for (const auto& dir : folders.system) {
    if (std::filesystem::exists(dir / file_name, error)) return true;
  }
  return false;
}

// A boolean key, or fallback when it is absent or malformed.
bool boolean_key(GKeyFile* file, const char* key, bool fallback) {
  GError* error = nullptr;
  gboolean value = g_key_file_get_boolean(file, kGroup, key, &error);
  if (error != nullptr) {
    g_error_free(error);
    return fallback;
  }
  return value != FALSE;
}

bool starts_at_login(const std::filesystem::path& path) {
  KeyFilePtr file(g_key_file_new());
  if (!g_key_file_load_from_file(file.get(), path.c_str(), G_KEY_FILE_NONE, nullptr)) return false;
  GCharPtr type(g_key_file_get_string(file.get(), kGroup, "Type", nullptr));
  if (!type || std::string_view(type.get()) != "Application") return false;
  if (boolean_key(file.get(), "Hidden", false)) return false;
  return boolean_key(file.get(), "X-GNOME-Autostart-enabled", true);
}

Status ensure_folder(const std::filesystem::path& folder) {
  if (g_mkdir_with_parents(folder.c_str(), 0700) != 0) {
    return fail("cannot create " + folder.string() + ": " + std::strerror(errno));
  }
  return {};
}

// Written to a temporary file and renamed over the entry, so a session never reads half of it.
Status write_key_file(GKeyFile* file, const std::filesystem::path& path) {
  if (auto made = ensure_folder(path.parent_path()); !made) return made;
  gsize length = 0;
  GCharPtr data(g_key_file_to_data(file, &length, nullptr));
  GError* error = nullptr;
  if (!g_file_set_contents(path.c_str(), data.get(), static_cast<gssize>(length), &error)) {
    GErrorPtr owned(error);
    return fail("cannot write " + path.string() + ": " + error_text(error, "unknown error"));
  }
  return {};
}

class XdgAutostart final : public LoginItems {
 public:
  XdgAutostart(AutostartFolders folders, AutostartEntry entry)
      : folders_(std::move(folders)),
        entry_(std::move(entry)),
        file_name_(entry_.app_id + ".desktop") {}

  Result<bool> is_registered() override {
    if (auto valid = check_id(); !valid) return fail(valid.error());
    auto found = effective_file(folders_, file_name_);
    return found && starts_at_login(found->path);
  }

  Status register_item() override {
    if (auto valid = check_id(); !valid) return valid;
    if (!entry_.executable)
      return fail("the program's path is unknown: " + entry_.executable.error());
    auto exec = desktop_exec_line(*entry_.executable, entry_.args);
    if (!exec) return fail(exec.error());
    if (!is_utf8(entry_.name)) return fail("the entry's name is not UTF-8");
    KeyFilePtr file(g_key_file_new());
    g_key_file_set_string(file.get(), kGroup, "Type", "Application");
    g_key_file_set_string(file.get(), kGroup, "Name", entry_.name.c_str());
    g_key_file_set_string(file.get(), kGroup, "Exec", exec->c_str());  // adds the key-file escapes
    g_key_file_set_boolean(file.get(), kGroup, "Terminal", FALSE);
    g_key_file_set_boolean(file.get(), kGroup, "X-GNOME-Autostart-enabled", TRUE);
    return write_key_file(file.get(), folders_.user / file_name_);
  }

  Status unregister_item() override {
    if (auto valid = check_id(); !valid) return valid;
    if (has_system_file(folders_, file_name_)) {
      // A system entry cannot be deleted by the user; a hidden user entry of the same name masks
      // it.
      KeyFilePtr file(g_key_file_new());
      g_key_file_set_string(file.get(), kGroup, "Type", "Application");
      g_key_file_set_string(file.get(), kGroup, "Name", entry_.name.c_str());
      g_key_file_set_boolean(file.get(), kGroup, "Hidden", TRUE);
      return write_key_file(file.get(), folders_.user / file_name_);
    }
    std::error_code error;
    std::filesystem::remove(folders_.user / file_name_, error);  // an absent file is no error
    if (error)
      return fail("cannot delete " + (folders_.user / file_name_).string() + ": " +
                  error.message());
    return {};
  }

 private:
  Status check_id() const {
    if (entry_.app_id.empty() || entry_.app_id.find('/') != std::string::npos) {
      return fail("'" + entry_.app_id + "' cannot name an autostart entry");
    }
    if (folders_.user.empty()) return fail("no user configuration folder");
    return {};
  }

  AutostartFolders folders_;
  AutostartEntry entry_;
  std::string file_name_;
};

}  // namespace

Result<std::string> desktop_exec_line(const std::filesystem::path& program,
                                      const std::vector<std::string>& args) {
  const std::string& text = program.native();
  if (text.empty()) return fail("the program's path is empty");
  if (text.find('=') != std::string::npos) {
    return fail("the program's path " + text + " contains '=', which an Exec line cannot carry");
  }
  if (!is_utf8(text)) return fail("the program's path is not UTF-8");
  std::string line = quote_arg(text);
  for (const auto& arg : args) {
    if (!is_utf8(arg)) return fail("an argument is not UTF-8");
    line += ' ';
    line += quote_arg(arg);
  }
  return line;
}

std::unique_ptr<LoginItems> create_xdg_autostart(AutostartFolders folders, AutostartEntry entry) {
  return std::make_unique<XdgAutostart>(std::move(folders), std::move(entry));
}

std::unique_ptr<LoginItems> create_xdg_autostart(std::string app_id, std::string name,
                                                 std::vector<std::string> args) {
  AutostartFolders folders;
  folders.user = std::filesystem::path(g_get_user_config_dir()) / "autostart";
  for (const char* const* dir = g_get_system_config_dirs(); *dir != nullptr; ++dir) {
    folders.system.push_back(std::filesystem::path(*dir) / "autostart");
  }
  AutostartEntry entry{std::move(app_id), std::move(name), updater::running_executable(),
                       std::move(args)};
  return create_xdg_autostart(std::move(folders), std::move(entry));
}

}  // namespace corvel::platform::linux_shell
