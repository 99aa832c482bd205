#include "subcommands.hpp"

namespace corvel::inspect {
json access(const json&) { return {{"error", "access: not built yet"}}; }
}  // namespace corvel::inspect
