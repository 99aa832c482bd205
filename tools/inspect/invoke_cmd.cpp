#include "subcommands.hpp"

namespace corvel::inspect {
json invoke(const json&) { return {{"error", "invoke: not built yet"}}; }
}  // namespace corvel::inspect
