// An application on the in-memory shell, with a configuration of known values.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "lib/app/app.hpp"
#include "support/memory_shell.hpp"

namespace corvel::testing {

inline constexpr char kTestOrigin[] = "https://corvel.example";

app::Config test_config(const std::string& origin = kTestOrigin);

// A fresh, empty folder under the system's temporary folder, removed with the object.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }
  // Creates a file holding content and returns its path.
  std::filesystem::path touch(const std::string& name, const std::string& content = "") const;

 private:
  std::filesystem::path path_;
};

struct AppFixture {
  explicit AppFixture(std::vector<std::string> args = {"corvel"});
  // Registers the shared update state with a disabled "install" item, as the setup step does.
  void manage_updates();

  MemoryShell shell;
  app::App app;
};

}  // namespace corvel::testing
