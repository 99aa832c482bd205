// An application on the in-memory shell, with a configuration of known values.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "lib/app/app.hpp"
#include "support/memory_shell.hpp"
#include "support/temp_folder.hpp"

namespace corvel::testing {

inline constexpr char kTestOrigin[] = "https://corvel.example";

app::Config test_config(const std::string& origin = kTestOrigin);

struct AppFixture {
  explicit AppFixture(std::vector<std::string> args = {"corvel"});
  // Registers the shared update state with a disabled "install" item, as the setup step does.
  void manage_updates();

  MemoryShell shell;
  app::App app;
};

}  // namespace corvel::testing
