#include "subcommands.hpp"

namespace corvel::inspect {
json check(const json&) { return {{"error", "check: not built yet"}}; }
}  // namespace corvel::inspect
