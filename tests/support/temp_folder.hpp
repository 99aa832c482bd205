// A fresh, empty folder under the system's temporary folder, removed with the object.
#pragma once

#include <filesystem>
#include <string>

namespace corvel::testing {

class TempFolder {
 public:
  TempFolder();
  // Gives the owner back every right on the folder first, so a test that locked it still cleans up.
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }
  // Creates a file holding content and returns its path.
  std::filesystem::path touch(const std::string& name, const std::string& content = "") const;

 private:
  std::filesystem::path path_;
};

}  // namespace corvel::testing
