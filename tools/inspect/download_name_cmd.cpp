/*
 * Reports the file name a download would be saved under. A temporary directory is filled with
 * empty files named by "existing". The webview code then picks a name from "url" and "proposed"
 * and makes it unique within that directory, which lasts only for the call.
 */
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "lib/webview/downloads.hpp"
#include "subcommands.hpp"

namespace corvel::inspect {
namespace {

namespace fs = std::filesystem;

// A scratch Downloads folder holding the given file names; removed when done.
class ScratchFolder {
 public:
  ScratchFolder() {
    std::string pattern = (fs::temp_directory_path() / "corvel-inspect-XXXXXX").string();
    // mkdtemp fills in the XXXXXX in place; on failure path_ stays empty, which the caller turns
    // into an error answer.
    if (mkdtemp(pattern.data())) path_ = pattern;
  }
  ~ScratchFolder() {
    std::error_code ignored;
    if (!path_.empty()) fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

}  // namespace

json download_name(const json& input) {
  ScratchFolder folder;
  if (folder.path().empty()) return {{"error", "cannot make a scratch folder"}};
  for (const auto& name : input.value("existing", json::array()))
    std::ofstream(folder.path() / name.get<std::string>());
  const json& proposed = input.value("proposed", json());
  const std::string name = webview::choose_download_name(
      input.at("url").get<std::string>(), proposed.is_string() ? proposed.get<std::string>() : "");
  auto path = webview::unique_download_path(folder.path(), name);
  if (!path) return {{"cancel", true}};
  return {{"name", path->filename().string()}};
}

}  // namespace corvel::inspect
