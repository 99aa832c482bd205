// The handler start-up registers with the shell for every call a page makes: the access check
// first, then decoding and the command.
#pragma once

#include "lib/commands/access.hpp"
#include "platform/ports.hpp"

namespace corvel::app {
class App;
}

namespace corvel::commands {

// Answers a refused call with the refusal text; runs nothing for it.
void handle_invoke(app::App& app, const AccessRules& rules, platform::InvokeRequest request,
                   platform::InvokeReply reply);

platform::InvokeHandler make_invoke_handler(app::App& app, AccessRules rules);

// With the rules compiled into the program. Rules that cannot be read admit nothing, so a
// broken build refuses every call instead of opening any.
platform::InvokeHandler make_invoke_handler(app::App& app);

}  // namespace corvel::commands
