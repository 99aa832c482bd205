// Downloads go, without a question, to the Downloads folder under a name that replaces no file,
// and end with a notice saying where the file went or that it failed.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "lib/app/app.hpp"
#include "platform/ports.hpp"

namespace corvel::webview {

// The file name for a download: the proposal's file name, else the URL's last path segment as
// written, else "download" — always reduced to one plain file-name component.
std::string choose_download_name(const std::string& url, const std::filesystem::path& proposed);

// The first free path among "name", "stem (2).ext" ... "stem (999).ext" in folder; nothing
// when all are taken (the download is then cancelled rather than replacing a file).
std::optional<std::filesystem::path> unique_download_path(const std::filesystem::path& folder,
                                                          const std::string& name);

// Chooses a free path and creates it empty and exclusively, so that no other download or
// program can take the name before the web view writes it; a name taken in between moves on.
std::optional<std::filesystem::path> reserve_download_path(const std::filesystem::path& folder,
                                                           const std::string& name);

std::optional<std::filesystem::path> on_download_requested(app::App& app, const std::string& url,
                                                           const std::filesystem::path& proposed);

platform::Notification download_notice(const std::optional<std::filesystem::path>& path,
                                       bool success);

void on_download_finished(app::App& app, const std::optional<std::filesystem::path>& path,
                          bool success);

}  // namespace corvel::webview
