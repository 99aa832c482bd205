#include "subcommands.hpp"

namespace corvel::inspect {
json tooltip(const json&) { return {{"error", "tooltip: not built yet"}}; }
}  // namespace corvel::inspect
