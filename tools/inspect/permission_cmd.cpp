#include "subcommands.hpp"

namespace corvel::inspect {
json permission(const json&) { return {{"error", "permission: not built yet"}}; }
}  // namespace corvel::inspect
