/*
 * Parses the access-rules JSON embedded in the program's resources into the check table.
 */
#include "lib/commands/access.hpp"
#include "lib/resources.hpp"

namespace corvel::commands {

platform::Result<AccessRules> builtin_access_rules() {
  return parse_access_rules(resources::as_text(resources::acl_json));
}

}  // namespace corvel::commands
