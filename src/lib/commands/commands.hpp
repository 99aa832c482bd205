// The command handler: decodes an admitted call's arguments and runs the command. Answers are
// JSON text ("null" or the update status record) or an error text.
#pragma once

#include <cstddef>

#include "lib/commands/decode.hpp"
#include "platform/ports.hpp"

namespace corvel::app {
class App;
}

namespace corvel::commands {

inline constexpr std::size_t kTitleChars = 120;
inline constexpr std::size_t kBodyChars = 400;

// Runs a decoded command. check_updates answers later, from a task on the task runtime;
// restart_to_update never answers when the program restarts.
void run_command(app::App& app, Command command, CommandArgs args, platform::InvokeReply reply);

// Looks the command up by name, decodes its arguments and runs it. Does not check access.
void handle_call(app::App& app, const platform::InvokeRequest& request,
                 platform::InvokeReply reply);

}  // namespace corvel::commands
