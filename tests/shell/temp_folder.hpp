// A fresh folder for one test, removed afterwards.
#pragma once

#include <glib.h>

#include <filesystem>

namespace corvel::testing {

class TempFolder {
 public:
  TempFolder() {
    // The XXXXXX is replaced to make a new folder under the system temp directory.
    char* made = g_dir_make_tmp("corvel-shell-XXXXXX", nullptr);
    path_ = made;
    g_free(made);
  }
  ~TempFolder() {
    std::error_code ignored;
    // The error_code overload keeps the destructor from throwing if removal fails.
    std::filesystem::remove_all(path_, ignored);
  }
  // Copies are deleted so that only one object ever removes the folder.
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace corvel::testing
