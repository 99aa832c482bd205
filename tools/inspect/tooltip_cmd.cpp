/*
 * Returns the tray's unread tooltip for a count given as a bare JSON unsigned integer that fits in
 * 32 bits.
 */
#include <limits>

#include "lib/tray/unread.hpp"
#include "subcommands.hpp"

namespace corvel::inspect {

json tooltip(const json& input) {
  if (!input.is_number_unsigned() || input.get<std::uint64_t>() > std::numeric_limits<std::uint32_t>::max())
    return {{"error", "count must be an integer from 0 to 4294967295"}};
  return tray::unread_tooltip(input.get<std::uint32_t>());
}

}  // namespace corvel::inspect
