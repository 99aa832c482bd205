#include "subcommands.hpp"

namespace corvel::inspect {
json navigation(const json&) { return {{"error", "navigation: not built yet"}}; }
}  // namespace corvel::inspect
