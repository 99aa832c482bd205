// Reading an access-rules document: any text either loads or fails with a message, and rules
// that load admit only the program's commands.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "lib/commands/access.hpp"
#include "lib/commands/names.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace corvel;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto rules = commands::parse_access_rules(text);
  if (!rules) {
    if (rules.error().empty()) std::abort();
    return 0;
  }
  for (const auto& [command, entries] : rules->commands) {
    if (!commands::find_command(command)) std::abort();
    for (const auto& entry : entries) {
      if (entry.window.empty() || entry.window.find('*') != std::string::npos) std::abort();
    }
  }
  return 0;
}
