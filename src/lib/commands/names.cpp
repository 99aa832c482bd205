#include "lib/commands/names.hpp"

#include <array>
#include <utility>

namespace corvel::commands {
namespace {

constexpr std::array<std::pair<Command, std::string_view>, 6> kNames{{
    {Command::ShowWindow, "show_window"},
    {Command::SetUnread, "set_unread"},
    {Command::Notify, "notify"},
    {Command::UpdateStatus, "update_status"},
    {Command::CheckUpdates, "check_updates"},
    {Command::RestartToUpdate, "restart_to_update"},
}};

constexpr std::array<Command, 6> kCommands{Command::ShowWindow,   Command::SetUnread,
                                           Command::Notify,       Command::UpdateStatus,
                                           Command::CheckUpdates, Command::RestartToUpdate};

}  // namespace

std::optional<Command> find_command(std::string_view name) {
  for (const auto& [command, text] : kNames) {
    if (text == name) return command;
  }
  return std::nullopt;
}

std::string_view command_name(Command command) {
  for (const auto& [known, text] : kNames) {
    if (known == command) return text;
  }
  std::unreachable();
}

std::span<const Command> all_commands() {
  return kCommands;
}

}  // namespace corvel::commands
