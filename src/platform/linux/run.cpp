/*
 * Linux entry point: it hands app::run the GTK shell builder, which keeps the raw argv, and a
 * copied argument list.
 */
#include "platform/run.hpp"

#include <string>
#include <vector>

#include "lib/app/run.hpp"
#include "platform/linux/shell_builder.hpp"

namespace corvel {

int run(int argc, char** argv) {
  platform::linux_shell::LinuxShellBuilder builder(argc, argv);
  std::vector<std::string> args(argv, argv + argc);
  return app::run(builder, std::move(args));
}

}  // namespace corvel
