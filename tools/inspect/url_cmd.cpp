#include "subcommands.hpp"

namespace corvel::inspect {
json url(const json&) { return {{"error", "url: not built yet"}}; }
}  // namespace corvel::inspect
