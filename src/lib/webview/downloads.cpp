#include "lib/webview/downloads.hpp"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <system_error>

#include "base/url.hpp"
#include "base/utf8.hpp"

namespace corvel::webview {
namespace {

namespace fs = std::filesystem;

constexpr char kFallbackName[] = "download";
constexpr int kLastNumber = 999;

// Keeps only what follows the last separator of either kind, a drive prefix or a NUL, so that
// no name can climb out of the Downloads folder or address another drive.
std::string last_component(std::string name) {
  if (auto nul = name.find('\0'); nul != std::string::npos) name = name.substr(nul + 1);
  if (auto slash = name.find_last_of("/\\"); slash != std::string::npos) name = name.substr(slash + 1);
  if (name.size() >= 2 && name[1] == ':' && std::isalpha(static_cast<unsigned char>(name[0])))
    name = name.substr(2);
  if (name.empty() || name == "." || name == "..") return kFallbackName;
  return name;
}

std::string url_last_segment(const std::string& url) {
  auto parsed = base::parse_url(url);
  if (!parsed || parsed->opaque_path) return {};
  const auto& path = parsed->path;
  auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A name that cannot be looked at counts as taken.
bool taken(const fs::path& path) {
  std::error_code error;
  return fs::symlink_status(path, error).type() != fs::file_type::not_found;
}

fs::path numbered(const fs::path& candidate, int n) {
  const std::string stem = candidate.stem().string();
  const std::string suffix = candidate.extension().string();
  return candidate.parent_path() / (stem + " (" + std::to_string(n) + ")" + suffix);
}

enum class Reservation { Made, Taken, Failed };

Reservation create_exclusively(const fs::path& path) {
  std::FILE* file = std::fopen(path.c_str(), "wx");
  if (file) {
    std::fclose(file);
    return Reservation::Made;
  }
  return errno == EEXIST ? Reservation::Taken : Reservation::Failed;
}

}  // namespace

std::string choose_download_name(const std::string& url, const fs::path& proposed) {
  std::string name = base::utf8_sanitize(proposed.filename().string());
  if (name.empty()) name = url_last_segment(url);
  if (name.empty()) name = kFallbackName;
  return last_component(std::move(name));
}

std::optional<fs::path> unique_download_path(const fs::path& folder, const std::string& name) {
  const fs::path candidate = folder / name;
  if (!taken(candidate)) return candidate;
  for (int n = 2; n <= kLastNumber; ++n) {
    fs::path next = numbered(candidate, n);
    if (!taken(next)) return next;
  }
  return std::nullopt;
}

std::optional<fs::path> reserve_download_path(const fs::path& folder, const std::string& name) {
  // Each lost race makes one more name taken, so this ends within the 999 names.
  for (;;) {
    auto path = unique_download_path(folder, name);
    if (!path) return std::nullopt;
    switch (create_exclusively(*path)) {
      case Reservation::Made:
        return path;
      case Reservation::Taken:
        continue;
      case Reservation::Failed:
        return std::nullopt;
    }
  }
}

std::optional<fs::path> on_download_requested(app::App& app, const std::string& url,
                                              const fs::path& proposed) {
  auto folder = app.shell().downloads_dir();
  if (!folder) return std::nullopt;
  return reserve_download_path(*folder, choose_download_name(url, proposed));
}

platform::Notification download_notice(const std::optional<fs::path>& path, bool success) {
  if (!success) return {"Download failed", "Try again."};
  const std::string name = path ? base::utf8_sanitize(path->filename().string()) : "";
  if (name.empty()) return {"Downloaded", "It's in your Downloads folder."};
  return {"Downloaded", name + " is in your Downloads folder."};
}

void on_download_finished(app::App& app, const std::optional<fs::path>& path, bool success) {
  (void)app.shell().notifier().show(download_notice(path, success));  // nothing to do if refused
}

}  // namespace corvel::webview
