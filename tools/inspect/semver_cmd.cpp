#include "subcommands.hpp"

namespace corvel::inspect {
json semver(const json&) { return {{"error", "semver: not built yet"}}; }
}  // namespace corvel::inspect
