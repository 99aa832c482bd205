#include "subcommands.hpp"

namespace corvel::inspect {
json download_name(const json&) { return {{"error", "download_name: not built yet"}}; }
}  // namespace corvel::inspect
