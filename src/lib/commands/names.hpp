// The six commands the site may call, by their exact, case-sensitive names.
#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace corvel::commands {

enum class Command { ShowWindow, SetUnread, Notify, UpdateStatus, CheckUpdates, RestartToUpdate };

// Nothing for any other text, including names that differ only in letter case.
std::optional<Command> find_command(std::string_view name);
std::string_view command_name(Command command);
std::span<const Command> all_commands();

}  // namespace corvel::commands
