// Start-up: registers the services and handlers with the shell, builds it and runs it.
#pragma once

#include <string>
#include <vector>

#include "platform/ports.hpp"

namespace corvel::app {

// Returns the process's exit status. args is the full argument list, program path included.
int run(platform::ShellBuilder& builder, std::vector<std::string> args);

}  // namespace corvel::app
